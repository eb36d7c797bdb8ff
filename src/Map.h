#ifndef TV_WORLD_MAP_H
#define TV_WORLD_MAP_H

#include <list>
#include <string>
#include <vector>

#include "Level.h"

// Splits a map-file line into words: blanks and tabs separate words,
// double quotes group them, a backslash takes the next character
// literally, and ";" or "#" outside quotes ends the line. The result
// starts with one empty word and keeps a last empty word after trailing
// blanks or a closing quote.
std::vector<std::string> SplitCommand(const std::string& Command);

#ifdef TAVRUNE_SERVER
// Map files are read by the server only.

class cMapManager;

struct sRespawnPoint
{
    float x = 0.0f, y = 0.0f;
    cLevel* pLevel = nullptr;
    int Team = -1; // -1 serves every team
};

// Flag points are kept by team index, so a FLAG line's team sizes a
// vector; teams above this (far beyond any game mode's) are refused.
constexpr int MAX_FLAG_TEAM = 63;

// The server's current map: "./maps/" + name + ".tvw", a text file of
// keyword lines naming level data files, scripts and levels and placing
// respawn points, triggers, flags and bases. Used by the main thread
// under the world lock.
class cMap
{
public:
    cMap() = default;
    ~cMap() { Free(); }
    cMap(const cMap&) = delete;
    cMap& operator=(const cMap&) = delete;

    // Frees the map, then reads the map file. False when the file does
    // not open (silently) or names no respawn point.
    bool Load(const char* Filename);
    // Reads the map file without loading anything, so that a change of map
    // can be refused before the running one is dropped: false with Problem
    // set when the file does not open, a level data file it names does not
    // open or is malformed, or it names no respawn point.
    static bool Check(const char* Filename, cMapManager& Levels, std::string& Problem);
    // Unloads the scripts this map loaded and forgets its points and
    // levels; the map manager, the levels' triggers and other entities stay.
    void Free();
    // Forgets the scripts this map loaded without unloading them: for when
    // the whole registry was emptied, so that a later Free cannot unload a
    // script of the same key that was loaded since by someone else.
    void ForgetScripts() { m_Scripts.clear(); }

    const std::string& GetName() const { return m_Name; }
    std::list<cLevel*>& GetLevels() { return m_Levels; }
    // Among the map's levels; null when none has that name.
    cLevel* GetLevel(const char* Identifier);
    const std::vector<sPosition>& GetFlagPoints() const { return m_FlagPoints; }
    const std::list<sPosition>& GetBasePoints() const { return m_BasePoints; }

    // A random respawn point for Team (every point when Team < 0; the
    // points of -1 and of Team otherwise, all points when none of those
    // exists), at rest and facing right. In no level when there is none.
    sPosition Respawn(int Team) const;

private:
    void ReadLine(const std::vector<std::string>& Words, cLevel*& pCurrent);

    std::string m_Name;                         // file name without directory and extension
    std::list<cLevel*> m_Levels;                // MAP lines in file order; null for an unknown name
    std::vector<sRespawnPoint> m_RespawnPoints; // file order
    std::vector<sPosition> m_FlagPoints;        // by team index
    std::list<sPosition> m_BasePoints;
    std::list<std::string> m_Scripts;           // registry keys of the scripts this map loaded
};
#endif

#endif
