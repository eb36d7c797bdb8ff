// The server's host functions, called by ZOLT scripts compiled by the real
// compiler and run in the server's own virtual machine, with the recording
// transport. Scripts print what they get; the tests compare the log.
#include <cmath>

#include "Base.h"
#include "Level.h"
#include "CommandQueue.h"
#include "Commands.h"
#include "Trigger.h"
#include "framework/Util.h"
#include "server_helpers.h"
#include "zoltc/Compiler.h"
#include "zoltc/ICode.h"

namespace
{
// Every host function of the server: script name, argument kinds (I int,
// F float, S text, A array) and result kind (i, f, v value, - none).
struct sHostFunc
{
    const char* Name;
    const char* Args;
    char Result;
};
// The order only sets the order of the prelude's declarations. The entry count and the argument
// letters are checked against the server's registrations in DeclarationsFollowTheRegistrations, so
// the table must change with the server.
const sHostFunc HOST_FUNCS[] = {
    {"AddFunc", "SI", 'i'},          {"SetConf", "SS", '-'},          {"GetConf", "S", 'f'},
    {"GetElapsed", "", 'f'},         {"AddResource", "IS", '-'},      {"SetLevelData", "SS", '-'},
    {"GetTileSolid", "SII", 'i'},    {"AddTrigger", "SSIIII", '-'},   {"AddWeapon", "ISSSII", '-'},
    {"EquipWeapon", "ISI", '-'},     {"GetMaxPly", "", 'i'},          {"PlayerInfo", "I", 'v'},
    {"GetPlayerEntity", "I", 'i'},   {"GetPlayerIndex", "I", 'i'},    {"GetProjEntity", "I", 'i'},
    {"GetPowerupEntity", "I", 'i'},  {"GetEntityTeam", "I", 'i'},     {"GetLivingEntities", "SFFF", 'v'},
    {"DistanceToEntity", "IFF", 'f'}, {"GetStun", "I", 'i'},          {"SetStun", "II", '-'},
    {"AddPowerup", "A", 'i'},        {"AddProj", "A", 'i'},           {"AddNPC", "SSA", 'i'},
    {"RemoveProj", "I", '-'},        {"GetEntData", "I", 'v'},        {"SetEntData", "IA", '-'},
    {"GetPos", "I", 'v'},            {"SetPos", "IA", '-'},           {"SetScale", "IFF", '-'},
    {"SetBounds", "IIIII", '-'},     {"SetHP", "II", '-'},            {"SetNPCFunc", "IIS", '-'},
    {"SetProjInfo", "ISSA", '-'},    {"GetCurrDmg", "", 'f'},         {"SetCurrDmg", "F", '-'},
    {"DealDmg", "IIFI", '-'},        {"Lazer", "AAIFA", '-'},         {"SetEntColour", "IIAIA", '-'},
    {"PlaySound", "SIAI", '-'},      {"CreateLabel", "SIIIIIII", '-'}, {"SetInvis", "II", '-'},
    {"GetInvis", "I", 'i'},
};

// The declarations every test script starts with, and small helpers that
// build arrays (ZOLT has no array literal).
std::string Prelude(const std::string& MainBody = "")
{
    // ArraySize is not in HOST_FUNCS, so it is declared by hand before the table's functions.
    std::string Text = "host ArraySize(arr);\n";
    for (const sHostFunc& F : HOST_FUNCS)
    {
        // Parameters are named by position, since only their number reaches the compiler:
        // AddTrigger's "SSIIII" becomes host AddTrigger(p0, p1, p2, p3, p4, p5);.
        Text += std::string("host ") + F.Name + "(";
        for (size_t i = 0; F.Args[i]; ++i)
            Text += (i ? ", p" : "p") + std::to_string(i);
        Text += ");\n";
    }
    // pos fills the 11 elements that SetPos, AddProj and AddNPC ask for, in GetPos's order: x and
    // y first, the level name at 6 and the animation name at 8. MainBody lets a start-up script
    // run code from _Main; scripts built for run() leave it empty.
    Text += "func arr2(a, b) { var r[2]; r[0] = a; r[1] = b; return r; }\n"
            "func arr3(a, b, c) { var r[3]; r[0] = a; r[1] = b; r[2] = c; return r; }\n"
            "func arr4(a, b, c, d) { var r[4]; r[0] = a; r[1] = b; r[2] = c; r[3] = d; return r; }\n"
            // An entity at rest at x, y in level lv, facing right, no animation.
            "func pos(x, y, lv) { var r[11]; r[0] = x; r[1] = y; r[2] = 0.0; r[3] = 0.0; r[4] = 0.0;\n"
            "  r[5] = 0.0; r[6] = lv; r[7] = 1; r[8] = \"\"; r[9] = 0.0; r[10] = 0.0; return r; }\n"
            "func _Main() {\n" +
            MainBody + "}\n";
    return Text;
}

// A level of 20-pixel tiles, 10 across and 2 down, solid from column 5 on.
const char* const BEAM_LEVEL = "1\nbeamtiles\n20 20 1 1\n1\nbeam\n10 2\n"
                               "0 0 0 0 0 1 1 1 1 1\n0 0 0 0 0 1 1 1 1 1\n"
                               "0 0 0 0 0 15 15 15 15 15\n0 0 0 0 0 15 15 15 15 15\n";

// Server fixture with the beam and arena levels, a player in slot 0, and helpers that compile and
// run a script and step frames.
class HostApi : public cServerFixture
{
protected:
    void SetUp() override
    {
        // The beam level must exist as a file before the server starts, so that tests can load it
        // by name later.
        m_Data.Write("maps/beam.txt", BEAM_LEVEL);
        // The server's own script logs "respawn" from its respawn hook, which
        // ChangesDuringAPassWaitForItsEnd expects after a map change.
        m_Data.Write("scripts/server.zss", "func _main() { }\nfunc respawn(player) { print \"respawn\\n\"; }\n");
        StartServer();
        // arena is the level the character stands in; the ASSERT stops SetUp, and so the test, if
        // the level is missing.
        m_pArena = App().Maps().GetLevel("arena");
        ASSERT_NE(m_pArena, nullptr);
        // Slot 0 becomes a connected, in-world, valid client whose character is registered as an
        // entity, so broadcasts include it and GetPlayerEntity(0) returns m_CharID.
        m_pNet->ConnectedPeers.insert(0);
        App().SetInWorld(0);
        Client().Valid = true;
        m_CharID = App().AddEntity(Char(), 0, -1, false, 0);
        // The character stands at 300, 400 in arena. Many positions below, such as the projectile
        // at 310, 410 or the trigger box at 250, 350, are chosen to touch this point.
        Char().GetPosition() = sPosition(300, 400, m_pArena);
        // Flags and recorded messages are reset last so each test sees only what its own calls
        // change and send.
        Char().UpdateFlags = 0;
        m_pNet->Sent.clear();
    }

    sClient& Client() { return App().Slot(0); }
    cChar& Char() { return Client().Char; }
    cEntityList& Entities() { return *App().GetEntityList(); }
    cProjectileManager& Projectiles() { return App().Projectiles(); }

    // Loads the prelude, Extra and a function run() whose body is Body as
    // the script "t" (replacing an earlier one) and calls run(). Returns
    // what was logged meanwhile.
    std::string RunRaw(const std::string& Body, const std::string& Extra = "")
    {
        ZOLTC::cScriptList& Scripts = App().Scripts();
        // An earlier script under the key "t" is erased first so each call starts from the new
        // text alone.
        auto It = Scripts.GetScript("t");
        if (It != Scripts.end())
            Scripts.erase(It);
        // The file holds the prelude, then Extra (the hooks and globals a test needs), then run()
        // wrapping Body.
        m_Data.Write("scripts/t.zss", Prelude() + Extra + "func run()\n{\n" + Body + "}\n");
        // The log is cleared before loading so a failed compile shows only its own messages in the
        // failure text. It is cleared again after ReloadScriptFunctions so the result holds only
        // what run() printed.
        m_Log.Clear();
        EXPECT_TRUE(Scripts.AddScript("t.zss")) << m_Log.Text();
        App().ReloadScriptFunctions();
        m_Log.Clear();
        // run is found under its qualified name "t:run", the same form the tests pass to the
        // server for hooks.
        Scripts.CallScript(Scripts.GetFunction("t:run"), false, 0, false, 0);
        return m_Log.Text();
    }
    // RunRaw without the empty lines and the instruction lines that
    // follow each warning.
    std::string Run(const std::string& Body, const std::string& Extra = "")
    {
        return Clean(RunRaw(Body, Extra));
    }
    static std::string Clean(const std::string& Log)
    {
        // Keeps each non-empty line that does not start with "Instruction #" (rfind at position 0
        // tests only the start) and ends it with a newline, so "W\n\nInstruction #3\nx" becomes
        // "W\nx\n".
        std::istringstream In(Log);
        std::string Line, Out;
        while (std::getline(In, Line))
            if (!Line.empty() && Line.rfind("Instruction #", 0) != 0)
                Out += Line + "\n";
        return Out;
    }
    // Runs one frame of Ms milliseconds; returns what was logged.
    std::string Frame(float Ms = 10)
    {
        // Only this frame's output is returned, cleaned in the same way as Run's.
        m_Log.Clear();
        App().Frame(Ms);
        return Clean(m_Log.Text());
    }

