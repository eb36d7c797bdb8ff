// The server's host functions that create and remove power-ups,
// projectiles and computer-controlled characters, deal damage, fire beams
// and play sounds. Objects created or removed while a manager's pass runs
// follow the managers' rules: a removed one leaves its list at once and is
// freed after the pass, a new one is first handled by the next pass.
#include <cmath>

#include "App.h"
#include "HostAPIArgs.h"
#include "Level.h"
#include "ScriptedStep.h"
#include "framework/Geometry.h"
#include "framework/Util.h"

using namespace hapi;

namespace
{
// "AddPowerup": with no more elements than this the description lacks its
// animation name and nothing is created.
constexpr size_t POWERUP_MIN_ELEMENTS = 6;
// From this many elements on the description carries its flags ...
constexpr size_t POWERUP_FLAGS_ELEMENTS = 7;
// ... and from this many on its box size.
constexpr size_t POWERUP_BOX_ELEMENTS = 9;
// "Lazer": elements read from the start (x, y, ..., level name at 6), the
// step (dx, dy) and the look (animation, steps per segment, lifetime).
constexpr size_t LAZER_START_ELEMENTS = 7;
constexpr size_t LAZER_STEP_ELEMENTS = 2;
constexpr size_t LAZER_LOOK_ELEMENTS = 3;
// A beam walks at most this many steps, so that a sub-pixel step across a
// large level cannot hold the frame; the level's pixel extent ends it sooner.
constexpr Uint32 LAZER_MAX_STEPS = 1u << 20;
// "PlaySound": a place is a level name, x and y.
constexpr size_t SOUND_PLACE_ELEMENTS = 3;
// Volume of a sound asked for with a volume of 0 or less.
constexpr Uint8 DEFAULT_SOUND_VOLUME = 128;

std::string Short(const char* Function, const char* What, size_t Has, size_t Needs)
{
    return std::string("In ") + Function + "; " + What + " of " + std::to_string(Has) + " elements, " +
           std::to_string(Needs) + " needed";
}
}  // namespace

long cApp::HAPI_GetStun(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    return 0;
}
void cApp::HAPI_SetStun(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) {}
void cApp::HAPI_CreateLabel(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) {}

long cApp::HAPI_AddPowerup(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::vector<ZOLT::sOp>& E = Elements(Args[0]);
    if (E.size() < POWERUP_MIN_ELEMENTS)
        return -1;
    const Sint32 Flags = E.size() >= POWERUP_FLAGS_ELEMENTS ? E[6].ToInt32() : 0;
    cEntity* pEntity = App.m_PowerupList.AddPowerup(E[0].ToString(), E[1].ToFloat(), Flags);
    const std::string Level = E[4].ToString();
    pEntity->SetStaticPosition(E[2].ToFloat(), E[3].ToFloat(), App.m_MapManager.GetLevel(Level.c_str()));
    pEntity->GetAnimation().SetAnim(E[5].ToString(), nullptr);
    if (E.size() >= POWERUP_BOX_ELEMENTS)
        pEntity->SetSize(static_cast<Uint16>(E[7].ToInt32()), static_cast<Uint16>(E[8].ToInt32()));
    return static_cast<Sint32>(static_cast<cPowerUp*>(pEntity)->GetID());
}

long cApp::HAPI_AddProj(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::vector<ZOLT::sOp>& Position = Elements(Args[0]);
    if (!Position.empty() && !CheckPosition(pInstance, "AddProj", Position))
        return -1;
    const Uint32 ID = App.m_ProjectileManager.AddProjectile(0);
    cProjectile* pProj = App.m_ProjectileManager.GetProjByID(ID);
    if (!pProj)
        return -1;
    const Uint8 Flags = Position.empty() ? 0 : pProj->SetPos(*Args[0]);
    App.AddEntity(*pProj, Flags, -1, true, 0);
    return static_cast<Sint32>(ID);
}

long cApp::HAPI_AddNPC(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::vector<ZOLT::sOp>& Position = Elements(Args[2]);
    if (!Position.empty() && !CheckPosition(pInstance, "AddNPC", Position))
        return -1;
    cNPC& NPC = App.m_NPCManager.AddNPC(cNPC(Text(Args[0])));
    const Uint8 Flags = Position.empty() ? 0 : NPC.SetPos(*Args[2]);
    const Uint32 ID = App.AddEntity(NPC, Flags, -1, false, 0);
    // The function may remove the character again: only its identifier is used after the call.
    CallScriptFunction(ResolveScriptFunction(Text(Args[1]), 1), static_cast<Sint32>(ID));
    return static_cast<Sint32>(ID);
}

