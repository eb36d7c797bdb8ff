// The server's host functions that ask about entities and change them.
// Every change marks its part in the entity's UpdateFlags, so the next
// replication sends it.
#include <cmath>
#include <cstdlib>

#include "App.h"
#include "Base.h"
#include "HostAPIArgs.h"
#include "Level.h"
#include "framework/Util.h"

using namespace hapi;

namespace
{
// The warning text that names the host function and the rejected ID, shared by DistanceToEntity
// and SetEntColour.
std::string BadEntity(const char* Function, long ID)
{
    return std::string("In ") + Function + "; invalid entity ID " + std::to_string(ID);
}

// Elements of each colour of SetEntColour: red, green, blue, alpha.
constexpr size_t COLOUR_ELEMENTS = 4;
}  // namespace

// Turns a projectile-manager ID into the entity-list ID that the other entity functions take, or
// -1 when the manager has no such projectile.
long cApp::HAPI_GetProjEntity(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    cProjectile* pProj = App.m_ProjectileManager.GetProjByID(static_cast<Uint32>(Int(Args[0])));
    return pProj ? static_cast<Sint32>(App.m_EntityList.GetID(pProj)) : -1;
}

// The same translation for a power-up-list ID; -1 when no such power-up exists.
long cApp::HAPI_GetPowerupEntity(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    cPowerUp* pPowerup = App.m_PowerupList.GetPowerup(static_cast<Uint32>(Int(Args[0])));
    return pPowerup ? static_cast<Sint32>(App.m_EntityList.GetID(pPowerup)) : -1;
}

// Characters report their team's index and bases their own team number. Any other entity, an
// unknown ID, or a character without a team gives -1.
long cApp::HAPI_GetEntityTeam(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    const cEntity* pEntity = HostApp().ScriptEntity(Int(Args[0]));
    if (const cChar* pChar = dynamic_cast<const cChar*>(pEntity))
    {
        if (pChar->GetTeam())
            return pChar->GetTeam()->GetIndex();
    }
    else if (const cBase* pBase = dynamic_cast<const cBase*>(pEntity))
        return pBase->GetTeam();
    return -1;
}

ZOLT::sOp cApp::HAPI_GetLivingEntities(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::string Name = Text(Args[0]);
    // An unknown or empty name means every level.
    cLevel* pLevel = Name.empty() ? nullptr : App.m_MapManager.GetLevel(Name.c_str());
    // A range of 0 or less means no limit (the registry squares it).
    const float Range = Float(Args[3]) > 0.0f ? Float(Args[3]) : 0.0f;
    ZOLT::sArray Result;
    // Each living entity the registry finds on the level (or on all levels) near the point
    // (Args[1], Args[2]) adds its ID. An empty result is an empty array, not an error.
    for (const sEntity* pEntry : App.m_EntityList.GetLivingEntities(pLevel, Float(Args[1]), Float(Args[2]), Range))
        Result.Elements.emplace_back(static_cast<Sint32>(pEntry->ID));
    return ZOLT::sOp(std::move(Result));
}

float cApp::HAPI_DistanceToEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    const cEntity* pEntity = HostApp().ScriptEntity(ID);
    if (!pEntity)
    {
        Warn(pInstance, BadEntity("DistanceToEntity", ID));
        // -1 marks an unknown entity, since no real distance is negative.
        return -1.0f;
    }
    const sPosition& Pos = pEntity->GetPosition();
    const SDL_Rect& Box = pEntity->GetBinding();
    // The distance from the point to the edge of a box centred on the position, ignoring the box's
    // offset. Half the box size (integer halves, so a width of 7 gives 3) comes off each axis gap,
    // and each gap clamps at 0, so a point inside gives 0. Example: x 100, width 20 and point x
    // 115 give |100-115|-10 = 5.
    float dx = std::fabs(Pos.x - Float(Args[1])) - static_cast<float>(Box.w / 2);
    float dy = std::fabs(Pos.y - Float(Args[2])) - static_cast<float>(Box.h / 2);
    dx = dx < 0 ? 0 : dx;
    dy = dy < 0 ? 0 : dy;
    return std::sqrt(dx * dx + dy * dy);
}

ZOLT::sOp cApp::HAPI_GetEntData(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    const cEntity* pEntity = HostApp().ScriptEntity(Int(Args[0]));
    // The script's data array as stored; 0 for an unknown entity.
    return pEntity ? pEntity->Array : ZOLT::sOp(0);
}

ZOLT::sOp cApp::HAPI_GetPos(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    const cEntity* pEntity = HostApp().ScriptEntity(ID);
    if (!pEntity)
    {
        Warn(pInstance, "In GetPos; invalid entity ID " + std::to_string(ID) + "\n");
        return ZOLT::sOp(0);
    }
    const sPosition& Pos = pEntity->GetPosition();
    const cAnimInstance& Anim = pEntity->GetAnimation();
    // The full 13-element layout: position, velocity, acceleration, level name, direction,
    // animation name, elapsed and length, rotation and its speed. SetPos accepts it back and needs
    // only the first 11.
    ZOLT::sArray Out(POSITION_ELEMENTS);
    std::vector<ZOLT::sOp>& E = Out.Elements;
    E[0] = Pos.x;
    E[1] = Pos.y;
    E[2] = Pos.x_vel;
    E[3] = Pos.y_vel;
    E[4] = Pos.x_acc;
    E[5] = Pos.y_acc;
    // An entity outside every level gives an empty name.
    E[6] = Pos.pLevel ? Pos.pLevel->GetName() : std::string();
    E[7] = static_cast<int>(Pos.Direction);
    E[8] = Anim.GetName();
    E[9] = Anim.GetElapsed();
    E[10] = Anim.GetLength();
    E[11] = Pos.rot;
    E[12] = Pos.rot_vel;
    return ZOLT::sOp(std::move(Out));
}