    cLevel* m_pArena = nullptr;
    Uint32 m_CharID = 0;
};

// Taking Sint64 lets Uint32 IDs and plain ints print through one overload.
std::string Str(Sint64 v) { return std::to_string(v); }

// The entity announcements and removals sent, in order, as
// "add <id> <flags> <to> <tcp|udp>" and "remove <id> <tcp|udp>".
std::vector<std::string> EntityMessages(const cFakeNet& Net)
{
    std::vector<std::string> Lines;
    for (const cFakeNet::sSent& Message : Net.Sent)
    {
        // Other headers are skipped, and the order among entity messages is kept.
        if (Message.Header != Msg_AddEntity && Message.Header != Msg_RemoveEntity)
            continue;
        cSerializer Data;
        Data.PutRaw(Message.Payload);
        cWireReader In(Data, 1000);
        Uint32 ID = 0;
        std::string Line;
        if (Message.Header == Msg_AddEntity)
        {
            Uint8 Type = 0;
            Sint32 Player = 0;
            bool StateFollows = false;
            sEntityState State;
            EXPECT_TRUE(GetAddEntity(In, ID, Type, Player, StateFollows));
            // The state is read only when GetAddEntity says one follows. Otherwise State keeps its
            // default and its Flags print as 0, as the RemoveProj check expects.
            if (StateFollows)
            {
                EXPECT_TRUE(GetEntityState(In, State));
            }
            Line = "add " + Str(ID) + " " + Str(State.Flags) + " " + Str(Message.To);
        }
        else
        {
            EXPECT_TRUE(GetRemoveEntity(In, ID));
            // A removal line carries no flags or recipient.
            Line = "remove " + Str(ID);
        }
        Lines.push_back(Line + (Message.UDP ? " udp" : " tcp"));
    }
    return Lines;
}
}  // namespace

// Each function is registered under its name with its argument kinds: an
// argument of another kind is converted with the virtual machine's warning
// that names the kind the registration asked for.
TEST_F(HostApi, EveryFunctionIsRegisteredWithItsArgumentKinds)
{
    // Counting the entries catches a function added to or dropped from the table even before the
    // registration check.
    ASSERT_EQ(sizeof(HOST_FUNCS) / sizeof(HOST_FUNCS[0]), 43u);
    for (const sHostFunc& F : HOST_FUNCS)
    {
        std::string Call = std::string(F.Name) + "(", Expected;
        std::string Upper = F.Name;
        // The machine names host functions in upper case in its warnings, for example ADDFUNC.
        ZOLT::strupr(Upper);
        for (size_t i = 0; F.Args[i]; ++i)
        {
            const char Kind = F.Args[i];
            // Each argument gets a value of the wrong kind: the number 1 for text or array
            // arguments and the text "x" for numbers. Every argument must therefore produce one
            // conversion warning.
            Call += std::string(i ? ", " : "") + (Kind == 'S' || Kind == 'A' ? "1" : "\"x\"");
            // Arguments are numbered from 1, so AddFunc with "SI" expects a non-string warning for
            // #1 and a non-int warning for #2.
            const char* Prefix = Kind == 'I'   ? "Passing non-int argument #"
                                 : Kind == 'F' ? "Passing non-float argument #"
                                 : Kind == 'S' ? "Passing non-string argument #"
                                               : "Passing non-null invalid array as argument #";
            Expected += std::string("ZOLT VM Warning: ") + Prefix + Str(static_cast<Sint64>(i + 1)) +
                        " in host function " + Upper + "\n";
        }
        const std::string Log = Run(Call + ");\n");
        // A call the machine cannot resolve logs "Unable to find".
        EXPECT_EQ(Log.find("Unable to find"), std::string::npos) << F.Name << "\n" << Log;
        std::string Passing;
        std::istringstream In(Log);
        for (std::string Line; std::getline(In, Line);)
            if (Line.find("Warning: Passing") != std::string::npos)
                Passing += Line + "\n";
        EXPECT_EQ(Passing, Expected) << F.Name;
    }
}

namespace
{
// The functions the server registers beyond the virtual machine's built-in
// ones: upper-case name and argument kinds, as letters of HOST_FUNCS.
std::map<std::string, std::string> ServerRegistrations(const ZOLT::cVirtualMachine& VM)
{
    // A default-built machine holds only the built-in host functions, so every name it also knows
    // is skipped.
    const ZOLT::cVirtualMachine BuiltIn;
    std::map<std::string, std::string> Out;
    for (const ZOLT::sHostAPINode& Node : VM.GetHostAPI())
    {
        if (BuiltIn.FindString(BuiltIn.GetHostAPI(), Node.Name.c_str()) != BuiltIn.GetHostAPI().end())
            continue;
        std::string& Kinds = Out[Node.Name];
        for (ZOLT::ARGUMENT_TYPE Kind : Node.ArgTypes)
            Kinds += Kind >= 0 && Kind < 4 ? "IFSA"[Kind] : '?';
    }
    return Out;
}
}  // namespace

// The bundled declarations, data/scripts/hostapi.inc, as the compiler reads
// them, and the table of this file both follow the server's registrations:
// a declaration with another number of arguments than the registration
// shifts every argument of the call silently.
TEST_F(HostApi, DeclarationsFollowTheRegistrations)
{
    const ZOLT::cVirtualMachine& VM = App().VM();
    const std::map<std::string, std::string> Server = ServerRegistrations(VM);
    // An empty map would let the every-function-declared check and the table check pass without
    // comparing anything.
    ASSERT_FALSE(Server.empty());

    ZOLTC::cCompiler Compiler;
    // The declarations are compiled straight from the source tree as their own unit. A compile
    // failure leaves Code null, and the log then holds the compiler's messages.
    const std::string Path = std::string(TV_SOURCE_DIR) + "/data/scripts/hostapi.inc";
    std::unique_ptr<ZOLTC::cICode> Code(Compiler.Compile(ZOLTC::cCompiler::LoadFromFile(Path.c_str())));
    ASSERT_TRUE(Code) << m_Log.Text();
    std::map<std::string, size_t> Declared;
    for (const ZOLTC::sFuncNode& F : Code->m_FuncTable)
        if (F.IsHostAPI)
        {
            std::string Name = F.Name;
            ZOLT::strupr(Name);
            Declared[Name] = static_cast<size_t>(F.ParamCount);
        }
    // Every declaration names a registered function (built-in or the
    // server's own) with its number of arguments...
    for (const auto& [Name, Count] : Declared)
    {
        // Built-in functions count too, since the lookup uses the full table of the server's
        // machine.
        auto It = VM.FindString(VM.GetHostAPI(), Name.c_str());
        ASSERT_NE(It, VM.GetHostAPI().end()) << Name << " is declared in hostapi.inc but not registered";
        EXPECT_EQ(Count, It->ArgTypes.size()) << "arguments of " << Name << " in hostapi.inc";
    }
    // ...and every function of the server's own is declared.
    for (const auto& [Name, Kinds] : Server)
        EXPECT_TRUE(Declared.count(Name)) << Name << " is registered but missing from hostapi.inc";

    // The table must equal the server's registrations letter for letter, so a changed argument
    // kind fails here as well as a changed count.
    std::map<std::string, std::string> Table;
    for (const sHostFunc& F : HOST_FUNCS)
    {
        std::string Name = F.Name;
        ZOLT::strupr(Name);
        Table[Name] = F.Args;
    }
    EXPECT_EQ(Table, Server) << "HOST_FUNCS of this file";
}

// AddFunc("f", 3) prints 1, GetStun(3) prints 0 and GetMaxPly prints 8. sv_gravity reads 200 at
// its default, and the damage stack is empty, so it reads 0. PlayerInfo(0) is a three-value array,
// and an empty GetLivingEntities result prints { }.
TEST_F(HostApi, ResultKinds)
{
    // Integers print bare, floats with six decimals, values as arrays.
    EXPECT_EQ(Run("print AddFunc(\"f\", 3) $ \" \" $ GetStun(3) $ \" \" $ GetMaxPly() $ \"\\n\";\n"
                  "print GetConf(\"sv_gravity\") $ \" \" $ GetCurrDmg() $ \"\\n\";\n"
                  "print PlayerInfo(0) $ \" \" $ GetLivingEntities(\"\", 0.0, 0.0, 0.0) $ \"\\n\";\n"),
              "1 0 8\n200.000000 0.000000\n{ 0, 0, 0 } { }\n");
}

TEST_F(HostApi, ConfigurationAndTime)
{
    // A 25 ms frame first gives GetElapsed a known value of 25.
    Frame(25);
    EXPECT_EQ(Run("SetConf(\"sv_gravity\", \"150\");\n"
                  "print GetConf(\"sv_gravity\") $ \" \" $ GetElapsed() $ \"\\n\";\n"
                  "SetConf(\"sv_nothing\", \"1\");\n"),
              "150.000000 25.000000\n")
        << "silent: no echo, no unknown-variable line";
}