void cApp::HAPI_RemoveProj(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 ID = Int(Args[0]);
    if (!App.m_ProjectileManager.GetProjByID(static_cast<Uint32>(ID)))
    {
        Warn(pInstance, "In RemoveProj; invalid projectile ID " + std::to_string(ID));
        return;
    }
    App.m_ProjectileManager.RemoveProjectile(static_cast<Uint32>(ID));
}

void cApp::HAPI_SetProjInfo(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const Sint32 ID = Int(Args[0]);
    cProjectile* pProj = HostApp().m_ProjectileManager.GetProjByID(static_cast<Uint32>(ID));
    if (!pProj)
    {
        Warn(pInstance, "SetProjInfo was called with an invalid projectile ID of " + std::to_string(ID));
        return;
    }
    pProj->SetUpdateScript(Text(Args[1]).c_str());
    pProj->SetImpactScript(Text(Args[2]).c_str());
    const std::vector<ZOLT::sOp>& Box = Elements(Args[3]);
    if (Box.size() < 2)
        pProj->SetSize(0, 0);
    else if (Box.size() < 4)
        pProj->SetSize(static_cast<Uint16>(Box[0].ToInt32()), static_cast<Uint16>(Box[1].ToInt32()));
    else
        pProj->GetBinding() = SDL_Rect{static_cast<Sint16>(Box[0].ToInt32()), static_cast<Sint16>(Box[1].ToInt32()),
                                       static_cast<Uint16>(Box[2].ToInt32()), static_cast<Uint16>(Box[3].ToInt32())};
    pProj->UpdateFlags |= ENTITY_BOUNDS;
}

// Nothing pushes onto the damage stack: on the empty stack the damage is 0
// and replacing it does nothing.
float cApp::HAPI_GetCurrDmg(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    const cApp& App = HostApp();
    return App.m_CurrDmg.empty() ? 0.0f : App.m_CurrDmg.top();
}

void cApp::HAPI_SetCurrDmg(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    if (!App.m_CurrDmg.empty())
        App.m_CurrDmg.top() = Float(Args[0]);
}

void cApp::HAPI_DealDmg(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    HostApp().DealDmg(static_cast<Uint32>(Int(Args[0])), static_cast<Uint32>(Int(Args[1])), Float(Args[2]),
                      Int(Args[3]));
}

