/*
 * Sets up a character's collision box and, in the server, its physics flags. It also colours the
 * character's name by player colour and tells death from the name of the current animation.
 */
#include "Char.h"

#include "PlayerColour.h"
#include "Team.h"

// The character's frame and the box within it that collides.
constexpr Sint16 CHAR_BOX_X = 35;
constexpr Sint16 CHAR_BOX_Y = 7;
constexpr Uint16 CHAR_BOX_W = 30;
constexpr Uint16 CHAR_BOX_H = 93;

cChar::cChar()
{
    GetBinding() = SDL_Rect{CHAR_BOX_X, CHAR_BOX_Y, CHAR_BOX_W, CHAR_BOX_H};
#ifdef TAVRUNE_SERVER
    SetFlag(FLAG_SOLID | FLAG_GRAVITY);
#endif
}

std::string cChar::GetColouredName(int Index) const
{
    // Any negative Index falls back to the team's index, or to the slot index m_Index when there
    // is no team.
    const int Colour = Index >= 0 ? Index : (m_pTeam ? m_pTeam->GetIndex() : m_Index);
    return "|c" + GetIndexColour(Colour).GetColourString() + m_Name + "|r";
}

bool cChar::IsDead() const
{
    const std::string& Anim = GetAnimation().GetName();
    return Anim == CHAR_ANIM_DEAD || Anim == CHAR_ANIM_DYING;
}