TEST_F(HostApi, MapAndLevel)
{
    std::list<sResource>& Resources = App().Resources();
    const size_t Before = Resources.size();
    cMapManager& Maps = App().Maps();
    // GetTileSolid prints 0 for column 4, row 0 and 1 for column 5, row 1. It also prints 1 for
    // the cells outside the 10 by 2 grid at column -1 and at row 2, giving "0111".
    EXPECT_EQ(Run("AddResource(0, \"maps/beam.txt\");\n"
                  "AddResource(0, \"maps/beam.txt\");\n"
                  "AddResource(0, \"maps/default.txt\");\n"
                  "SetLevelData(\"beam\", \"sky.png\");\n"
                  "print GetTileSolid(\"beam\", 4, 0) $ GetTileSolid(\"beam\", 5, 1) $ GetTileSolid(\"beam\", -1, 0)"
                  " $ GetTileSolid(\"beam\", 0, 2) $ \"\\n\";\n"),
              "0111\n");
    // Exactly one entry is added, beam.txt, so neither its repeat nor the default map adds one.
    ASSERT_EQ(Resources.size(), Before + 1) << "no file listed twice";
    EXPECT_EQ(Resources.back().File, "maps/beam.txt");
    ASSERT_NE(Maps.GetLevel("beam"), nullptr) << "a level data resource is loaded at once";
    EXPECT_EQ(Maps.GetLevel("beam")->GetBGFile(), "sky.png");
    EXPECT_TRUE(m_pNet->Sent.empty()) << "the background reaches clients with the level list";

    const size_t Registered = Entities().size();
    // Of the four calls, the second and third match the first and add nothing. The fourth differs
    // from the first in both place and size, so there are two triggers.
    Run("AddTrigger(\"arena\", \"t:touched\", 10, 20, 30, 40);\n"
        "AddTrigger(\"arena\", \"t:other\", 500, 60, 30, 40);\n"  // same box size: equal
        "AddTrigger(\"arena\", \"t:touched\", 10, 20, 99, 99);\n"  // same function and place: equal
        "AddTrigger(\"arena\", \"t:touched\", 10, 21, 30, 41);\n",
        "func touched(player) { }\n");
    ASSERT_EQ(m_pArena->GetTriggers().size(), 2u);
    const cTrigger& First = m_pArena->GetTriggers().front();
    EXPECT_EQ(First.GetFunctionName(), "t:touched");
    EXPECT_NE(First.GetScriptFunction().pFunction, nullptr);
    EXPECT_EQ(First.GetPosition().x, 10.0f);
    EXPECT_EQ(First.GetPosition().y, 20.0f);
    EXPECT_EQ(First.GetPosition().pLevel, m_pArena);
    // The binding keeps a zero offset and takes the given 30 by 40 size.
    EXPECT_EQ(First.GetBinding(), (SDL_Rect{0, 0, 30, 40}));
    EXPECT_EQ(Entities().size(), Registered) << "script triggers are not registered";
    // Nor by the next map load, which keeps them.
    Set("sv_map", "default");
    ASSERT_FALSE(m_pArena->GetTriggers().empty());
    EXPECT_EQ(m_pArena->GetTriggers().front().GetFunctionName(), "t:touched");
    // Each remaining trigger is still unregistered after the reload.
    for (const cTrigger& Trigger : m_pArena->GetTriggers())
        EXPECT_EQ(Entities().GetID(const_cast<cTrigger*>(&Trigger)), ENTITY_ID_NONE);
}

TEST_F(HostApi, AddWeaponAddsOrRedefinesAndTellsEveryPlayer)
{
    cWeaponList& Weapons = App().Weapons();
    // Both calls use the name "gun", so the list ends with one weapon carrying the second call's
    // animation, cooldown and maximum; category 1 is WEAPON_SHOTGUN.
    Run("AddWeapon(1, \"gun\", \"t:fire\", \"gun_anim\", 250, 50);\n"
        "AddWeapon(2, \"gun\", \"t:fire\", \"gun_anim2\", 100, 60);\n",
        "func fire(player, aim) { return 0; }\n");
    ASSERT_EQ(Weapons.GetList().size(), 1u);
    const cWeapon& Gun = Weapons.GetList().front();
    EXPECT_EQ(Gun.GetType(), WEAPON_SHOTGUN);
    EXPECT_EQ(Gun.GetAnim(), "gun_anim2");
    EXPECT_EQ(Gun.GetCooldown(), 100u);
    EXPECT_EQ(Gun.GetMaxAmmo(), 60);
    EXPECT_NE(Gun.GetScript().pFunction, nullptr);
    // Each call sends its own announcement; the second, sent to -1 by TCP, decodes to the
    // redefined weapon.
    const auto Sent = m_pNet->Of(Msg_AddWeapon);
    ASSERT_EQ(Sent.size(), 2u);
    cSerializer Data;
    Data.PutRaw(Sent[1].Payload);
    cWireReader In(Data, 1000);
    // Got is a blank melee weapon that GetAddWeapon fills in.
    cWeapon Got(WEAPON_MELEE, "", "", "", 0, 0);
    ASSERT_TRUE(GetAddWeapon(In, Got));
    EXPECT_EQ(Got.GetName(), "gun");
    EXPECT_EQ(Got.GetMaxAmmo(), 60);
    EXPECT_EQ(Sent[1].To, -1);
    EXPECT_FALSE(Sent[1].UDP);
}

TEST_F(HostApi, EquipWeaponAmmunitionRules)
{
    struct sCase
    {
        const char* What;
        int Carried;  // rounds carried before, or -1 for not carried
        Sint16 Max;
        int Argument;
        int Expected;  // rounds after, or -1 for still not carried (and nothing sent)
    };
    // Worked cases: 5 carried with -10 gives 15, because the 10 is added. 45 with 10 stops at the
    // maximum of 50. 30000 with 10000 would be 40000 and is held at 32767, the largest Sint16.
    const sCase Cases[] = {
        {"carried: a negative argument adds too", 5, 50, -10, 15},
        {"carried: capped at the maximum", 45, 50, 10, 50},
        {"carried: no cap without a maximum", 5, 0, 500, 505},
        {"not carried, negative: nothing", -1, 50, -10, -1},
        {"not carried: lowered to the maximum", -1, 50, 500, 50},
        {"not carried: maximum 0 is no limit", -1, 0, 500, 500},
        {"not carried: negative maximum is no limit", -1, -1, 500, 500},
        {"not carried: zero rounds", -1, 50, 0, 0},
        {"the 16-bit count saturates", 30000, 0, 10000, 32767},
    };
    cWeaponList& Weapons = App().Weapons();
    for (const sCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // Each case starts from one pistol-category weapon and an empty pistol category, so
        // earlier cases leave nothing behind.
        Weapons.GetList().clear();
        Weapons.AddWeapon(cWeapon(WEAPON_PISTOL, "gun", "", "", 0, C.Max));
        cInventory::Category& Pistols = Char().GetInventory().GetInventory()[WEAPON_PISTOL];
        Pistols.clear();
        if (C.Carried >= 0)
            Pistols.push_back(sWeaponInstance(0, static_cast<Sint16>(C.Carried), Weapons.GetWeapon("gun")));
        m_pNet->Sent.clear();
        // EquipWeapon prints nothing in any of the cases.
        EXPECT_EQ(Run("EquipWeapon(0, \"gun\", " + Str(C.Argument) + ");\n"), "");
        const auto Sent = m_pNet->Of(Msg_Equip);
        if (C.Expected < 0)
        {
            EXPECT_TRUE(Pistols.empty());
            EXPECT_TRUE(Sent.empty());
            continue;
        }
        ASSERT_EQ(Pistols.size(), 1u);
        EXPECT_EQ(Pistols[0].Ammo, C.Expected);
        // A successful change sends one Msg_Equip to -1 by TCP, carrying player 0, the weapon's
        // name and the new count.
        ASSERT_EQ(Sent.size(), 1u);
        cSerializer Data;
        Data.PutRaw(Sent[0].Payload);
        cWireReader In(Data, 1000);
        Sint16 Player = -9, Ammo = -9;
        std::string Name;
        ASSERT_TRUE(GetEquip(In, Player, Name, Ammo));
        EXPECT_EQ(Player, 0);
        EXPECT_EQ(Name, "gun");
        EXPECT_EQ(Ammo, C.Expected);
        EXPECT_EQ(Sent[0].To, -1);
        EXPECT_FALSE(Sent[0].UDP);
    }
}

TEST_F(HostApi, Players)
{
    // The health values come out truncated to integers, 42.7 as 42 and -3.5 as -3, inside
    // PlayerInfo's three-element arrays.
    Char().GetHealth() = sHealth(100.0f, 42.7f);
    App().Slot(7).Char.GetHealth() = sHealth(9.9f, -3.5f);
    // A projectile entity gives GetPlayerIndex an existing entity that is not a character; it
    // reads -1, like the unknown 999.
    const Uint32 ProjID = Projectiles().AddProjectile(0);
    const Uint32 ProjEntity = App().AddEntity(*Projectiles().GetProjByID(ProjID), 0, -1, true, 0);
    // Players -1 and 8 are out of range and print 0. Slot 1 has no entity, so its GetPlayerEntity
    // is -1. The invisibility reads 0, then 1 after SetInvis(0, 5), then 0 again.
    EXPECT_EQ(Run("print PlayerInfo(0) $ \" \" $ PlayerInfo(7) $ \" \" $ PlayerInfo(-1) $ \" \" $ PlayerInfo(8)"
                  " $ \"\\n\";\n"
                  "print GetPlayerEntity(0) $ \" \" $ GetPlayerEntity(1) $ \"\\n\";\n"
                  "print GetPlayerIndex(" + Str(m_CharID) + ") $ \" \" $ GetPlayerIndex(" + Str(ProjEntity) +
                  ") $ \" \" $ GetPlayerIndex(999) $ \"\\n\";\n"
                  "print GetInvis(0);\n SetInvis(0, 5);\n print GetInvis(0);\n"
                  "SetInvis(0, 0);\n print GetInvis(0) $ \"\\n\";\n"),
              "{ 0, 100, 42 } { 0, 9, -3 } 0 0\n" + Str(m_CharID) + " -1\n0 -1 -1\n010\n");
}

