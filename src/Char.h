#ifndef TV_WORLD_CHAR_H
#define TV_WORLD_CHAR_H

#include <SDL/SDL.h>

#include <string>

#include "Entity.h"
#include "Inventory.h"

class cTeam;

// The animations in which a character counts as dead; the server's
// movement, combat and respawn rules play and test exactly these names.
constexpr const char* CHAR_ANIM_DYING = "char_dying";
constexpr const char* CHAR_ANIM_DEAD = "char_dead";
// The living character's animations that the movement, firing and respawn
// set, and the idle animation's playback length in milliseconds.
constexpr const char* CHAR_ANIM_IDLE = "char_idle";
constexpr const char* CHAR_ANIM_IDLE1 = "char_idle1";
constexpr const char* CHAR_ANIM_WALK = "char_walk";
constexpr const char* CHAR_ANIM_JETPACK = "char_jetpack";
constexpr float CHAR_IDLE_LENGTH = 3000.0f;

// A player's character. It lives in a player slot for the whole run; the
// slot's owner sets its index before use. Copies are member-wise: a copy
// names the same team without being one of its members.
class cChar : public cEntity
{
public:
    // Collision box at offset (35, 7), 30 x 93: the position is the top-left
    // corner of the character's frame. In the server it is solid and falls.
    cChar();
    cChar(const cChar&) = default;
    cChar& operator=(const cChar&) = default;
    ~cChar() override = default;

    // The server reads a received name straight into it.
    std::string& GetName() { return m_Name; }
    const std::string& GetName() const { return m_Name; }
    Sint16 GetIndex() const { return m_Index; }
    void SetIndex(Sint16 Index) { m_Index = Index; }
    cInventory& GetInventory() { return m_Inventory; }
    const cInventory& GetInventory() const { return m_Inventory; }
    // Changed through cTeam::AddChar and cTeam::RemoveChar only.
    cTeam* GetTeam() const { return m_pTeam; }
    Sint32 GetScore() const { return m_Score; }
    void SetScore(Sint32 Score) { m_Score = Score; }
    Sint32 GetDeaths() const { return m_Deaths; }
    void SetDeaths(Sint32 Deaths) { m_Deaths = Deaths; }
    float GetAngle() const { return m_AimAngle; }
    void SetAngle(float Angle) { m_AimAngle = Angle; }

#ifdef TAVRUNE_CLIENT
    // The entity with the selected weapon linked in front, turned by the
    // aim, and the name above it.
    void Paint(float off_x, float off_y, bool Bindings) override;
#endif

    // The name in the colour of Index when it is 0 or more; pass -1 for
    // the team's colour, or without a team the player's own.
    std::string GetColouredName(int Index) const;
    // Dying or dead, by the animation's name.
    bool IsDead() const;

private:
    friend class cTeam;  // keeps m_pTeam and its member list in step
    void SetTeam(cTeam* pTeam)
    {
        m_pTeam = pTeam;
    }

    std::string m_Name;
    Sint16 m_Index = 0;  // the player slot
    cInventory m_Inventory;
    cTeam* m_pTeam = nullptr;  // null: no team
    Sint32 m_Score = 0;
    Sint32 m_Deaths = 0;
    float m_AimAngle = 0.0f;  // radians
};

#endif
