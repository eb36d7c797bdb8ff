/*
 * The registry keeps its entries in a std::list in insertion order, indexed by identifier in a
 * hash map and by entity pointer in a multimap. Both indexes hold list iterators, which stay valid
 * because list elements never move. AddEntity and Erase change all three containers together and
 * bump the generation, as Clear does. sEntity's copy operations give an owning entry its own
 * base-class copy of the entity.
 */
#include "EntityList.h"

#include <cmath>

sEntity::sEntity(const sEntity& Other) : ID(Other.ID), pEntity(Other.pEntity), Allocated(Other.Allocated)
{
    // An owning copy gets its own entity, so each owning entry deletes only the entity it holds.
    if (Allocated && pEntity)
        pEntity = new cEntity(*Other.pEntity);
}

sEntity& sEntity::operator=(const sEntity& Other)
{
    if (this == &Other)
        return *this;
    // The copy is made before the old entity is deleted, so a throwing new leaves this entry
    // unchanged.
    cEntity* pCopy = Other.Allocated && Other.pEntity ? new cEntity(*Other.pEntity) : Other.pEntity;
    if (Allocated)
        delete pEntity;
    ID = Other.ID;
    pEntity = pCopy;
    Allocated = Other.Allocated;
    return *this;
}

sEntity::~sEntity()
{
    if (Allocated)
        delete pEntity;
}

Uint32 cEntityList::AddEntity(cEntity* pEntity, Uint32 ID, bool Copy, bool Allocated)
{
    // Example of the wrap: with m_Current at 0xFFFFFFFE, the loop skips 0xFFFFFFFF
    // (ENTITY_ID_NONE) and 0, then takes 1 if it is free.
    if (ID == 0 || m_ByID.count(ID))
    {
        // Skipping 0, the "not registered" answer and identifiers still in
        // use keeps identifiers unique once the counter wraps.
        do
            ++m_Current;
        while (m_Current == 0 || m_Current == ENTITY_ID_NONE || m_ByID.count(m_Current));
        ID = m_Current;
    }
    cEntity* pStored = pEntity;
    // With Copy and Allocated the entry owns pEntity itself; the entry's ownership flag is Copy in
    // both cases.
    if (Copy && !Allocated)
        pStored = new cEntity(*pEntity);
    m_List.emplace_back(ID, pStored, Copy);
    ++m_Generation;
    iterator it = std::prev(m_List.end());
    m_ByID.emplace(ID, it);
    m_ByEntity.emplace(pStored, it);
    return ID;
}

cEntityList::const_iterator cEntityList::FindEntity(cEntity* pEntity) const
{
    auto Range = m_ByEntity.equal_range(pEntity);
    if (Range.first == Range.second)
        return m_List.end();
    // A single registration needs no walk of the list.
    if (std::next(Range.first) == Range.second)
        return Range.first->second;
    // Registered more than once: the first in registry order counts.
    for (const_iterator it = m_List.begin(); it != m_List.end(); ++it)
        if (it->pEntity == pEntity)
            return it;
    return m_List.end();
}

void cEntityList::Erase(const_iterator it)
{
    m_ByID.erase(it->ID);
    auto Range = m_ByEntity.equal_range(it->pEntity);
    // Only this registration's index entry goes; other registrations of the same entity keep
    // theirs.
    for (auto r = Range.first; r != Range.second; ++r)
        if (const_iterator(r->second) == it)
        {
            m_ByEntity.erase(r);
            break;
        }
    m_List.erase(it);
    ++m_Generation;
}

void cEntityList::RemoveEntity(cEntity* pEntity)
{
    const_iterator it = FindEntity(pEntity);
    if (it != m_List.end())
        Erase(it);
}

void cEntityList::RemoveEntity(Uint32 ID)
{
    auto Found = m_ByID.find(ID);
    if (Found != m_ByID.end())
        Erase(Found->second);
}

cEntity* cEntityList::GetEntity(Uint32 ID) const
{
    auto Found = m_ByID.find(ID);
    return Found == m_ByID.end() ? nullptr : Found->second->pEntity;
}

Uint32 cEntityList::GetID(cEntity* pEntity) const
{
    const_iterator it = FindEntity(pEntity);
    return it == m_List.end() ? ENTITY_ID_NONE : it->ID;
}

std::list<sEntity*> cEntityList::GetLivingEntities(cLevel* pLevel, float x, float y, float Range)
{
    std::list<sEntity*> Result;
    const float RangeSq = Range * Range;
    for (sEntity& Entry : m_List)
    {
        const cEntity& E = *Entry.pEntity;
        if (!IsLiving(E))
            continue;
        const sPosition& Pos = E.GetPosition();
        if (pLevel && Pos.pLevel != pLevel)
            continue;
        if (RangeSq > 0.0f)
        {
            const SDL_Rect& Box = E.GetBinding();
            // The gap from (x, y) to the box's nearer edge, 0 inside it: x 100, Pos.x 80, Box.w 10
            // gives 20 - 5 = 15.
            float dx = std::fabs(x - Pos.x) - static_cast<float>(Box.w >> 1);
            float dy = std::fabs(y - Pos.y) - static_cast<float>(Box.h >> 1);
            if (dx < 0.0f)
                dx = 0.0f;
            if (dy < 0.0f)
                dy = 0.0f;
            // The negated test also drops an entity whose distance is NaN.
            if (!(dx * dx + dy * dy <= RangeSq))
                continue;
        }
        Result.push_back(&Entry);
    }
    return Result;
}

#ifdef TAVRUNE_CLIENT
void cEntityList::Clear()
{
    // Removing the entries deletes every entity an entry owns.
    m_ByID.clear();
    m_ByEntity.clear();
    m_List.clear();
    ++m_Generation;
}
#endif