TEST_F(HostApi, EntityQueries)
{
    // The character's box is 50 x 64 centred on its position; a projectile
    // and a power-up own identifiers of their own.
    Char().SetSize(50, 64);
    Char().GetHealth() = sHealth(10, 10);
    cTeamManager& Teams = App().Teams();
    // Two teams exist but no one has joined one yet, so the character and the NPC both read -1 at
    // first.
    Teams.SetNumTeams(2);
    cNPC& NPC = App().NPCs().AddNPC(cNPC("bob"));
    NPC.GetPosition() = sPosition(300, 400, m_pArena);
    NPC.GetHealth() = sHealth(5, 5);
    const Uint32 NPCID = App().AddEntity(NPC, 0, -1, false, 0);
    // Loading the beam level gives GetLivingEntities a known level with nobody in it.
    App().Maps().Load("maps/beam.txt");
    const Uint32 Proj = Projectiles().AddProjectile(0);
    const Uint32 ProjEntity = App().AddEntity(*Projectiles().GetProjByID(Proj), 0, -1, true, 0);
    const std::string Char = Str(m_CharID);
    // A 50 by 64 box centred on 300, 400 has edges 25 and 32 from the centre. So 400, 400 is 100 -
    // 25 = 75 away, 300, 437 is 37 - 32 = 5 away, and 310, 410 is inside, at 0.
    std::string Expected = Str(ProjEntity) + " -1\n" + "{ " + Char + ", " + Str(NPCID) + " } { } { " + Char +
                           ", " + Str(NPCID) + " }\n" + "75.000000 5.000000 0.000000\n" + "-1 -1\n";
    // In arena a radius of -1 returns the character and the NPC, and the empty beam level returns
    // none. The unknown level name, at the character's spot with radius 10, returns both.
    EXPECT_EQ(Run("print GetProjEntity(" + Str(Proj) + ") $ \" \" $ GetProjEntity(55) $ \"\\n\";\n"
                  "print GetLivingEntities(\"arena\", 0.0, 0.0, -1.0) $ \" \" $ GetLivingEntities(\"beam\", 0.0,"
                  " 0.0, 0.0) $ \" \" $ GetLivingEntities(\"nowhere\", 300.0, 400.0, 10.0) $ \"\\n\";\n"
                  "print DistanceToEntity(" + Char + ", 400.0, 400.0) $ \" \" $ DistanceToEntity(" + Char +
                  ", 300.0, 437.0) $ \" \" $ DistanceToEntity(" + Char + ", 310.0, 410.0) $ \"\\n\";\n"
                  "print GetEntityTeam(" + Char + ") $ \" \" $ GetEntityTeam(" + Str(NPCID) + ") $ \"\\n\";\n"),
              Expected);
    // Joining team 1 makes the character's team read 1; a base reads -1 until SetTeam gives it a
    // team.
    Teams.GetTeam(1)->AddChar(this->Char());
    cBase Neutral, Owned;
    Owned.SetTeam(1);
    const std::string NeutralID = Str(App().AddEntity(Neutral, 0, -1, false, 0));
    const std::string OwnedID = Str(App().AddEntity(Owned, 0, -1, false, 0));
    EXPECT_EQ(Run("print GetEntityTeam(" + Char + ") $ \" \" $ GetEntityTeam(" + NeutralID + ") $ \" \" $"
                  " GetEntityTeam(" + OwnedID + ") $ \"\\n\";\n"),
              "1 -1 1\n");
    // The bases are locals, so they are removed from the entity list before the test returns and
    // they are destroyed.
    Entities().RemoveEntity(&Neutral);
    Entities().RemoveEntity(&Owned);
}

TEST_F(HostApi, PositionRoundTrip)
{
    const std::string ID = Str(m_CharID);
    // SetTime(3000, 250) shows in GetPos as 250 at element 9 and 3000 at element 10; element 11 is
    // the rotation, 0.5.
    Char().GetAnimation().SetAnim("char_idle", nullptr);
    Char().GetAnimation().SetTime(3000, 250);
    Char().GetPosition().rot = 0.5f;
    // The write changes x, element 2, the facing at 7, the animation name, the rotation and
    // element 12, and each one reads back as written.
    EXPECT_EQ(Run("var p = GetPos(" + ID + ");\n"
                  "print p $ \"\\n\";\n"
                  "p[0] = 123.0; p[2] = 10.0; p[7] = 0; p[8] = \"char_walk\"; p[11] = 1.5; p[12] = 2.0;\n"
                  "SetPos(" + ID + ", p);\n"
                  "print GetPos(" + ID + ") $ \"\\n\";\n"),
              "{ 300.000000, 400.000000, 0.000000, 0.000000, 0.000000, 0.000000, arena, 1, char_idle, "
              "250.000000, 3000.000000, 0.500000, 0.000000 }\n"
              "{ 123.000000, 400.000000, 10.000000, 0.000000, 0.000000, 0.000000, arena, 0, char_walk, "
              "250.000000, 3000.000000, 1.500000, 2.000000 }\n");
    // Both flags are set because the array carries both the position and the animation.
    EXPECT_EQ(Char().UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);

    // Twelve elements: the rotation is not read. An entity without a level
    // shows "" as its level, and a position array may take one away.
    Char().UpdateFlags = 0;
    // The 3.0 written at element 11 is not applied, so q[11] still reads the 1.5 set above, while
    // y takes the new 7.
    EXPECT_EQ(Run("var p = GetPos(" + ID + ");\n"
                  "resize p, 12; p[11] = 3.0; p[1] = 7.0;\n"
                  "SetPos(" + ID + ", p);\n"
                  "var q = GetPos(" + ID + ");\n"
                  "print q[1] $ \" \" $ q[11] $ \"\\n\";\n"
                  "var n = AddNPC(\"bob\", \"\", 0);\n"
                  "q = GetPos(n);\n"
                  "print \"[\" $ q[6] $ \"]\\n\";\n"
                  "SetPos(" + ID + ", pos(1.0, 2.0, \"\"));\n"
                  "q = GetPos(" + ID + ");\n"
                  "print \"[\" $ q[6] $ \"]\\n\";\n"),
              "7.000000 1.500000\n[]\n[]\n");
    // An empty level name in the array takes the character out of its level.
    EXPECT_EQ(Char().GetPosition().pLevel, nullptr);
    EXPECT_EQ(Char().UpdateFlags & ENTITY_POSITION, ENTITY_POSITION);
}

TEST_F(HostApi, EntityChangesMarkWhatTheyChange)
{
    const std::string ID = Str(m_CharID);
    // Each setter marks only its own flag; the flags are reset between the calls to show that.
    Run("SetScale(" + ID + ", 2.0, 0.5);\n");
    EXPECT_EQ(Char().GetScale().x, 2.0f);
    EXPECT_EQ(Char().GetScale().y, 0.5f);
    EXPECT_EQ(Char().UpdateFlags, ENTITY_SCALE);

    Char().UpdateFlags = 0;
    // The call on the unknown entity 999 leaves the character as the first call set it.
    Run("SetBounds(" + ID + ", -5, -6, 70, 80);\n SetBounds(999, 1, 1, 1, 1);\n");
    EXPECT_EQ(Char().GetBinding(), (SDL_Rect{-5, -6, 70, 80}));
    EXPECT_EQ(Char().UpdateFlags, ENTITY_BOUNDS);

    Char().UpdateFlags = 0;
    // SetHP sets both the maximum and the current health.
    Run("SetHP(" + ID + ", 77);\n SetHP(999, 1);\n");
    EXPECT_EQ(Char().GetHealth().HP, 77.0f);
    EXPECT_EQ(Char().GetHealth().CurrentHP, 77.0f);
    EXPECT_EQ(Char().UpdateFlags, ENTITY_HEALTH);

    Char().UpdateFlags = 0;
    const Uint32 Before = GetTime();
    // Times are relative to now: Time1 is 100 ms ahead and Time2 600 ms ahead, 500 apart. Each
    // channel keeps the low byte of its number, so 256 becomes 0 and -1 becomes 255.
    Run("SetEntColour(" + ID + ", 100, arr4(1, 2, 3, 4), 600, arr4(255, 256, -1, 0.0));\n");
    const sColourStruct& Colour = Char().GetColour();
    EXPECT_EQ((std::vector<int>{Colour.Red1, Colour.Green1, Colour.Blue1, Colour.Alpha1}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<int>{Colour.Red2, Colour.Green2, Colour.Blue2, Colour.Alpha2}),
              (std::vector<int>{255, 0, 255, 0}))
        << "the low byte of each number";
    // Time1 is bracketed by the clock before and after the run, each plus the 100 ms delay.
    EXPECT_GE(Colour.Time1, Before + 100);
    EXPECT_LE(Colour.Time1, GetTime() + 100);
    EXPECT_EQ(Colour.Time2 - Colour.Time1, 500u);
    EXPECT_EQ(Char().UpdateFlags, ENTITY_COLOUR);

    // An entity without data and the unknown 999 both read 0. After SetEntData, changing the copy
    // d leaves the stored 2 in place.
    EXPECT_EQ(Run("print GetEntData(" + ID + ") $ \" \" $ GetEntData(999) $ \"\\n\";\n"
                  "SetEntData(" + ID + ", arr2(\"a\", 2));\n"
                  "var d = GetEntData(" + ID + ");\n"
                  "d[1] = 3;\n"
                  "print d $ \" \" $ GetEntData(" + ID + ") $ \"\\n\";\n"),
              "0 0\n{ a, 3 } { a, 2 }\n")
        << "copies both ways";
}

TEST_F(HostApi, CurrentDamageStack)
{
    EXPECT_EQ(Run("SetCurrDmg(5.0);\n print GetCurrDmg() $ \"\\n\";\n"), "0.000000\n")
        << "the empty stack reads 0 and is not pushed";
    EXPECT_TRUE(App().CurrDmg().empty());
    // A value pushed from outside gives a top that SetCurrDmg replaces: 12, then 5.
    App().CurrDmg().push(12.0f);
    EXPECT_EQ(Run("print GetCurrDmg() $ \" \";\n SetCurrDmg(5.0);\n print GetCurrDmg() $ \"\\n\";\n"),
              "12.000000 5.000000\n");
}

