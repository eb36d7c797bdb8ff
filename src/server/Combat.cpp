/*
 * Applies damage to entities, turns lethal damage into deaths, announces kills, sprees and
 * multi-kill chains, and ends a match. DealDmg is the entry point: it scales friendly fire,
 * ignores already-dead targets and a team's own base, then either subtracts health or kills;
 * characters die through KillChar, NPCs through their death script, and every death is scored by
 * the current mode's Frag. KillChar advances the killer's client counters and hands an sSpreeMsg
 * to ShowSpreeing, which announces sprees at once and queues chains in m_SpreeMsgs for
 * RunAnnouncements to send later. Victory and TeamVictory both end in WinMatch, which freezes
 * every client and schedules the restart through sv_restart.
 */
#include <cmath>
#include <string>

#include "App.h"
#include "PlayerColour.h"
#include "framework/Colour.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Damage, deaths, kill announcements and the end of a match. Everything
// here runs on the main thread under the world lock, the queued multi-kill
// lines included (the frame sends them).

namespace
{
// Volume of the combat and victory sounds.
constexpr Uint8 COMBAT_VOLUME = 128;
// Playback length of the dying animation, ms.
constexpr float DYING_LENGTH = 1000.0f;
// A dead character's box lies low: offset and height from the top.
constexpr Sint16 DEAD_BOX_Y = 20;
constexpr Uint16 DEAD_BOX_H = 30;
// A kill within this many ms of the killer's previous one continues a chain.
constexpr Uint32 MULTI_KILL_WINDOW_MS = 5000;
// The multi-kill line follows the kill (and its spree line) by this long.
constexpr Uint32 MULTI_KILL_DELAY_MS = 1500;
// Sprees of this many kills are announced, and so is their end.
constexpr int SPREE_ANNOUNCED = 3;
// Playback length of the victory and defeat animations, ms.
constexpr float VICTORY_ANIM_LENGTH = 2000.0f;
// Seconds between a victory and the match restart.
const char* const RESTART_DELAY = "8";

// A chat phrase that is appended to a player's coloured name, paired with the sound played
// alongside it.
struct sAnnouncement
{
    const char* Phrase;
    const char* Sound;
};

// Spree lines by length, from 3 to 9; longer sprees get SPREE_BEYOND.
const sAnnouncement SPREE_LINES[] = {
    {" is on a killing spree!", "spree/Killing_Spree.wav"},
    {" is dominating!", "spree/Dominating.wav"},
    {" has mega kill!", "spree/MegaKill.wav"},
    {" is unstoppable!", "spree/Unstoppable.wav"},
    {" is whicked sick!", "spree/WhickedSick.wav"},
    {" got monster kill!", "spree/monster_kill.wav"},
    {" is godlike!", "spree/GodLike.wav"},
};
// With seven spree lines this is 3 + 7 = 10: sprees of 3 to 9 index the table at Spree - 3 (0 to
// 6), and 10 or more get the open-ended line.
constexpr int SPREE_BEYOND = SPREE_ANNOUNCED + static_cast<int>(sizeof(SPREE_LINES) / sizeof(SPREE_LINES[0]));

// Multi-kill lines by chain length, from 2 to 4; longer chains get the
// monster line.
const sAnnouncement MULTI_KILL_LINES[] = {
    {" got a double kill!", "spree/Double_Kill.wav"},
    {" got a triple kill!", "spree/triple_kill.wav"},
    {" got an ultra kill!", "spree/UltraKill.wav"},
};
// With three lines this is 2 + 3 = 5: chains of 2 to 4 index the table at FastSpree - 2 (0 to 2),
// and 5 or more get the monster line.
constexpr int MULTI_KILL_MONSTER = 2 + static_cast<int>(sizeof(MULTI_KILL_LINES) / sizeof(MULTI_KILL_LINES[0]));

// The base mode's words to the winners and the losers.
const char* const BASE_VICTORY_PHRASE = " now holds every base on the map!";
const char* const BASE_WIN_LINE = "Every base flies your colours now.";
// Each losing client receives all of these lines, in this order.
const char* const BASE_LOSS_LINES[] = {
    "Every base you had belongs to the winners now.",
    "Your side is on its way to ruin.",
    "There is no chance left for you to survive.",
};

// Zeroes the jetpack acceleration if the character's accelerations include one under that name;
// otherwise it does nothing.
void StopJetpack(cChar& Char)
{
    if (Point2D* pJet = Char.GetAcc().GetAcc("jetpack"))
        pJet->x = pJet->y = 0.0f;
}

// Clears every held key and the left mouse button, so input held at that moment does not stay set.
void ReleaseControls(sClient& Client)
{
    for (bool& Key : Client.Keystate)
        Key = false;
    Client.Mousestate.LeftPressed = false;
}
}  // namespace