void cApp::HAPI_Lazer(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::vector<ZOLT::sOp>& Start = Elements(Args[0]);
    const std::vector<ZOLT::sOp>& Step = Elements(Args[1]);
    const std::vector<ZOLT::sOp>& Look = Elements(Args[4]);
    if (Start.size() < LAZER_START_ELEMENTS)
        return Warn(pInstance, Short("Lazer", "start array", Start.size(), LAZER_START_ELEMENTS));
    if (Step.size() < LAZER_STEP_ELEMENTS)
        return Warn(pInstance, Short("Lazer", "step array", Step.size(), LAZER_STEP_ELEMENTS));
    if (Look.size() < LAZER_LOOK_ELEMENTS)
        return Warn(pInstance, Short("Lazer", "look array", Look.size(), LAZER_LOOK_ELEMENTS));

    const std::string LevelName = Start[6].ToString();
    cLevel* pLevel = App.m_MapManager.GetLevel(LevelName.c_str());
    if (!pLevel)
        return Warn(pInstance, "Invalid level name in host API function Lazer()");
    const float dx = Step[0].ToFloat(), dy = Step[1].ToFloat();
    // A zero or non-finite step would never leave the level.
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
        return Warn(pInstance, "In Lazer; invalid step " + Step[0].ToString() + ", " + Step[1].ToString());
    const Sint32 PerSegment = Look[1].ToInt32();
    if (PerSegment < 1)
        return Warn(pInstance, "In Lazer; invalid steps per segment " + std::to_string(PerSegment));
    const float x0 = Start[0].ToFloat(), y0 = Start[1].ToFloat();
    if (!std::isfinite(x0) || !std::isfinite(y0))
        return Warn(pInstance, "In Lazer; invalid start " + Start[0].ToString() + ", " + Start[1].ToString());

    // The trace: step on until a solid tile or the level's edge. A level
    // without a tile set has no grid to walk: the beam ends where it starts.
    float x = x0, y = y0;
    Uint32 n = 0;
    if (const cTileSet* pTiles = pLevel->GetTileSet())
    {
        const int tw = pTiles->GetTileWidth(), th = pTiles->GetTileHeight();
        // Crossing the whole level takes no more steps than this.
        const double Extent = static_cast<double>(pLevel->GetPxWidth()) + pLevel->GetPxHeight();
        const double MaxSteps =
            std::min(static_cast<double>(LAZER_MAX_STEPS), Extent / std::max(std::fabs(dx), std::fabs(dy)) + 2);
        while (n < MaxSteps)
        {
            // Pixels divided towards zero: a pixel just left of or above the
            // grid is still in its first column or row. FloatToInt32 gives
            // INT32_MIN for what lies beyond its range.
            const int c = ZOLT::FloatToInt32(x + 0.5f) / tw, r = ZOLT::FloatToInt32(y + 0.5f) / th;
            if (c < 0 || r < 0 || c >= pLevel->GetWidth() || r >= pLevel->GetHeight() || pLevel->IsSolid(c, r))
                break;
            x += dx;
            y += dy;
            ++n;
        }
    }

    // Hits: walls stop the beam, entities do not.
    const Uint32 Attacker = static_cast<Uint32>(Int(Args[2]));
    const Point2D From{x0, y0}, To{x, y};
    std::vector<Uint32> Hit;
    for (const sEntity& Entry : App.m_EntityList)
    {
        const cEntity& Entity = *Entry.pEntity;
        if (Entry.ID == Attacker || Entity.GetPosition().pLevel != pLevel)
            continue;
        const SDL_Rect& B = Entity.GetBinding();
        const SDL_Rect Box{static_cast<Sint16>(ZOLT::FloatToInt32(B.x + Entity.GetPosition().x)),
                           static_cast<Sint16>(ZOLT::FloatToInt32(B.y + Entity.GetPosition().y)), B.w, B.h};
        if (LineBoxIntersect(From, To, Box))
            Hit.push_back(Entry.ID);
    }
    // Damage may remove entities: each is looked up again by its identifier.
    const float Damage = Float(Args[3]);
    for (Uint32 Target : Hit)
        App.DealDmg(Attacker, Target, Damage, 0);

    // The segments that show the beam, fading out over their lifetime.
    const Uint32 Count = n / static_cast<Uint32>(PerSegment);
    if (Count == 0)
        return;
    const float sx = dx * PerSegment, sy = dy * PerSegment;
    // GetAngle wants a unit direction; a longer step would give no angle.
    const float Length = std::sqrt(dx * dx + dy * dy);
    const float Angle = GetAngle(dx / Length, dy / Length);
    const Uint32 Life = static_cast<Uint32>(Look[2].ToInt32());
    const std::string Anim = Look[0].ToString();
    const Uint32 Now = GetTime();
    for (Uint32 i = 0; i < Count; ++i)
    {
        cProjectile* pSegment = App.m_ProjectileManager.GetProjByID(App.m_ProjectileManager.AddProjectile(0));
        if (!pSegment)
            return;
        pSegment->SetTime(Now + Life);
        sPosition Pos(x0 + sx / 2 + sx * i, y0 + sy / 2 + sy * i, pLevel);
        Pos.rot = Angle;
        pSegment->GetPosition() = Pos;
        sColourStruct& Colour = pSegment->GetColour();
        Colour.Time1 = Now;
        Colour.Time2 = Now + Life;
        Colour.Alpha1 = 255;
        Colour.Alpha2 = 0;
        pSegment->GetAnimation().SetAnim(Anim, nullptr);
        App.AddEntity(*pSegment, ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_COLOUR, -1, true, 0);
    }
}

void cApp::HAPI_PlaySound(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Who = Int(Args[1]);
    if (Who != -1 && !App.IsPlayerIndex(Who))
    {
        Warn(pInstance, "In PlaySound; invalid player index " + std::to_string(Who));
        return;
    }
    const std::vector<ZOLT::sOp>& Place = Elements(Args[2]);
    cLevel* pLevel = nullptr;
    float x = 0.0f, y = 0.0f;
    if (!Place.empty())
    {
        if (Place.size() < SOUND_PLACE_ELEMENTS)
            return Warn(pInstance, Short("PlaySound", "place array", Place.size(), SOUND_PLACE_ELEMENTS));
        const std::string Level = Place[0].ToString();
        pLevel = App.m_MapManager.GetLevel(Level.c_str());
        x = Place[1].ToFloat();
        y = Place[2].ToFloat();
    }
    const Sint32 Volume = Int(Args[3]);
    // The low 8 bits: 256 plays silently, 300 at 44.
    App.PlaySound(Text(Args[0]), static_cast<Sint16>(Who), pLevel, x, y,
                  Volume > 0 ? static_cast<Uint8>(Volume) : DEFAULT_SOUND_VOLUME);
}