TEST_F(HostApi, AddPowerupReadsAsManyElementsAsItHas)
{
    struct sCase
    {
        int Elements;
        Sint32 Flags;
        SDL_Rect Box;
    };
    // Element 6, when present, holds the flags. Elements 7 and 8, needed together, give a box
    // centred on the position, so 20 by 8 becomes -10, -4, 20, 8.
    const sCase Cases[] = {
        {6, 0, {0, 0, 0, 0}},
        {7, 1, {0, 0, 0, 0}},
        {8, 1, {0, 0, 0, 0}},
        {9, 1, {-10, -4, 20, 8}},
    };
    cPowerupList& Powerups = App().Powerups();
    // Five elements are too few: the call returns -1 and adds nothing.
    EXPECT_EQ(Run("var d[5]; d[0] = \"t:take\"; d[4] = \"arena\";\n print AddPowerup(d) $ \"\\n\";\n"), "-1\n");
    EXPECT_TRUE(Powerups.GetList().empty());
    for (const sCase& C : Cases)
    {
        SCOPED_TRACE(C.Elements);
        // The list is emptied between cases so each run adds the only power-up.
        Powerups.Free();
        const std::string Log = Run("var d[" + Str(C.Elements) + "];\n"
                                    "d[0] = \"t:take\"; d[1] = 500.0; d[2] = 40.0; d[3] = 50.0; d[4] = \"arena\";\n"
                                    "d[5] = \"medkit\";\n"
                                    "if (ArraySize(d) > 6) d[6] = 1;\n"
                                    "if (ArraySize(d) > 8) { d[7] = 20; d[8] = 8; }\n"
                                    "print AddPowerup(d) $ \"\\n\";\n",
                                    "func take(player, id) { return 0; }\n");
        ASSERT_EQ(Powerups.GetList().size(), 1u);
        const cPowerUp& Powerup = Powerups.GetList().front();
        // The printed result is the new power-up's own ID.
        EXPECT_EQ(Log, Str(Powerup.GetID()) + "\n");
        EXPECT_EQ(Powerup.GetScriptName(), "t:take");
        EXPECT_EQ(Powerup.GetRespawnTime(), 500.0f);
        EXPECT_EQ(Powerup.GetFlags(), C.Flags);
        EXPECT_EQ(Powerup.GetPosition().x, 40.0f);
        EXPECT_EQ(Powerup.GetPosition().y, 50.0f);
        EXPECT_EQ(Powerup.GetPosition().pLevel, m_pArena);
        EXPECT_EQ(Powerup.GetAnimation().GetName(), "medkit");
        EXPECT_EQ(Powerup.GetBinding(), C.Box);
    }
}

TEST_F(HostApi, SetProjInfoBoxes)
{
    struct sCase
    {
        const char* Box;
        SDL_Rect Expected;
    };
    // 0 means no box. Two numbers give a box centred on the projectile, so 10 by 6 becomes -5, -3,
    // 10, 6. A third number is ignored, and four are taken as they stand.
    const sCase Cases[] = {
        {"0", {0, 0, 0, 0}},
        {"arr2(10, 6)", {-5, -3, 10, 6}},
        {"arr3(10, 6, 99)", {-5, -3, 10, 6}},
        {"arr4(1, 2, 3, 4)", {1, 2, 3, 4}},
    };
    for (const sCase& C : Cases)
    {
        SCOPED_TRACE(C.Box);
        // Each case starts with no projectiles, so the one added is the one inspected.
        Projectiles().Free();
        EXPECT_EQ(Run("var p = AddProj(0);\n SetProjInfo(p, \"t:fly\", \"t:hit\", " + std::string(C.Box) + ");\n",
                      "func fly(id) { return 0; }\nfunc hit(id, other) { return 0; }\n"),
                  "");
        ASSERT_EQ(Projectiles().GetProjectiles().size(), 1u);
        cProjectile& Proj = Projectiles().GetProjectiles().front();
        EXPECT_EQ(Proj.GetBinding(), C.Expected);
        // Every form of box, the empty one included, marks the bounds for sending.
        EXPECT_EQ(Proj.UpdateFlags & ENTITY_BOUNDS, ENTITY_BOUNDS);
        EXPECT_EQ(Proj.GetUpdateScriptName(), "t:fly");
        EXPECT_EQ(Proj.GetImpactScriptName(), "t:hit");
        EXPECT_NE(Proj.GetImpactScript().pFunction, nullptr);
    }
}

TEST_F(HostApi, PlaySoundVolumesAndPlaces)
{
    struct sCase
    {
        const char* Call;
        int To;
        int Volume;
        const char* Level;  // null: no place
        float x, y;
    };
    // Volumes as sent: 300 as 44 and 256 as 0, their low byte, while 0 and -5 both become 128. A
    // place array names a level and x, y; an unknown level still sends the sound, with no level.
    const sCase Cases[] = {
        {"PlaySound(\"a.wav\", -1, 0, 300)", -1, 44, nullptr, 0, 0},
        {"PlaySound(\"a.wav\", -1, 0, 0)", -1, 128, nullptr, 0, 0},
        {"PlaySound(\"a.wav\", 0, 0, 256)", 0, 0, nullptr, 0, 0},
        {"PlaySound(\"a.wav\", 0, 0, -5)", 0, 128, nullptr, 0, 0},
        {"PlaySound(\"a.wav\", -1, arr3(\"arena\", 10.0, 20.0), 77)", -1, 77, "arena", 10, 20},
        {"PlaySound(\"a.wav\", -1, arr3(\"nowhere\", 10.0, 20.0), 77)", -1, 77, nullptr, 10, 20},
    };
    for (const sCase& C : Cases)
    {
        SCOPED_TRACE(C.Call);
        m_pNet->Sent.clear();
        EXPECT_EQ(Run(std::string(C.Call) + ";\n"), "");
        const auto Sent = m_pNet->Of(Msg_PlaySnd);
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_EQ(Sent[0].To, C.To);
        // Every case sends by UDP, whatever the recipient.
        EXPECT_TRUE(Sent[0].UDP);
        cSerializer Data;
        Data.PutRaw(Sent[0].Payload);
        cWireReader In(Data, 1000);
        sPlaySound Sound;
        ASSERT_TRUE(GetPlaySnd(In, Sound));
        EXPECT_EQ(Sound.SoundFile, "a.wav");
        EXPECT_EQ(Sound.Volume, C.Volume);
        // Coordinates are compared only where a level was found.
        EXPECT_EQ(Sound.pLevel, C.Level ? m_pArena : nullptr);
        if (C.Level)
        {
            EXPECT_EQ(Sound.x, C.x);
            EXPECT_EQ(Sound.y, C.y);
        }
    }
}

TEST_F(HostApi, LazerTracesToTheWallAndLeavesFadingSegments)
{
    App().Maps().Load("maps/beam.txt");
    cLevel* pBeam = App().Maps().GetLevel("beam");
    ASSERT_NE(pBeam, nullptr);
    // Characters on the beam's line: in its path, behind the wall, the
    // attacker itself, and one in another level.
    cNPCManager& NPCs = App().NPCs();
    // Each target is a 10 by 10 NPC at y 10 with 20 health, registered as an entity.
    auto Place = [&](float x, cLevel* pLevel) {
        cNPC& NPC = NPCs.AddNPC(cNPC("target"));
        NPC.GetPosition() = sPosition(x, 10, pLevel);
        NPC.SetSize(10, 10);
        NPC.GetHealth() = sHealth(20, 20);
        App().AddEntity(NPC, 0, -1, false, 0);
        return &NPC;
    };
    // The beam starts at x 0 and walls begin at column 5, x 100, so 50 lies in its path and 150
    // behind the wall. The attacker at 30 is in the path too but takes no damage.
    cNPC* pInPath = Place(50, pBeam);
    cNPC* pBehindWall = Place(150, pBeam);
    cNPC* pAttacker = Place(30, pBeam);
    cNPC* pElsewhere = Place(50, m_pArena);
    const std::string Attacker = Str(Entities().GetID(pAttacker));
    m_pNet->Sent.clear();
    const Uint32 Before = GetTime();
    // Each step moves 4 px, and 4 steps make a 16 px segment shown for 500 ms. The target in the
    // path loses the 3.0 damage, going from 20 to 17.
    EXPECT_EQ(Run("var s[7]; s[0] = 0.0; s[1] = 10.0; s[6] = \"beam\";\n"
                  "Lazer(s, arr2(4.0, 0.0), " + Attacker + ", 3.0, arr3(\"lazer\", 4, 500));\n"),
              "");
    EXPECT_EQ(pInPath->GetHealth().CurrentHP, 17.0f);
    EXPECT_EQ(pBehindWall->GetHealth().CurrentHP, 20.0f) << "walls stop the beam";
    EXPECT_EQ(pAttacker->GetHealth().CurrentHP, 20.0f);
    EXPECT_EQ(pElsewhere->GetHealth().CurrentHP, 20.0f);
    const std::vector<std::string> Messages = EntityMessages(*m_pNet);
    ASSERT_EQ(Messages.size(), 6u);
    for (const std::string& Message : Messages)
        EXPECT_EQ(Message.substr(Message.size() - 10), " 69 -1 udp") << "position, animation and colour";
    const Uint32 After = GetTime();
    std::vector<float> Centres;
    for (cProjectile& Segment : Projectiles().GetProjectiles())
    {
        Centres.push_back(Segment.GetPosition().x);
        EXPECT_EQ(Segment.GetPosition().y, 10.0f);
        EXPECT_EQ(Segment.GetPosition().pLevel, pBeam);
        EXPECT_EQ(Segment.GetPosition().rot, 0.0f);
        EXPECT_EQ(Segment.GetAnimation().GetName(), "lazer");
        // Each segment's time is now plus the 500 ms given, and its alpha fades from 255 to 0 over
        // those 500 ms.
        EXPECT_GE(Segment.GetTime(), Before + 500);
        EXPECT_LE(Segment.GetTime(), After + 500);
        const sColourStruct& Colour = Segment.GetColour();
        EXPECT_EQ(Colour.Time2 - Colour.Time1, 500u);
        EXPECT_EQ(Colour.Alpha1, 255);
        EXPECT_EQ(Colour.Alpha2, 0);
        EXPECT_EQ(Colour.Red1, 255) << "the other bytes keep their default";
        EXPECT_NE(Entities().GetID(&Segment), ENTITY_ID_NONE) << "registered";
        EXPECT_EQ(Segment.GetUpdateScript().pFunction, nullptr);
    }
    // Steps from 0 reach 96 before the wall at 100, 25 steps in all. The six full groups of four
    // give segments from 0 to 96 centred at 8, 24, ..., 88, and the one step left over adds none.
    EXPECT_EQ(Centres, (std::vector<float>{8, 24, 40, 56, 72, 88}));

    // A diagonal step gives the segments the step's angle.
    Projectiles().Free();
    Run("var s[7]; s[0] = 0.0; s[1] = 0.0; s[6] = \"beam\";\n"
        "Lazer(s, arr2(3.0, 4.0), 0, 10.0, arr3(\"lazer\", 1, 500));\n");
    ASSERT_FALSE(Projectiles().GetProjectiles().empty());
    // A step of 3, 4 gives the segments atan2(4, 3) as their rotation.
    EXPECT_NEAR(Projectiles().GetProjectiles().front().GetPosition().rot, std::atan2(4.0, 3.0), 1e-5);

    // A step too small to move the point ends too, within the step bound.
    Projectiles().Free();
    Run("var s[7]; s[0] = 0.0; s[1] = 10.0; s[6] = \"beam\";\n"
        "Lazer(s, arr2(0.0000001, 0.0), 0, 0.0, arr3(\"lazer\", 1000000, 500));\n");
    EXPECT_LE(Projectiles().GetProjectiles().size(), 2u);

    // Just left of the first column is still its column: the beam goes on.
    Projectiles().Free();
    Run("var s[7]; s[0] = -5.0; s[1] = 10.0; s[6] = \"beam\";\n"
        "Lazer(s, arr2(4.0, 0.0), 0, 0.0, arr3(\"lazer\", 4, 500));\n");
    // From -5 the steps fall at -5, -1, ..., 99, 27 in all, which again make six full groups of
    // four.
    EXPECT_EQ(Projectiles().GetProjectiles().size(), 6u) << "27 steps";

    // Starting in a wall: no steps, no segments.
    Projectiles().Free();
    // x 110 lies in column 5, which is a wall.
    EXPECT_EQ(Run("var s[7]; s[0] = 110.0; s[1] = 10.0; s[6] = \"beam\";\n"
                  "Lazer(s, arr2(-4.0, 0.0), 0, 10.0, arr3(\"lazer\", 1, 500));\n"),
              "");
    EXPECT_TRUE(Projectiles().GetProjectiles().empty());
}

