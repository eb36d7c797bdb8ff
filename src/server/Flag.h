#ifndef TV_SERVER_FLAG_H
#define TV_SERVER_FLAG_H

#include <SDL/SDL.h>

#include <string>

#include "Entity.h"

class cChar;

// A team's flag in capture the flag: at home on its flag point, carried by
// an enemy character, or lying where its carrier dropped it. The capture
// mode holds both flags by value and registers them while it is current.
class cFlag : public cEntity
{
public:
    // The flag's box, centred on its position.
    static constexpr Uint16 WIDTH = 38, HEIGHT = 75;

    cFlag();
    cFlag(const cFlag&) = default;
    cFlag& operator=(const cFlag&) = default;
    ~cFlag() override = default;

    void SetName(const std::string& Name) { m_Name = Name; }
    const std::string& GetName() const { return m_Name; }
    void SetCarrier(cChar* pCarrier) { m_pCarrier = pCarrier; }
    cChar* GetCarrier() const { return m_pCarrier; }
    void SetInSpawn(bool InSpawn) { m_InSpawn = InSpawn; }
    bool GetInSpawn() const { return m_InSpawn; }
    void SetDropTime(Uint32 Time) { m_DropTime = Time; }
    Uint32 GetDropTime() const { return m_DropTime; }

    // The name in the colour of team Index, as colour markup.
    std::string GetColouredName(int Index) const;

private:
    std::string m_Name;
    cChar* m_pCarrier = nullptr; // a player slot's character, which never moves
    bool m_InSpawn = false;
    Uint32 m_DropTime = 0; // GetTime() ms: a dropped flag goes home after it
};

#endif
