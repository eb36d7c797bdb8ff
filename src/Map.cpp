/*
 * Reads the server's map files, text lines of a keyword and its words, and turns them into level
 * data, scripts, levels, respawn, flag and base points, triggers, power-ups and NPCs. SplitCommand
 * breaks a line into words and ReadWords feeds each line of a file to a callback. Load and Check
 * both go through ReadWords. Load hands every line to ReadLine, which carries the level of the
 * latest MAP line from line to line in pCurrent. Check only looks for respawn points and for
 * problems in the level data files, and loads nothing. Free undoes what the map loaded, and
 * Respawn picks among the points read.
 */
#include "Map.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Commands.h"
#include "GameHost.h"
#include "MapManager.h"
#include "NPC.h"
#include "PowerUp.h"
#include "ScriptedStep.h"
#include "framework/Logger.h"
#include "zoltc/ScriptList.h"

// Trace for `SCRIPT "my file" x`: SCRIPT fills the first word and the blank opens a second. The
// opening quote opens no word, so "my file" fills that second word. The closing quote opens a
// third, the blank after it adds nothing, and the result is {"SCRIPT", "my file", "x"}. A
// backslash that is the last character is kept as it is.
std::vector<std::string> SplitCommand(const std::string& Command)
{
    // Starting with one word means the result is never empty, so callers can read Words[0] even
    // for a blank line, which gives {""}.
    std::vector<std::string> Words(1);
    bool Quoted = false;
    for (size_t i = 0; i < Command.size(); ++i)
    {
        const char c = Command[i];
        if (!Quoted && (c == ' ' || c == '\t'))
        {
            // A new word starts only after a non-empty one, so leading and repeated blanks add no
            // words.
            if (!Words.back().empty())
                Words.emplace_back();
        }
        else if (!Quoted && (c == ';' || c == '#'))
            break;
        else if (c == '"')
        {
            // Only a closing quote ends the word, so `"a"b` gives "a" and "b" while `x"y z"` gives
            // the single word "xy z".
            if (Quoted)
                Words.emplace_back();
            Quoted = !Quoted;
        }
        else if (c == '\\' && i + 1 < Command.size())
            Words.back() += Command[++i];
        else
            Words.back() += c;
    }
    return Words;
}