// The warnings of the functions and the convention for what is left open:
// a bad value gives a warning that names the function and the value, and
// a neutral result; the script goes on (each row ends with a print).
TEST_F(HostApi, WarningsAndNeutralResults)
{
    struct sCase
    {
        const char* Call;
        const char* Output;
    };
    const sCase Cases[] = {
        // The texts of the functions themselves.
        {"SetLevelData(\"nowhere\", \"x.png\")",
         "ZOLT VM Warning: In SetLevelData; invalid map name \"nowhere\", that level doesn't exsist!\n"},
        {"print GetTileSolid(\"nowhere\", 0, 0)",
         "ZOLT VM Warning: In GetTileSolid; invalid map name \"nowhere\", that level doesn't exsist!\n0"},
        {"AddTrigger(\"nowhere\", \"t:f\", 0, 0, 1, 1)",
         "ZOLT VM Warning: In AddTrigger; invalid map name \"nowhere\", that level doesn't exsist!\n"},
        {"print GetPos(999)", "ZOLT VM Warning: In GetPos; invalid entity ID 999\n0"},
        {"SetPos(999, pos(0.0, 0.0, \"arena\"))", "ZOLT VM Warning: In SetPos; invalid entity ID 999\n"},
        {"SetScale(-1, 1.0, 1.0)", "ZOLT VM Warning: In SetScale; invalid entity ID -1\n"},
        {"SetEntData(999, arr2(1, 2))", "ZOLT VM Warning: Couldn't set entity data; invalid entity\n"},
        {"SetProjInfo(77, \"\", \"\", 0)", "ZOLT VM Warning: SetProjInfo was called with an invalid projectile ID of 77\n"},
        {"var s[7]; s[6] = \"nowhere\"; Lazer(s, arr2(1.0, 0.0), 0, 1.0, arr3(\"l\", 1, 1))",
         "ZOLT VM Warning: Invalid level name in host API function Lazer()\n"},
        // Unknown variables, players, entities, weapons and projectiles.
        {"print GetConf(\"sv_nothing\")", "ZOLT VM Warning: In GetConf; unknown variable \"sv_nothing\"\n0"},
        {"EquipWeapon(8, \"gun\", 1)", "ZOLT VM Warning: In EquipWeapon; invalid player index 8\n"},
        {"EquipWeapon(-1, \"gun\", 1)", "ZOLT VM Warning: In EquipWeapon; invalid player index -1\n"},
        {"EquipWeapon(0, \"nothing\", 1)", "ZOLT VM Warning: In EquipWeapon; unknown weapon \"nothing\"\n"},
        {"AddWeapon(5, \"w\", \"\", \"\", 0, 0)", "ZOLT VM Warning: In AddWeapon; invalid weapon category 5\n"},
        {"print GetPlayerEntity(8)", "ZOLT VM Warning: In GetPlayerEntity; invalid player index 8\n-1"},
        {"SetInvis(-1, 1)", "ZOLT VM Warning: In SetInvis; invalid player index -1\n"},
        {"print GetInvis(8)", "ZOLT VM Warning: In GetInvis; invalid player index 8\n0"},
        {"PlaySound(\"a.wav\", 8, 0, 0)", "ZOLT VM Warning: In PlaySound; invalid player index 8\n"},
        {"PlaySound(\"a.wav\", -2, 0, 0)", "ZOLT VM Warning: In PlaySound; invalid player index -2\n"},
        {"print DistanceToEntity(999, 0.0, 0.0)", "ZOLT VM Warning: In DistanceToEntity; invalid entity ID 999\n-1"},
        {"SetEntColour(999, 0, arr4(1, 1, 1, 1), 0, arr4(1, 1, 1, 1))",
         "ZOLT VM Warning: In SetEntColour; invalid entity ID 999\n"},
        {"RemoveProj(77)", "ZOLT VM Warning: In RemoveProj; invalid projectile ID 77\n"},
        // Arrays shorter than their description, and counts of 0.
        {"SetEntColour(1, 0, arr3(1, 1, 1), 0, arr4(1, 1, 1, 1))",
         "ZOLT VM Warning: In SetEntColour; colour arrays of 3 and 4 elements, 4 needed\n"},
        {"var p[5]; SetPos(1, p)", "ZOLT VM Warning: In SetPos; position array of 5 elements, 11 needed\n"},
        {"var p[10]; print AddProj(p)", "ZOLT VM Warning: In AddProj; position array of 10 elements, 11 needed\n-1"},
        {"var p[1]; print AddNPC(\"n\", \"\", p)", "ZOLT VM Warning: In AddNPC; position array of 1 elements, 11 needed\n-1"},
        {"PlaySound(\"a.wav\", -1, arr2(\"arena\", 1.0), 0)",
         "ZOLT VM Warning: In PlaySound; place array of 2 elements, 3 needed\n"},
        {"var s[6]; Lazer(s, arr2(1.0, 0.0), 0, 1.0, arr3(\"l\", 1, 1))",
         "ZOLT VM Warning: In Lazer; start array of 6 elements, 7 needed\n"},
        {"var s[7]; s[6] = \"arena\"; Lazer(s, 0, 0, 1.0, arr3(\"l\", 1, 1))",
         "ZOLT VM Warning: In Lazer; step array of 0 elements, 2 needed\n"},
        {"var s[7]; s[6] = \"arena\"; Lazer(s, arr2(1.0, 0.0), 0, 1.0, arr2(\"l\", 1))",
         "ZOLT VM Warning: In Lazer; look array of 2 elements, 3 needed\n"},
        {"var s[7]; s[6] = \"arena\"; Lazer(s, arr2(0.0, 0), 0, 1.0, arr3(\"l\", 1, 1))",
         "ZOLT VM Warning: In Lazer; invalid step 0.000000, 0\n"},
        {"var s[7]; s[6] = \"arena\"; Lazer(s, arr2(1.0, 0.0), 0, 1.0, arr3(\"l\", 0, 1))",
         "ZOLT VM Warning: In Lazer; invalid steps per segment 0\n"},
    };
    // The character has health so that any damage from a row would show in the final check.
    Char().GetHealth() = sHealth(10, 10);
    const size_t Registered = Entities().size();
    for (const sCase& C : Cases)
    {
        SCOPED_TRACE(C.Call);
        // The appended print begins with a line break. After a printed result it ends that line;
        // after a warning it makes an empty line that Clean drops. So a newline is added to the
        // expected text only where it lacks one.
        std::string Expected = C.Output;
        if (Expected.back() != '\n')
            Expected += "\n";
        EXPECT_EQ(Run(std::string(C.Call) + ";\nprint \"\\ngo on\\n\";\n"), Expected + "go on\n");
    }
    // Nothing was created, changed or sent.
    EXPECT_EQ(Entities().size(), Registered);
    EXPECT_TRUE(Projectiles().GetProjectiles().empty());
    EXPECT_TRUE(App().NPCs().GetList().empty());
    EXPECT_TRUE(Char().GetInventory().GetInventory()[WEAPON_PISTOL].empty());
    EXPECT_TRUE(App().Weapons().GetList().empty());
    EXPECT_EQ(Char().GetHealth().CurrentHP, 10.0f);
    EXPECT_FALSE(Client().Invis);
    EXPECT_TRUE(m_pNet->Sent.empty());
}

// A text that ends in a line break leaves an empty line before the
// instruction line; the others do not.
TEST_F(HostApi, WarningLayout)
{
    // RunRaw keeps the empty lines and instruction lines that Run drops, so the layout itself can
    // be compared.
    const std::string Log = RunRaw("GetPos(999);\n SetEntData(999, 0);\n");
    EXPECT_NE(Log.find("ZOLT VM Warning: In GetPos; invalid entity ID 999\n\nInstruction #"), std::string::npos)
        << Log;
    EXPECT_NE(Log.find("ZOLT VM Warning: Couldn't set entity data; invalid entity\nInstruction #"),
              std::string::npos)
        << Log;
}

