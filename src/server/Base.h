#ifndef TV_SERVER_BASE_H
#define TV_SERVER_BASE_H

#include <SDL/SDL.h>

#include "Entity.h"

// A base of the base mode: owned by a team or neutral (-1). Destroying it
// hands it over, and it comes back at full health. The mode holds its bases
// by value and registers them while it is current.
class cBase : public cEntity
{
public:
    // The base's box, centred on its position.
    static constexpr Uint16 WIDTH = 200, HEIGHT = 120;
    // Health of a fresh or taken-over base, and what it regains a second.
    static constexpr float FULL_HP = 500.0f;
    static constexpr float HP_REGEN = 5.0f;

    cBase();
    cBase(const cBase&) = default;
    cBase& operator=(const cBase&) = default;
    ~cBase() override = default;

    void RestoreBase();
    void SetTeam(int Team) { m_Team = Team; }
    int GetTeam() const { return m_Team; }

private:
    int m_Team = -1;
};

#endif