// Unsigned subtraction keeps the window across the clock's wrap: LastKill 4294967000 and Now 200
// give a difference of 496, which is inside the 5000 ms window.
bool cApp::InMultiKillWindow(Uint32 LastKill, Uint32 Now)
{
    // As a difference, so that the wrap of the millisecond clock does not
    // break a chain.
    return Now - LastKill <= MULTI_KILL_WINDOW_MS;
}

// Negative damage heals, because it goes through the subtraction branch and is then capped:
// CurrentHP 80, HP 100 and Damage -30 give 110, which is cut to 100.
void cApp::DealDmg(Uint32 Attacker, Uint32 Target, float Damage, long)
{
    cEntity* pTarget = m_EntityList.GetEntity(Target);
    if (!pTarget)
        return;
    // NaN fails every comparison, so without this check it would reach the subtraction and leave
    // CurrentHP as NaN.
    if (std::isnan(Damage))
    {
        g_Logger.LogLine("Damage that is not a number, dealt to entity ", Target, ", ignored\n");
        return;
    }
    cEntity* pAttacker = m_EntityList.GetEntity(Attacker);
    // Each cast yields null when the entity is of another type. A missing attacker (environment
    // damage, or one that is gone) also yields null here.
    cChar* pTargetChar = dynamic_cast<cChar*>(pTarget);
    cNPC* pTargetNPC = dynamic_cast<cNPC*>(pTarget);
    cBase* pTargetBase = dynamic_cast<cBase*>(pTarget);
    cChar* pAttackerChar = dynamic_cast<cChar*>(pAttacker);

    // Teamless characters count as one team.
    if (CurrentMode().Teamplay() && pAttackerChar && pTargetChar && pAttackerChar != pTargetChar &&
        pAttackerChar->GetTeam() == pTargetChar->GetTeam())
        Damage *= m_CVars.GetNumber("sv_friendlyfire");

    sHealth& Health = pTarget->GetHealth();
    // A target that is already dead, or has no maximum health, takes nothing, so it cannot be
    // killed or scored twice.
    if (Health.CurrentHP <= 0.0f || Health.HP <= 0.0f)
        return;

    if (pAttackerChar)
    {
        // The hit sound goes only to the attacking player.
        if (pTargetChar && Damage > 0.0f)
            PlaySound("hit_indication.wav", pAttackerChar->GetIndex(), nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
        const cTeam* pTeam = pAttackerChar->GetTeam();
        // A base owned by the attacker's team takes no damage. Neutral bases (-1) never match,
        // because the team index must be 0 or more.
        if (pTargetBase && pTeam && pTeam->GetIndex() >= 0 && pTargetBase->GetTeam() == pTeam->GetIndex())
            return;
    }

    // Damage equal to the remaining health also kills: CurrentHP 20 and Damage 20 take this
    // branch.
    if (Damage >= Health.CurrentHP)
    {
        Health.CurrentHP = 0.0f;
        Health.HPReg = 0.0f;
        if (pTargetChar)
        {
            // The character dies first, and only then does the mode score the kill.
            KillChar(pTargetChar, pAttacker);
            CurrentMode().Frag(pAttacker, pTarget);
        }
        else if (pTargetNPC)
        {
            const ZOLTC::sScriptFunction& Death = pTargetNPC->GetDeathScript();
            if (Death.Callable())
            {
                // The death script receives the target's and the attacker's identifiers. It may
                // remove either of them, which is why both are looked up again afterwards.
                m_ScriptList.CallScript(Death, true, static_cast<Sint32>(Target), true, static_cast<Sint32>(Attacker));
                // The script may have removed either entity: what is gone
                // is neither scored nor removed again.
                pAttacker = m_EntityList.GetEntity(Attacker);
                if (m_EntityList.GetEntity(Target) != pTarget)
                    pTarget = nullptr;
            }
            CurrentMode().Frag(pAttacker, pTarget);
            // Within the manager's pass the removal is deferred (the list
            // keeps the storage until the pass ends).
            if (pTarget && m_EntityList.GetEntity(Target) == pTarget)
                m_NPCManager.RemoveNPC(m_NPCManager.GetNPCIt(pTargetNPC));
            // Returns before the health flag is set, since the NPC may have been removed by now.
            return;
        }
        else
            CurrentMode().Frag(pAttacker, pTarget);
    }
    else
    {
        Health.CurrentHP -= Damage;
        // Bases lose health without the pain sound.
        if (Damage > 0.0f && !pTargetBase)
        {
            const sPosition& P = pTarget->GetPosition();
            PlaySound("ouch.wav", -1, P.pLevel, P.x, P.y, COMBAT_VOLUME);
        }
    }

    // This cap is what bounds healing from negative damage.
    if (Health.CurrentHP > Health.HP)
        Health.CurrentHP = Health.HP;
    // Marks the health as changed so it is sent to clients.
    pTarget->UpdateFlags |= ENTITY_HEALTH;
}

// A null pAttacker means the environment killed the character, and pAttacker == pChar means a
// suicide.
void cApp::KillChar(cChar* pChar, cEntity* pAttacker)
{
    if (!pChar)
        return;
    cChar* pKiller = dynamic_cast<cChar*>(pAttacker);
    const cNPC* pNPC = dynamic_cast<const cNPC*>(pAttacker);
    // The name and index are read before anything about the character changes.
    const std::string TargetName = pChar->GetColouredName(-1);
    const Sint16 Victim = pChar->GetIndex();

    sHealth& Health = pChar->GetHealth();
    Health.CurrentHP = 0.0f;
    Health.HPReg = 0.0f;
    // Puts the corpse into its dying animation, stops its motion, lowers its box and hides it from
    // the minimap, then flags every changed part.
    pChar->GetAnimation().SetAnim(CHAR_ANIM_DYING, nullptr);
    pChar->GetAnimation().SetTime(DYING_LENGTH, 0.0f);
    sPosition& P = pChar->GetPosition();
    P.x_acc = P.y_acc = 0.0f;
    P.rot = P.rot_vel = 0.0f;
    PlaySound("explosion.wav", -1, P.pLevel, P.x, P.y, COMBAT_VOLUME);
    pChar->GetBinding().y = DEAD_BOX_Y;
    pChar->GetBinding().h = DEAD_BOX_H;
    pChar->GetMiniMapDisplay().Type = MINIMAP_NONE;
    pChar->UpdateFlags |= ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_BOUNDS | ENTITY_MINIMAP;

    // Every character lives in a player slot; its index names it.
    if (Victim < 0 || Victim >= MAX_PLAYER_SLOTS)
        return;
    sClient& Client = Slot(Victim);
    ReleaseControls(Client);
    StopJetpack(*pChar);

    pChar->SetDeaths(pChar->GetDeaths() + 1);
    UpdateStats(*pChar, Victim, -1);

    std::string KillerName, Message;
    if (!pAttacker)
        Message = TargetName + " got slain by the environment, lol.";
    else if (pAttacker == pChar)
    {
        KillerName = TargetName;
        Message = TargetName + " just slain him-/herself, roflcopter!";
        PlaySound("roflcopter.wav", -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
    }
    else
    {
        KillerName = pKiller ? pKiller->GetColouredName(-1) : pNPC ? pNPC->GetName() : "Something";
        // Two teamless characters both have a null team, so in teamplay the kill also counts as a
        // team kill.
        const bool TeamKill = CurrentMode().Teamplay() && pKiller && pKiller->GetTeam() == pChar->GetTeam();
        Message = TeamKill ? KillerName + " teamkilled his/her mate " + TargetName
                           : KillerName + " just made " + TargetName + "'s time.";
    }
    SendChat(Message, -1, CHAT_BOARD);

    // Only a character in a valid player slot who killed someone else counts toward first blood
    // and sprees. NPC kills and suicides do not.
    if (pKiller && pKiller != pChar && pKiller->GetIndex() >= 0 && pKiller->GetIndex() < MAX_PLAYER_SLOTS)
    {
        if (!m_FirstBlood)
        {
            const std::string Line = pKiller->GetColouredName(-1) + " drew the first blood!";
            PlaySound("spree/firstblood.wav", -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
            SendChat(Line, -1, CHAT_BOARD);
            m_FirstBlood = true;
        }
        sClient& Killer = Slot(pKiller->GetIndex());
        const Uint32 Now = GetTime();
        // A kill outside the window restarts the chain: kills at 1000, 3000 and 9000 ms give
        // FastSpree 1, 2, then 1.
        if (!InMultiKillWindow(Killer.SpreeTimer, Now))
            Killer.FastSpree = 0;
        Killer.SpreeTimer = Now;
        ++Killer.FastSpree;
        ++Killer.Spree;
        // The message carries the killer's entity identifier, so RunAnnouncements can tell whether
        // the slot has changed hands by then.
        sSpreeMsg Msg;
        Msg.Who = pKiller->GetIndex();
        Msg.FastSpree = Killer.FastSpree;
        Msg.Spree = Killer.Spree;
        Msg.KillerID = m_EntityList.GetID(pKiller);
        Msg.Time = Now;
        ShowSpreeing(Msg);
    }

    // Any attacker, a suicide included, ends the victim's spree; environment deaths leave it
    // running. A spree of 4 is announced as ended, while a spree of 2 is only reset.
    if (pAttacker)
    {
        if (Client.Spree >= SPREE_ANNOUNCED)
            SendChat(KillerName + " just enden " + TargetName + "'s spree on " + std::to_string(Client.Spree) +
                         " kills",
                     -1, CHAT_BOARD);
        Client.Spree = 0;
    }

    g_Logger << TextColour::ExtractString(Message) << "\n";
}

// Spree 3 uses SPREE_LINES[0] and spree 9 uses [6]. From 10 on, the phrase carries the count and
// keeps the default sound. Only chains of two or more kills are queued.
void cApp::ShowSpreeing(const sSpreeMsg& Msg)
{
    if (Msg.Spree >= SPREE_ANNOUNCED)
    {
        std::string Phrase;
        const char* Sound = "spree/HolyShit.wav";
        if (Msg.Spree >= SPREE_BEYOND)
            Phrase = " is BEYOND GODLIKE (" + std::to_string(Msg.Spree) + ")! SOMEONE STOP HIM!";
        else
        {
            Phrase = SPREE_LINES[Msg.Spree - SPREE_ANNOUNCED].Phrase;
            Sound = SPREE_LINES[Msg.Spree - SPREE_ANNOUNCED].Sound;
        }
        const std::string Line = Slot(Msg.Who).Char.GetColouredName(-1) + Phrase;
        PlaySound(Sound, -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
        SendChat(Line, -1, CHAT_BOARD);
    }
    if (Msg.FastSpree > 1)
        m_SpreeMsgs.push_back(Msg);
}

// Messages younger than MULTI_KILL_DELAY_MS stay queued. Older ones are erased before they are
// checked, so a message whose killer is gone is dropped rather than retried.
void cApp::RunAnnouncements(Uint32 Now)
{
    for (auto It = m_SpreeMsgs.begin(); It != m_SpreeMsgs.end();)
    {
        if (Now - It->Time < MULTI_KILL_DELAY_MS)
        {
            ++It;
            continue;
        }
        const sSpreeMsg Msg = *It;
        It = m_SpreeMsgs.erase(It);
        // The killer may have left meanwhile, and someone else taken the
        // slot: a rejoined character gets a new identifier.
        if (Msg.Who < 0 || Msg.Who >= m_NumClients || !Slot(Msg.Who).Valid || !IsConnected(Msg.Who) ||
            m_EntityList.GetID(&Slot(Msg.Who).Char) != Msg.KillerID)
            continue;
        std::string Phrase;
        const char* Sound = "spree/monsterkill.wav";
        // FastSpree 3 selects MULTI_KILL_LINES[1]; a chain of 6 gets the monster line with "(6)".
        if (Msg.FastSpree >= MULTI_KILL_MONSTER)
            Phrase = " got a monster (" + std::to_string(Msg.FastSpree) + ") kill!";
        else
        {
            Phrase = MULTI_KILL_LINES[Msg.FastSpree - 2].Phrase;
            Sound = MULTI_KILL_LINES[Msg.FastSpree - 2].Sound;
        }
        const std::string Line = Slot(Msg.Who).Char.GetColouredName(-1) + Phrase;
        PlaySound(Sound, -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
        SendChat(Line, -1, CHAT_BOARD);
    }
}

// Uses the name of an existing team, or else a name built from the index with " Team" appended.
std::string cApp::TeamName(int Team) const
{
    auto It = m_Teams.GetTeam(Team);
    return It != m_Teams.end() ? It->GetName() : GetIndexName(Team) + " Team";
}

std::string cApp::TeamColouredName(int Team) const
{
    // A temporary cTeam is built only to colour the name.
    return cTeam(TeamName(Team), Team).GetColouredName();
}

void cApp::Victory(cChar& Char)
{
    // A teamless character passes a null team and index -1.
    WinMatch(&Char, Char.GetTeam(), Char.GetTeam() ? Char.GetTeam()->GetIndex() : -1);
}

// The team's first member stands for the team. An unknown or empty team wins with no character.
void cApp::TeamVictory(int Team)
{
    auto It = m_Teams.GetTeam(Team);
    if (It != m_Teams.end() && It->NumMembers() > 0)
        Victory(**It->begin());
    else
        WinMatch(nullptr, nullptr, Team);
}

// The winner's name comes from the team index when no character is given, from the team in
// teamplay, and otherwise from the character.
void cApp::WinMatch(cChar* pChar, const cTeam* pTeam, int TeamIndex)
{
    const bool Teamplay = CurrentMode().Teamplay();
    std::string Winner;
    if (!pChar)
        Winner = TeamName(TeamIndex);
    else if (Teamplay && pTeam)
        Winner = pTeam->GetName();
    else
        Winner = pChar->GetColouredName(-1);

    // The base mode is recognised by its address.
    if (&CurrentMode() == &g_GM_BASE)
    {
        PlaySound("base/winbase.ogg", -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
        SendChat(Winner + BASE_VICTORY_PHRASE, -1, CHAT_BOARD);
        // Per-player lines are sent only when a character won; players are split by comparing team
        // pointers.
        if (pChar)
            for (int i = 0; i < m_NumClients; ++i)
            {
                if (!Slot(i).Valid)
                    continue;
                if (Slot(i).Char.GetTeam() == pTeam)
                    SendChat(BASE_WIN_LINE, i, CHAT_BOARD);
                else
                    for (const char* Line : BASE_LOSS_LINES)
                        SendChat(Line, i, CHAT_BOARD);
            }
    }
    else
    {
        PlaySound("winfanfare.ogg", -1, nullptr, 0.0f, 0.0f, COMBAT_VOLUME);
        SendChat(Winner + " wins the match!", -1, CHAT_BOARD);
    }

    // Every client whose character is on a level is frozen. Dead characters keep their dying
    // animation.
    for (int i = 0; i < m_NumClients; ++i)
    {
        sClient& Client = Slot(i);
        cChar& Char = Client.Char;
        if (!Char.GetPosition().pLevel)
            continue;
        Client.KeysEnabled = false;
        ReleaseControls(Client);
        StopJetpack(Char);
        if (Char.IsDead())
            continue;
        // With no winning character, every living character plays the defeat animation.
        const bool Winning = pChar && (Teamplay ? Char.GetTeam() == pTeam : &Char == pChar);
        Char.GetAnimation().SetAnim(Winning ? "char_victory" : "char_defeat", nullptr);
        Char.GetAnimation().SetTime(VICTORY_ANIM_LENGTH, 0.0f);
        Char.UpdateFlags |= ENTITY_POSITION | ENTITY_ANIMATION;
    }

    // Silent, so the restart countdown is not logged as a configuration change.
    SetConf("sv_restart", RESTART_DELAY, true);
}