namespace
{
// Scripts of the world objects: each says what it was called with.
const char* const OBJECT_SCRIPTS =
    "func fly(id) { print \"fly \" $ id $ \"\\n\"; return 0; }\n"
    "func hit(id, other) { print \"hit \" $ id $ \" \" $ other $ \"\\n\"; return -1; }\n"
    "func npc_init(id) {\n"
    "  print \"init \" $ id $ \"\\n\";\n"
    "  SetNPCFunc(id, 0, \"t:npc_update\"); SetNPCFunc(id, 2, \"t:npc_die\"); SetNPCFunc(id, 3, \"t:fly\");\n"
    "}\n"
    "func npc_update(id) { print \"npc \" $ id $ \"\\n\"; return 0; }\n"
    "func npc_die(id, by) { }\n"
    "func take(player, id) { print \"take \" $ player $ \" \" $ id $ \"\\n\"; return 0; }\n";
}  // namespace

// The projectile at 310, 410 lies inside the character's 50 by 64 box at 300, 400, and the
// power-up at 300, 400 sits on it, so both touch the character without moving.
TEST_F(HostApi, ProjectilesNPCsAndPowerupsLiveThroughTheFrame)
{
    Char().GetHealth() = sHealth(10, 10);
    Char().SetSize(50, 64);
    // npc_init runs inside AddNPC, so "init" is printed before the line of results.
    // GetProjEntity(p) > 0 prints 1, and the unspawned power-up's entity prints -1.
    const std::string Created = Run("var p = AddProj(pos(310.0, 410.0, \"arena\"));\n"
                                    "SetProjInfo(p, \"t:fly\", \"t:hit\", arr2(10, 10));\n"
                                    "var n = AddNPC(\"bob\", \"t:npc_init\", pos(100.0, 100.0, \"arena\"));\n"
                                    "var d[9]; d[0] = \"t:take\"; d[1] = 500.0; d[2] = 300.0; d[3] = 400.0;\n"
                                    "d[4] = \"arena\"; d[5] = \"medkit\"; d[6] = 0; d[7] = 20; d[8] = 20;\n"
                                    "var u = AddPowerup(d);\n"
                                    "print p $ \" \" $ (GetProjEntity(p) > 0) $ \" \" $ n $ \" \" $ u $ \" \" $"
                                    " GetPowerupEntity(u) $ \"\\n\";\n",
                                    OBJECT_SCRIPTS);
    // The created objects are fetched from their managers to get the IDs that the printed line
    // must contain.
    ASSERT_EQ(Projectiles().GetProjectiles().size(), 1u);
    cProjectile& Proj = Projectiles().GetProjectiles().front();
    const Uint32 ProjEntity = Entities().GetID(&Proj);
    ASSERT_EQ(App().NPCs().GetList().size(), 1u);
    cNPC& NPC = App().NPCs().GetList().front();
    const Uint32 NPCID = Entities().GetID(&NPC);
    ASSERT_EQ(App().Powerups().GetList().size(), 1u);
    const Uint32 PowerupID = App().Powerups().GetList().front().GetID();
    EXPECT_EQ(Created, "init " + Str(NPCID) + "\n" + Str(Proj.GetID()) + " 1 " + Str(NPCID) + " " +
                           Str(PowerupID) + " -1\n")
        << "the power-up is not spawned yet";
    EXPECT_EQ(NPC.GetName(), "bob");
    EXPECT_EQ(NPC.GetUpdateScriptName(), "t:npc_update");
    EXPECT_EQ(NPC.GetDeathScriptName(), "t:npc_die");
    EXPECT_EQ(NPC.GetImpactScriptName(), "") << "a function number other than 0 to 2 is ignored";
    EXPECT_EQ(NPC.GetPosition().x, 100.0f);
    // Projectiles go out by UDP, characters by TCP, each with what its
    // position array changed; the power-up waits for its spawn.
    EXPECT_EQ(EntityMessages(*m_pNet), (std::vector<std::string>{"add " + Str(ProjEntity) + " 1 -1 udp",
                                                                 "add " + Str(NPCID) + " 1 -1 tcp"}));
    m_pNet->Sent.clear();

    // The projectile touches the character and removes itself; the
    // power-up spawns, and is taken in the next frame.
    EXPECT_EQ(Frame(), "fly " + Str(Proj.GetID()) + "\nhit 0 " + Str(m_CharID) + "\nnpc " + Str(NPCID) + "\n");
    EXPECT_TRUE(Projectiles().GetProjectiles().empty());
    EXPECT_EQ(Entities().GetEntity(ProjEntity), nullptr);
    const std::string PowerupEntity = Str(Entities().GetID(&App().Powerups().GetList().front()));
    // The take hook gets player 0 and the power-up's ID; once taken, the power-up's entity goes
    // away.
    EXPECT_EQ(Frame(), "take 0 " + Str(PowerupID) + "\nnpc " + Str(NPCID) + "\n");
    EXPECT_EQ(Run("print GetProjEntity(0) $ \" \" $ GetPowerupEntity(" + Str(PowerupID) + ") $ \"\\n\";\n"),
              "-1 -1\n");

    // The projectile's removal and the power-up's spawn and removal all go by TCP, while the
    // projectile's addition went by UDP.
    std::vector<std::string> Messages = EntityMessages(*m_pNet);
    EXPECT_EQ(Messages, (std::vector<std::string>{"remove " + Str(ProjEntity) + " tcp",
                                                  "add " + PowerupEntity + " 5 -1 tcp",
                                                  "remove " + PowerupEntity + " tcp"}));

    // RemoveProj of a living projectile.
    m_pNet->Sent.clear();
    // A projectile made without a position array is announced with flags 0 and, once removed, has
    // no entity.
    EXPECT_EQ(Run("var p = AddProj(0);\n print p $ \" \";\n RemoveProj(p);\n print GetProjEntity(p) $ \"\\n\";\n"),
              "0 -1\n");
    EXPECT_TRUE(Projectiles().GetProjectiles().empty());
    Messages = EntityMessages(*m_pNet);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].substr(0, 4), "add ");
    EXPECT_EQ(Messages[0].substr(Messages[0].size() - 9), " 0 -1 udp") << "no array: no state";
    EXPECT_EQ(Messages[1].substr(0, 7), "remove ");
}

// Scripts that run inside a manager's pass may remove and create objects
// and ask for a new map: the pass skips what was removed, leaves what was
// added to the next pass, and the restart comes after the updates.
TEST_F(HostApi, ChangesDuringAPassWaitForItsEnd)
{
    EXPECT_EQ(Run("SetProjInfo(AddProj(0), \"t:first\", \"\", 0);\n"
                  "g_other = AddProj(0);\n"
                  "SetProjInfo(g_other, \"t:second\", \"\", 0);\n",
                  "var g_other;\n"
                  "func first(id) {\n"
                  "  print \"first \" $ id $ \"\\n\";\n"
                  "  if (g_other >= 0) { RemoveProj(g_other); g_other = -1;\n"
                  "    SetProjInfo(AddProj(0), \"t:third\", \"\", 0);\n"
                  "    print \"map\\n\"; SetConf(\"sv_map\", \"default\"); print \"asked\\n\"; }\n"
                  "  return 0;\n"
                  "}\n"
                  "func second(id) { print \"second \" $ id $ \"\\n\"; return 0; }\n"
                  "func third(id) { print \"third \" $ id $ \"\\n\"; return 0; }\n"),
              "");
    // first runs with ID 0 and removes the second before its turn, so "second" never prints. It
    // leaves third for a later pass and asks for the map, and the respawn hook prints only after
    // first has returned.
    EXPECT_EQ(Frame(), "first 0\nmap\nasked\nrespawn\n");
    EXPECT_EQ(CVars().GetText("sv_map"), "default");
}

// Start-up scripts run before the transport exists: they change the game
// and send nothing.
TEST_F(HostApi, StartupScriptsSendNothing)
{
    // The server is restarted so that conf.zss, listed after server.zss, runs its _Main during
    // start-up.
    StopServer();
    m_Data.Write("scripts/conf.zss", Prelude("AddWeapon(1, \"gun\", \"\", \"\", 0, 0);\n"
                                             "EquipWeapon(0, \"gun\", 5);\n"
                                             "AddProj(pos(1.0, 2.0, \"\"));\n"
                                             "PlaySound(\"a.wav\", -1, 0, 0);\n"));
    m_Data.Write("serverscriptlist.txt", "server.zss\nconf.zss\n");
    StartServer();
    ASSERT_EQ(App().Weapons().GetList().size(), 1u);
    // The equip reached slot 0's inventory even though nothing was sent.
    EXPECT_EQ(App().Slot(0).Char.GetInventory().GetInventory()[WEAPON_PISTOL].size(), 1u);
    EXPECT_EQ(Projectiles().GetProjectiles().size(), 1u);
    EXPECT_TRUE(m_pNet->Sent.empty());
}

