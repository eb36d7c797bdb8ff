// What must hold of the client's world between any two messages, whatever
// the server sent: the registry names only what lives (a character of a
// slot, registered once, or an entity the registry owns), and teams and
// characters name each other only both ways. Shared by the client tests
// and the message-sequence fuzz target; free of the test framework.
#ifndef TV_TESTS_CLIENT_WORLD_CHECK_H
#define TV_TESTS_CLIENT_WORLD_CHECK_H

#include <algorithm>
#include <map>
#include <string>
#include <typeinfo>

#include "App.h"

// The first fault found, or empty.
inline std::string CheckClientWorld(cApp& App)
{
    std::map<const cEntity*, int> Registrations;  // per slot's character
    for (cChar& Char : App.m_Char)
        Registrations[&Char] = 0;
    for (const sEntity& Entry : App.m_EntityList)
    {
        const std::string Name = "identifier " + std::to_string(Entry.ID);
        if (!Entry.pEntity)
            return Name + " names nothing";
        if (App.m_EntityList.GetEntity(Entry.ID) != Entry.pEntity)
            return Name + " is not found under its own identifier";
        auto Slot = Registrations.find(Entry.pEntity);
        if (Entry.Allocated)
        {
            if (Slot != Registrations.end())
                return Name + " owns the character of a slot";
            // Reads the object: a freed one is the sanitizer's to report.
            if (typeid(*Entry.pEntity) != typeid(cEntity))
                return Name + " owns an entity of another class";
            continue;
        }
        if (Slot == Registrations.end())
            return Name + " names an entity that neither a slot nor the registry owns";
        if (++Slot->second > 1)
            return Name + " registers a character a second time";
    }
    for (cTeam& Team : App.m_Teams)
        for (cChar* pMember : Team)
        {
            if (!Registrations.count(pMember))
                return "team " + Team.GetName() + " has a member that no slot holds";
            if (pMember->GetTeam() != &Team)
                return "team " + Team.GetName() + " has a member of another team";
        }
    for (cChar& Char : App.m_Char)
        if (cTeam* pTeam = Char.GetTeam())
        {
            bool Known = false;
            for (cTeam& Team : App.m_Teams)
                Known = Known || &Team == pTeam;
            if (!Known || std::find(pTeam->begin(), pTeam->end(), &Char) == pTeam->end())
                return "the character of slot " + std::to_string(Char.GetIndex()) + " names a team it is not in";
        }
    return std::string();
}

#endif