void cApp::HAPI_SetEntData(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cEntity* pEntity = HostApp().ScriptEntity(Int(Args[0]));
    if (!pEntity)
    {
        Warn(pInstance, "Couldn't set entity data; invalid entity");
        return;
    }
    // Replaces the whole data array with the argument, whatever its kind. No update flag is
    // marked.
    pEntity->Array = *Args[1];
}

void cApp::HAPI_SetPos(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    cEntity* pEntity = HostApp().ScriptEntity(ID);
    if (!pEntity)
    {
        Warn(pInstance, "In SetPos; invalid entity ID " + std::to_string(ID) + "\n");
        return;
    }
    // A position array of fewer than 11 elements is refused before SetPos reads it. The flags
    // SetPos returns are added to the ones already pending.
    if (!CheckPosition(pInstance, "SetPos", Elements(Args[1])))
        return;
    pEntity->UpdateFlags |= pEntity->SetPos(*Args[1]);
}

void cApp::HAPI_SetScale(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    cEntity* pEntity = HostApp().ScriptEntity(ID);
    if (!pEntity)
    {
        Warn(pInstance, "In SetScale; invalid entity ID " + std::to_string(ID) + "\n");
        return;
    }
    pEntity->GetScale() = Point2D{Float(Args[1]), Float(Args[2])};
    pEntity->UpdateFlags |= ENTITY_SCALE;
}

void cApp::HAPI_SetBounds(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cEntity* pEntity = HostApp().ScriptEntity(Int(Args[0]));
    // An unknown ID is ignored without a warning, unlike SetScale.
    if (!pEntity)
        return;
    // Offsets are cast to 16-bit signed and sizes to 16-bit unsigned, so values outside those
    // ranges wrap.
    pEntity->GetBinding() = SDL_Rect{static_cast<Sint16>(Int(Args[1])), static_cast<Sint16>(Int(Args[2])),
                                     static_cast<Uint16>(Int(Args[3])), static_cast<Uint16>(Int(Args[4]))};
    pEntity->UpdateFlags |= ENTITY_BOUNDS;
}

void cApp::HAPI_SetHP(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cEntity* pEntity = HostApp().ScriptEntity(Int(Args[0]));
    if (!pEntity)
        return;
    // Maximum and current health both take the new value, so this also heals the entity to full.
    const float HP = static_cast<float>(Int(Args[1]));
    pEntity->GetHealth().HP = HP;
    pEntity->GetHealth().CurrentHP = HP;
    pEntity->UpdateFlags |= ENTITY_HEALTH;
}

void cApp::HAPI_SetNPCFunc(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    // An entity that is not an NPC is ignored.
    cNPC* pNPC = dynamic_cast<cNPC*>(HostApp().ScriptEntity(Int(Args[0])));
    if (!pNPC)
        return;
    const std::string Name = Text(Args[2]);
    // Selector 0, 1 or 2 picks the update, impact or death script; any other value changes
    // nothing.
    switch (Int(Args[1]))
    {
    case 0: pNPC->SetUpdateScript(Name.c_str()); break;
    case 1: pNPC->SetImpactScript(Name.c_str()); break;
    case 2: pNPC->SetDeathScript(Name.c_str()); break;
    default: break;
    }
}

void cApp::HAPI_SetEntColour(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    cEntity* pEntity = HostApp().ScriptEntity(ID);
    if (!pEntity)
    {
        Warn(pInstance, BadEntity("SetEntColour", ID));
        return;
    }
    const std::vector<ZOLT::sOp>& Colour1 = Elements(Args[2]);
    const std::vector<ZOLT::sOp>& Colour2 = Elements(Args[4]);
    // If either array has fewer than four elements, the colour stays as it was.
    if (Colour1.size() < COLOUR_ELEMENTS || Colour2.size() < COLOUR_ELEMENTS)
    {
        Warn(pInstance, "In SetEntColour; colour arrays of " + std::to_string(Colour1.size()) + " and " +
                            std::to_string(Colour2.size()) + " elements, " + std::to_string(COLOUR_ELEMENTS) +
                            " needed");
        return;
    }
    // Args[1] and Args[3] are delays added to the current GetTime value, giving the times of the
    // first and the second colour.
    const Uint32 Now = GetTime();
    sColourStruct& Colour = pEntity->GetColour();
    Colour.Time1 = Now + static_cast<Uint32>(Int(Args[1]));
    Colour.Time2 = Now + static_cast<Uint32>(Int(Args[3]));
    for (size_t i = 0; i < COLOUR_ELEMENTS; ++i)
    {
        // Each channel keeps its low 8 bits: 300 becomes 44.
        Colour.pColour1[i] = static_cast<Uint8>(Colour1[i].ToInt32());
        Colour.pColour2[i] = static_cast<Uint8>(Colour2[i].ToInt32());
    }
    pEntity->UpdateFlags |= ENTITY_COLOUR;
}
