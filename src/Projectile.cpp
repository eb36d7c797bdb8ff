/*
 * Keeps the projectile list together with a map from identifier to projectile, so scripts'
 * look-ups by identifier do not walk the list; every add and removal updates both. In the server,
 * each frame handles a projectile in this order: expiry, animation, removal when outside its
 * level, the update script, then the impact steps or a plain move, and finally the position flag.
 * The client only adds and removes entries.
 */
#include "Projectile.h"

#include "GameHost.h"
#include "ScriptedStep.h"

#ifdef TAVRUNE_SERVER
#include "EntityList.h"
#include "Level.h"
#include "framework/Util.h"

void cProjectile::SetUpdateScript(const char* Name)
{
    m_UpdateScript = Name ? Name : "";
    m_UpdateScriptFunction = ResolveScriptFunction(m_UpdateScript, 1);
}

void cProjectile::SetImpactScript(const char* Name)
{
    m_ImpactScript = Name ? Name : "";
    m_ImpactScriptFunction = ResolveScriptFunction(m_ImpactScript, 2);
}

void cProjectile::ReloadScriptFunctions()
{
    m_UpdateScriptFunction = ResolveScriptFunction(m_UpdateScript, 1);
    m_ImpactScriptFunction = ResolveScriptFunction(m_ImpactScript, 2);
}
#endif

Uint32 cProjectileManager::AddProjectile(Uint32 ID)
{
    // A taken ID moves the counter on until a free one turns up: with ID 3 taken, m_Current 7 and
    // 8 free, 8 is used.
    while (GetProjByID(ID))
        ID = ++m_Current;
    GetProjectiles().emplace_back(ID);
    // The pointer stays valid because list entries keep their addresses; RemoveProjectile erases
    // the map entry before the list entry.
    m_ByID.emplace(ID, &GetProjectiles().back());
    return ID;
}

cProjectile* cProjectileManager::GetProjByID(Uint32 ID)
{
    const auto Found = m_ByID.find(ID);
    return Found == m_ByID.end() ? nullptr : Found->second;
}

void cProjectileManager::RemoveProjectile(Uint32 ID)
{
    if (cProjectile* pProj = GetProjByID(ID))
        RemoveProjectile(m_Projectiles.Find(pProj));
}

void cProjectileManager::RemoveProjectile(iterator It)
{
    if (It == GetProjectiles().end())
        return;
#ifdef TAVRUNE_SERVER
    const sPosition& Pos = It->GetPosition();
    // Any non-zero velocity or acceleration counts as moving; a projectile at rest passes false.
    const bool Moving = Pos.x_vel != 0.0f || Pos.y_vel != 0.0f || Pos.x_acc != 0.0f || Pos.y_acc != 0.0f;
    cGameHost::GetSingleton().RemoveEntity(*It, Moving);
#endif
    // This must come before Erase: outside a pass, Erase frees the entry and It with it.
    m_ByID.erase(It->GetID());
    m_Projectiles.Erase(It);
}

void cProjectileManager::Free()
{
    while (!GetProjectiles().empty())
        RemoveProjectile(GetProjectiles().begin());
}

#ifdef TAVRUNE_SERVER
namespace
{
// The box lies partly outside its level (edges on the border stay in). A
// level without a tile set has no pixel size, so it has no such test.
bool OutsideLevel(const cEntity& Entity)
{
    const cLevel* pLevel = Entity.GetPosition().pLevel;
    if (!pLevel || !pLevel->GetTileSet())
        return false;
    // Edge holds the left, right, top and bottom pixel edges in the order compared below; an edge
    // equal to the border stays in.
    float Edge[4];
    GetAbsBinding(Entity.GetPosition(), Entity.GetBinding(), Edge);
    return Edge[0] < 0.0f || Edge[1] > static_cast<float>(pLevel->GetPxWidth()) || Edge[2] < 0.0f ||
           Edge[3] > static_cast<float>(pLevel->GetPxHeight());
}
} // namespace

void cProjectileManager::Update(float Elapsed)
{
    m_Living.Forget();
    m_Projectiles.Pass([this, Elapsed](cProjectile& Proj, size_t Index) { UpdateProjectile(Proj, Index, Elapsed); });
}

bool cProjectileManager::Keep(cProjectile& Proj, size_t Index, Sint32 Result)
{
    if (m_Projectiles.Removed(Index))
        return false;
    if (Result >= 0)
        return true;
    RemoveProjectile(m_Projectiles.Find(&Proj));
    return false;
}

void cProjectileManager::UpdateProjectile(cProjectile& Proj, size_t Index, float Elapsed)
{
    // The default time 0xFFFFFFFF is never below any GetTime() value, so such a projectile never
    // expires.
    if (Proj.GetTime() < GetTime())
    {
        RemoveProjectile(m_Projectiles.Find(&Proj));
        return;
    }
    sPosition Predicted = Proj.GetPosition();
    Predicted.Update(Elapsed);
    Proj.GetAnimation().Update(Elapsed, true);
    // Tested on the position before this frame's move, so a projectile that leaves the level is
    // removed on the next frame.
    if (OutsideLevel(Proj))
    {
        RemoveProjectile(m_Projectiles.Find(&Proj));
        return;
    }

    // Scripts get the list's own identifier, the same one GetProjByID takes.
    const Sint32 ID = static_cast<Sint32>(Proj.GetID());
    if (Proj.GetUpdateScript().Callable() && !Keep(Proj, Index, CallScriptFunction(Proj.GetUpdateScript(), ID)))
        return;

    // Without an impact script, or off any level, the projectile moves without collision.
    if (Proj.GetImpactScript().Callable() && Proj.GetPosition().pLevel)
    {
        auto KeepProj = [this, &Proj, Index](Sint32 Result) { return Keep(Proj, Index, Result); };
        if (!ImpactSteps(Proj, Proj.GetImpactScript(), ID, Elapsed, m_Living, m_Touching, KeepProj))
            return;
    }
    else
        Proj.GetPosition().Update(Elapsed);

    if (Proj.GetPosition() != Predicted)
        Proj.UpdateFlags |= ENTITY_POSITION;
}
#endif