#ifdef TAVRUNE_SERVER
namespace
{
// Decimal text as a float; text that is no (finite) number reads as 0.
float ToFloat(const std::string& Text)
{
    // "abc" reads as 0, and so does "1e99", whose overflow to infinity is replaced by 0 rather
    // than by the largest float.
    const float Value = std::strtof(Text.c_str(), nullptr);
    return std::isfinite(Value) ? Value : 0.0f;
}

// Decimal text as an int, saturated; text that is no number reads as 0.
int ToInt(const std::string& Text)
{
    // strtol saturates at the long range; the two checks narrow that to int, so "3000000000"
    // becomes INT_MAX.
    const long Value = std::strtol(Text.c_str(), nullptr, 10);
    if (Value > INT_MAX)
        return INT_MAX;
    if (Value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(Value);
}

// Hands every line of the map file Filename to Take as words; false when
// the file does not open.
bool ReadWords(const char* Filename, const std::function<void(const std::vector<std::string>&)>& Take)
{
    std::FILE* pFile = OpenRegularFile(Filename, nullptr);
    if (!pFile)
        return false;
    std::string Line;
    while (ReadInputLine(pFile, Line))
    {
        // A CRLF file's lines keep no carriage return in their last word.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        // SplitCommand always returns at least one word, so Take may read Words[0] on every line,
        // blank and comment lines included.
        std::vector<std::string> Words = SplitCommand(Line);
        // Trailing blanks leave an empty last word that is no argument.
        if (Words.size() > 1 && Words.back().empty())
            Words.pop_back();
        Take(Words);
    }
    std::fclose(pFile);
    return true;
}

// Words each keyword needs, the keyword included.
struct sKeyword
{
    const char* Name;
    size_t Words;
};
// The counts are minimums. ReadLine reads up to Words[Words - 1] without further checks, and tests
// the optional extras (RESPAWNPOINT's team, POWERUP's flags and size) itself.
constexpr sKeyword KEYWORDS[] = {
    {"TVMFILE", 2}, {"SCRIPT", 2}, {"MAP", 2},  {"RESPAWNPOINT", 3}, {"POWERUP", 6},
    {"TRIGGER", 6}, {"LEVELDATA", 3}, {"NPC", 5}, {"FLAG", 4},       {"BASE", 3},
};
} // namespace

// Only the first TVMFILE problem is kept. A respawn point counts only with both coordinates, the
// same condition ReadLine needs to add one.
bool cMap::Check(const char* Filename, cMapManager& Levels, std::string& Problem)
{
    bool Respawns = false;
    Problem.clear();
    const bool Opened = ReadWords(Filename, [&](const std::vector<std::string>& Words) {
        // Keywords match in any case, so "tvmfile" works like "TVMFILE".
        std::string Key = Words[0];
        for (char& c : Key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (Key == "RESPAWNPOINT" && Words.size() >= 3)
            Respawns = true;
        else if (Key == "TVMFILE" && Words.size() >= 2 && Problem.empty())
        {
            std::string Why;
            if (!ZOLTC::IsSafeScriptName(Words[1]))
                Why = "is not a relative name inside the data directory";
            else
                Levels.Check(Words[1].c_str(), Why);
            if (!Why.empty())
                Problem = "level data file " + Words[1] + ": " + Why;
        }
    });
    // A file that does not open, or a bad level data file, is reported rather than the missing
    // respawn point.
    if (!Opened)
        Problem = "does not open";
    else if (Problem.empty() && !Respawns)
        Problem = "names no respawn point";
    return Problem.empty();
}

bool cMap::Load(const char* Filename)
{
    // If Load fails, whatever it read before the failure stays until the next Free.
    Free();
    const std::string Path = Filename ? Filename : "";
    const size_t Slash = Path.rfind('/');
    // "./maps/arena.tvw" gives "arena"; a name without a dot is kept whole.
    m_Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    const size_t Dot = m_Name.rfind('.');
    if (Dot != std::string::npos)
        m_Name.erase(Dot);

    // Starts null, so points placed before any MAP line belong to no level.
    cLevel* pCurrent = nullptr;
    if (!ReadWords(Filename, [&](const std::vector<std::string>& Words) { ReadLine(Words, pCurrent); }))
        return false;
    if (m_RespawnPoints.empty())
    {
        g_Logger << "Couldn't find any respawn points in the .tvw-file, sorry!\n";
        return false;
    }
    return true;
}

void cMap::ReadLine(const std::vector<std::string>& Words, cLevel*& pCurrent)
{
    std::string Key = Words[0];
    for (char& c : Key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const sKeyword* pKeyword = nullptr;
    // The keyword names are distinct, so at most one entry matches even without a break.
    for (const sKeyword& k : KEYWORDS)
        if (Key == k.Name)
            pKeyword = &k;
    if (!pKeyword)
        return; // blank, comment or unknown line
    // "TRIGGER f 1 2" has 4 of its 6 words and is logged as needing 5.
    if (Words.size() < pKeyword->Words)
    {
        g_Logger << "Map " << m_Name << ": " << Key << " needs " << pKeyword->Words - 1
                 << " words; line ignored\n";
        return;
    }

    if (Key == "TVMFILE")
    {
        cMapManager* pManager = cMapManager::GetSingletonPointer();
        if (!pManager || !ZOLTC::IsSafeScriptName(Words[1]))
            return;
        // The manager logs the problems of a bad file itself, and the levels it read before them
        // stay loaded.
        pManager->Load(Words[1].c_str());
        sResource Resource;
        Resource.Type = RESOURCE_MAP;
        Resource.File = Words[1];
        cGameHost::GetSingleton().AddResource(Resource);
    }
    else if (Key == "SCRIPT")
    {
        const std::string ScriptKey = ZOLTC::ScriptKey(Words[1]);
        ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
        // A script already in the registry is not added to m_Scripts, so Free leaves it to whoever
        // loaded it.
        if (pScripts && pScripts->GetScript(ScriptKey.c_str()) != pScripts->end())
            return;
        if (pScripts && pScripts->AddScript(Words[1]))
            m_Scripts.push_back(ScriptKey);
        else
            g_Logger << "Failed to load script " + ScriptKey + "\n";
    }
    else if (Key == "MAP")
    {
        cMapManager* pManager = cMapManager::GetSingletonPointer();
        // An unknown name makes pCurrent null and stores a null in m_Levels. Until the next MAP
        // line, points get no level and TRIGGER and LEVELDATA lines are ignored.
        pCurrent = pManager ? pManager->GetLevel(Words[1].c_str()) : nullptr;
        m_Levels.push_back(pCurrent);
    }
    else if (Key == "RESPAWNPOINT")
    {
        sRespawnPoint Point;
        Point.x = ToFloat(Words[1]);
        Point.y = ToFloat(Words[2]);
        Point.pLevel = pCurrent;
        // Without a fourth word the point serves every team.
        Point.Team = Words.size() > 3 ? ToInt(Words[3]) : -1;
        m_RespawnPoints.push_back(Point);
    }
    else if (Key == "TRIGGER")
    {
        if (!pCurrent)
        {
            g_Logger << "Map " << m_Name << ": TRIGGER before any known level; line ignored\n";
            return;
        }
        cTrigger Trigger;
        Trigger.SetScriptFunction(Words[1]);
        Trigger.SetStaticPosition(ToFloat(Words[2]), ToFloat(Words[3]), pCurrent);
        Trigger.GetBinding() = SDL_Rect{0, 0, static_cast<Uint16>(ToInt(Words[4])), static_cast<Uint16>(ToInt(Words[5]))};
        // The host gets the copy stored in the level's list, whose address stays fixed while it is
        // listed, not the local Trigger, which ends with this block.
        cTrigger& Stored = pCurrent->AddTrigger(Trigger);
        cGameHost::GetSingleton().AddEntity(Stored, ENTITY_EVERYTHING, -1, false, 0);
    }
    else if (Key == "LEVELDATA")
    {
        if (!pCurrent)
        {
            g_Logger << "Map " << m_Name << ": LEVELDATA before any known level; line ignored\n";
            return;
        }
        pCurrent->SetBGFile(Words[1]);
        pCurrent->SetMusicFile(Words[2]);
    }
    else if (Key == "FLAG")
    {
        const int Team = ToInt(Words[3]);
        // Negative teams are skipped without a message.
        if (Team < 0)
            return;
        if (Team > MAX_FLAG_TEAM)
        {
            g_Logger << "Map " << m_Name << ": FLAG for team " << Team << " (above " << MAX_FLAG_TEAM
                     << ") ignored\n";
            return;
        }
        // "FLAG 10 20 2" on an empty vector sizes it to 3, leaving teams 0 and 1 at default
        // positions until their own lines. A later line for the same team overwrites the earlier
        // one.
        if (m_FlagPoints.size() < static_cast<size_t>(Team) + 1)
            m_FlagPoints.resize(static_cast<size_t>(Team) + 1);
        m_FlagPoints[Team] = sPosition(ToFloat(Words[1]), ToFloat(Words[2]), pCurrent);
    }
    else if (Key == "BASE")
        m_BasePoints.push_back(sPosition(ToFloat(Words[1]), ToFloat(Words[2]), pCurrent));
    else if (Key == "POWERUP")
    {
        cPowerupList* pPowerups = cPowerupList::GetSingletonPointer();
        if (!pPowerups)
            return;
        // The flags are the optional seventh word; the size is used only when both the eighth and
        // ninth words are present.
        const Sint32 Flags = Words.size() > 6 ? ToInt(Words[6]) : 0;
        cEntity* pPowerup = pPowerups->AddPowerup(Words[1], ToFloat(Words[5]), Flags);
        pPowerup->SetStaticPosition(ToFloat(Words[3]), ToFloat(Words[4]), pCurrent);
        pPowerup->GetAnimation().SetAnim(Words[2], nullptr);
        if (Words.size() >= 9)
            pPowerup->SetSize(static_cast<Uint16>(ZOLT::FloatToInt32(ToFloat(Words[7]))),
                              static_cast<Uint16>(ZOLT::FloatToInt32(ToFloat(Words[8]))));
    }
    else if (Key == "NPC")
    {
        cNPCManager* pNPCs = cNPCManager::GetSingletonPointer();
        if (!pNPCs)
            return;
        cNPC& NPC = pNPCs->AddNPC(cNPC(Words[1]));
        NPC.SetStaticPosition(ToFloat(Words[2]), ToFloat(Words[3]), pCurrent);
        const Uint32 ID = cGameHost::GetSingleton().AddEntity(NPC, ENTITY_POSITION, -1, false, 0);
        // The NPC's entity ID from the host is passed to the script function named by the fifth
        // word.
        CallScriptFunction(ResolveScriptFunction(Words[4], 1), static_cast<Sint32>(ID));
    }
}

void cMap::Free()
{
    // Only the keys this map recorded are unloaded; one that is already gone from the registry is
    // skipped.
    if (ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer())
        for (const std::string& Key : m_Scripts)
        {
            auto It = pScripts->GetScript(Key.c_str());
            if (It != pScripts->end())
                pScripts->erase(It);
        }
    m_Scripts.clear();
    // m_Levels holds pointers only; the levels, their triggers and the entities added stay with
    // the map manager and the host.
    m_Levels.clear();
    m_RespawnPoints.clear();
    m_FlagPoints.clear();
    m_BasePoints.clear();
}

cLevel* cMap::GetLevel(const char* Identifier)
{
    if (!Identifier)
        return nullptr;
    // Null entries left by unknown MAP names are skipped; the first level with the name wins.
    for (cLevel* pLevel : m_Levels)
        if (pLevel && pLevel->GetName() == Identifier)
            return pLevel;
    return nullptr;
}

sPosition cMap::Respawn(int Team) const
{
    // With points for teams -1, 0 and 1, Team 1 picks from -1 and 1, and Team 5 picks only -1.
    // With points for 0 and 1 only, Team 5 matches none and falls back to both.
    std::vector<const sRespawnPoint*> Candidates;
    for (const sRespawnPoint& Point : m_RespawnPoints)
        if (Team < 0 || Point.Team == -1 || Point.Team == Team)
            Candidates.push_back(&Point);
    // No point for the team: any point is better than none.
    if (Candidates.empty())
        for (const sRespawnPoint& Point : m_RespawnPoints)
            Candidates.push_back(&Point);
    if (Candidates.empty())
        return sPosition();
    // Candidates is not empty here, so the modulo never divides by zero.
    const sRespawnPoint* pPoint =
        Candidates[static_cast<unsigned>(std::rand()) % static_cast<unsigned>(Candidates.size())];
    return sPosition(pPoint->x, pPoint->y, pPoint->pLevel);
}
#endif