// Script hooks that change what the server is walking through at that very
// moment (a character's step and its weapon, a level's triggers, a
// manager's pass, a respawn, a script loaded from the console): every hook
// meets every changing call once, and afterwards the server still answers
// its console and the player still receives the state of its character.
namespace
{
enum HOOK
{
    HOOK_FIRE,
    HOOK_TRIGGER,
    HOOK_PROJ_UPDATE,
    HOOK_PROJ_IMPACT,
    HOOK_NPC_UPDATE,
    HOOK_NPC_IMPACT,
    HOOK_POWERUP,
    HOOK_RESPAWN,
    HOOK_CONSOLE
};
struct sHookCase
{
    HOOK Hook;
    const char* Name;
    const char* Params;  // the hook's parameters
    const char* SetUp;   // script lines that set the hook up
};
// Positions are picked to fire each hook. The 100 by 100 trigger box at 250, 350 holds the
// character at 300, 400, the impact objects sit on the character, and the update objects stand
// away at 600, 400. Respawn and ConsoleScript need no lines, as Prepare sets them up.
const sHookCase HOOK_CASES[] = {
    {HOOK_FIRE, "Fire", "player, aim", "EquipWeapon(0, \"gun\", 10);\n"},
    {HOOK_TRIGGER, "Trigger", "player", "AddTrigger(\"arena\", \"t:hook\", 250, 350, 100, 100);\n"},
    {HOOK_PROJ_UPDATE, "ProjectileUpdate", "id",
     "SetProjInfo(AddProj(pos(600.0, 400.0, \"arena\")), \"t:hook\", \"\", arr2(4, 4));\n"},
    {HOOK_PROJ_IMPACT, "ProjectileImpact", "id, other",
     "SetProjInfo(AddProj(pos(300.0, 400.0, \"arena\")), \"\", \"t:hook\", arr2(10, 10));\n"},
    {HOOK_NPC_UPDATE, "NPCUpdate", "id", "SetNPCFunc(AddNPC(\"bob\", \"\", pos(600.0, 400.0, \"arena\")), 0, \"t:hook\");\n"},
    {HOOK_NPC_IMPACT, "NPCImpact", "id, other",
     "var n = AddNPC(\"bob\", \"\", pos(300.0, 400.0, \"arena\"));\n"
     "SetBounds(n, -5, -5, 10, 10);\nSetNPCFunc(n, 1, \"t:hook\");\n"},
    {HOOK_POWERUP, "PowerUp", "player, id", "AddPowerup(powerup());\n"},
    {HOOK_RESPAWN, "Respawn", "player", ""},
    {HOOK_CONSOLE, "ConsoleScript", "", ""},
};
struct sChangeCase
{
    const char* Name;
    const char* Body;      // the body of change()
    const char* ModeFirst; // the mode set from the console before, or null
};
// RemoveProj asks for IDs 0 and 1 whether or not they exist. FewerPlayers lowers sv_maxplayers to
// 1 while slot 1 holds a player, and only MoreTeams sets a mode first.
const sChangeCase CHANGE_CASES[] = {
    {"EquipWeapon", "EquipWeapon(0, \"gun2\", 5); EquipWeapon(0, \"gun3\", 5); EquipWeapon(0, \"gun4\", 5);", nullptr},
    {"AddProj", "AddProj(pos(300.0, 400.0, \"arena\"));", nullptr},
    {"RemoveProj", "RemoveProj(0); RemoveProj(1);", nullptr},
    {"Lazer", "var s[7]; s[0] = 200.0; s[1] = 400.0; s[6] = \"arena\";\n"
              "Lazer(s, arr2(4.0, 0.0), -1, 1000.0, arr3(\"l\", 4, 100));", nullptr},
    {"AddNPC", "AddNPC(\"x\", \"\", pos(300.0, 400.0, \"arena\"));", nullptr},
    {"DealDmg", "DealDmg(-1, GetPlayerEntity(0), 1000.0, 0);", nullptr},
    {"AddTrigger", "AddTrigger(\"arena\", \"t:hook\", 250, 350, 77, 77);", nullptr},
    {"SetPosIntoAnotherLevel", "SetPos(GetPlayerEntity(0), pos(50.0, 10.0, \"beam\"));", nullptr},
    {"NewMap", "SetConf(\"sv_map\", \"default\");", nullptr},
    {"FewerPlayers", "SetConf(\"sv_maxplayers\", \"1\");", nullptr},
    {"MoreTeams", "SetConf(\"sv_numteams\", \"3\");", "tdm"},
    {"NewMode", "SetConf(\"sv_mode\", \"tdm\");", nullptr},
};

// What every script of the table holds besides the prelude: the change,
// made once, and the hook that makes it.
std::string HookScript(const sHookCase& Hook, const sChangeCase& Change)
{
    // g_done makes change() run once however often the hook fires, and "changed" is printed before
    // the change so the log shows that the hook ran.
    return std::string("var g_done;\n"
                       "func powerup() { var r[9]; r[0] = \"t:hook\"; r[1] = 1000.0; r[2] = 300.0;\n"
                       "  r[3] = 400.0; r[4] = \"arena\"; r[5] = \"p\"; r[6] = 0; r[7] = 20; r[8] = 20; return r; }\n"
                       "func change() {\n") +
           Change.Body + "\n}\n" + "func hook(" + Hook.Params + ") {\n" +
           "  if (g_done == 0) { g_done = 1; print \"changed\\n\"; change(); }\n  return 0;\n}\n";
}

// Runs once for each hook case; the test loops over every change case inside it.
class ScriptHookChanges : public HostApi, public ::testing::WithParamInterface<sHookCase>
{
protected:
    // A second player in slot 1 (whom fewer slots turn away), a second
    // level, and the weapons: the first fires the hook.
    void Prepare(const sHookCase& Hook, const sChangeCase& Change)
    {
        // Slot 1 is set up as slot 0 is in SetUp: connected, in the world, valid and registered.
        m_pNet->ConnectedPeers.insert(1);
        App().SetInWorld(1);
        App().Slot(1).Valid = true;
        App().AddEntity(App().Slot(1).Char, 0, -1, false, 0);
        // The beam level gives SetPosIntoAnotherLevel a second level to move into.
        App().Maps().Load("maps/beam.txt");
        Char().SetSize(50, 64);
        if (Change.ModeFirst)
            Set("sv_mode", Change.ModeFirst);
        const std::string Script = HookScript(Hook, Change);
        // gun fires t:hook, and gun2 to gun4 exist for the EquipWeapon change; SetHP gives the
        // character 100 health.
        Run(std::string("AddWeapon(1, \"gun\", \"t:hook\", \"\", 0, 50);\n"
                        "AddWeapon(1, \"gun2\", \"\", \"\", 0, 50);\nAddWeapon(1, \"gun3\", \"\", \"\", 0, 50);\n"
                        "AddWeapon(1, \"gun4\", \"\", \"\", 0, 50);\n"
                        "SetHP(GetPlayerEntity(0), 100);\n") +
                Hook.SetUp,
            Script);
        if (Hook.Hook == HOOK_FIRE)
        {
            // Selecting the category-1 weapon and holding the left button makes the next frame
            // fire it.
            Char().GetInventory().SetSelected(sSelectedWeapon(static_cast<WEAPON_TYPE>(1), 0));
            Client().Mousestate.LeftPressed = true;
        }
        else if (Hook.Hook == HOOK_RESPAWN)
        {
            // The server script is rewritten with the hook and a respawn that calls it; Respawn(0)
            // then runs it at once, before any frame.
            m_Data.Write("scripts/server.zss", Prelude() + Script + "func respawn(player) { hook(player); }\n");
            ReloadScript("server", "server.zss");
            App().Respawn(0);
        }
        else if (Hook.Hook == HOOK_CONSOLE)
        {
            // Its _Main calls the hook, which must come first.
            std::string Text = Prelude();
            // Everything from the prelude's _Main onward is cut, so the script's own _Main follows
            // the hook's definition.
            Text.erase(Text.rfind("func _Main()"));
            m_Data.Write("scripts/c.zss", Text + Script + "func _Main() { hook(); }\n");
            sLoadScript Entry;
            Entry.Name = "c.zss";
            Entry.Action = sLoadScript::ACTION_LOAD;
            // The load is queued here rather than done directly.
            App().LoadScript().push_back(Entry);
        }
    }
    void ReloadScript(const char* Key, const char* File)
    {
        ZOLTC::cScriptList& Scripts = App().Scripts();
        auto It = Scripts.GetScript(Key);
        if (It != Scripts.end())
            Scripts.erase(It);
        ASSERT_TRUE(Scripts.AddScript(File));
        App().ReloadScriptFunctions();
    }
    // The console's answer to "players".
    std::string Players()
    {
        // The command is queued and answered during the next frame, whose cleaned log is returned.
        std::unique_ptr<sCommand> pCommand(GetInput("players"));
        g_CommandList.Push(*pCommand);
        return Frame();
    }
    // Whether a state update of the player's character went out.
    bool StateSent()
    {
        m_pNet->Sent.clear();
        // Marking the health makes a state due, so a frame that still sends states must send the
        // character's.
        Char().UpdateFlags |= ENTITY_HEALTH;
        Frame();
        const Uint32 ID = Entities().GetID(&Char());
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_Entity))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 1000);
            Uint32 Got = 0;
            sEntityState State;
            // Only a state for the character's entity sent to a negative recipient counts.
            if (GetEntity(In, Got, State) && Got == ID && Message.To < 0)
                return true;
        }
        return false;
    }
};
}  // namespace

TEST_P(ScriptHookChanges, TheServerLivesAndPlaysOn)
{
    const sHookCase& Hook = GetParam();
    bool First = true;
    for (const sChangeCase& Change : CHANGE_CASES)
    {
        SCOPED_TRACE(std::string(Hook.Name) + " x " + Change.Name);
        // Each change after the first gets a fresh server through StopServer and SetUp, since the
        // previous change may have altered maps, slots or the mode.
        if (!First)
        {
            StopServer();
            SetUp();
        }
        First = false;
        Prepare(Hook, Change);
        std::string Log = m_Log.Text();  // a respawn's hook runs here
        // Four frames give every hook time to fire, and their output is added to the log.
        for (int i = 0; i < 4; ++i)
            Log += Frame();
        EXPECT_NE(Log.find("changed\n"), std::string::npos) << "the hook never ran:\n" << Log;
        // Player 0 is still listed by the console after the change.
        EXPECT_NE(Players().find("Players connected:\n#0: "), std::string::npos);
        EXPECT_TRUE(StateSent());
    }
}

// Each instance is named after the hook's Name.
INSTANTIATE_TEST_SUITE_P(Hooks, ScriptHookChanges, ::testing::ValuesIn(HOOK_CASES),
                         [](const ::testing::TestParamInfo<sHookCase>& Info) { return Info.param.Name; });
