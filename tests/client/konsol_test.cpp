// Commands typed into the client's console and what the console answers.
#include "Commands.h"
#include "Level.h"
#include "client_helpers.h"

namespace
{
using namespace clienttest;

using ClientKonsol = cClientScriptTest;

// What the console shows after the line, without white space (the console
// wraps long lines at its width).
std::string Type(cApp& App, const std::string& Line)
{
    // Cleared first so Lines() returns only this command's answer, not that of an earlier one.
    App.m_GUIKonsol.ClearText();
    // KonsolCommand takes its owner as a long, so the app's address is cast to pass it.
    cApp::KonsolCommand(reinterpret_cast<long>(&App), Line);
    std::string Shown;
    // Spaces, newlines and tabs are dropped, so where the console wraps does not matter; "Players
    // connected:\n" becomes "Playersconnected:".
    for (const std::string& l : App.m_GUIKonsol.Lines())
        for (char c : l)
            if (c != ' ' && c != '\n' && c != '\t')
                Shown += c;
    return Shown;
}

// The same filter as Type applies to the expected text, so both sides of each comparison lose the
// same characters.
std::string Squeeze(const std::string& Text)
{
    std::string Out;
    for (char c : Text)
        if (c != ' ' && c != '\n' && c != '\t')
            Out += c;
    return Out;
}

TEST_F(ClientKonsol, LinesAndTheirAnswers)
{
    // hello prints on _Main and on _Shutdown, so loading, reloading and removing it leave a trace
    // in the log, which is checked at the end.
    m_Dir.Dir().Write("scripts/hello.zss", "func _Main() { print \"hello main\\n\"; }\n"
                                           "func _Shutdown() { print \"hello gone\\n\"; }\n");
    // The unclosed parameter list makes compiling fail, so loadscript must report the failure.
    m_Dir.Dir().Write("scripts/broken.zss", "func _Main( {\n");
    RunClient({"client"}, {[&](cApp& App) {
                  // name with a number or with no argument gets this text: the invalid-argument
                  // line followed by the name command's help.
                  const std::string BadName = "Invalid argument(-s)\n" + DisplayHelp(COMMAND_TYPE_NAME, false);
                  struct sCase
                  {
                      std::string Line;
                      std::string Output;
                  } Cases[] = {
                      {"", "Invalid command!"},
                      {"frobnicate 3", "Invalid command!"},
                      {"quit", "Unknown/undefined command."},
                      {"exit", "Unknown/undefined command."},
                      {"kick bob", "Unknown/undefined command."},
                      {"netstat", "Unknown/undefined command."},
                      {"sv_gravity 5", "Unknown/undefined command."},
                      {"help", DisplayHelp(COMMAND_TYPE_HELP, false)},
                      {"help musicvolume", DisplayHelp(COMMAND_TYPE_MUSICVOLUME, false)},
                      {"help 4", DisplayHelp(COMMAND_TYPE_HELP, true)},
                      {"name 5", BadName},
                      {"name", BadName},
                      {"musicvolume 1.5", DisplayHelp(COMMAND_TYPE_MUSICVOLUME, true)},
                      {"musicvolume loud", DisplayHelp(COMMAND_TYPE_MUSICVOLUME, true)},
                      {"loadscript 3", DisplayHelp(COMMAND_TYPE_LOADSCRIPT, true)},
                      {"mypos", "Your position: none"},
                      {"players", "Players connected:\n"},
                      {"removescript nothere.zss", "Could not find script nothere.zss to unload"},
                      {"loadscript hello.zss", "Loaded script hello.zss successfully"},
                      {"reloadscript hello.zss", "Loaded script hello.zss successfully"},
                      {"removescript hello.zss", "Unloaded script hello.zss successfully"},
                      {"loadscript broken.zss", "Failed to load script broken.zss"},
                      {"reloadscripts", ""},
                      {"showbindings", ""},
                      {"nobg", ""},
                      {"musicvolume 64", ""},
                      {"name Bob", ""},
                  };
                  // The cases run in order and change state: hello must be loaded before it is
                  // reloaded and removed, and nobg turns the background off here.
                  for (const sCase& c : Cases)
                      EXPECT_EQ(Type(App, c.Line), Squeeze(c.Output)) << "typed: " << c.Line;
                  // The quit word left the program running: this step is still in it.
                  EXPECT_EQ(App.m_GUIName.GetText(), "Bob");
                  // The showbindings, nobg and name cases took effect, although each gave no
                  // answer.
                  EXPECT_TRUE(App.m_ShowBindings);
                  EXPECT_FALSE(App.m_DisplayBG);
                  // A second nobg turns the background back on, so the command toggles it.
                  Type(App, "nobg");
                  EXPECT_TRUE(App.m_DisplayBG);
                  // The removescript case left hello unloaded, so the reloadscripts case later did
                  // not load it again.
                  EXPECT_EQ(App.m_ScriptList.GetScript("hello"), App.m_ScriptList.end());
                  const std::string Log = LogText();
                  // The first string is the load's main, then the reload's gone and main, then the
                  // remove's gone. The other two lines come from reloadscripts.
                  for (const char* Want : {"hello main\nhello gone\nhello main\nhello gone\n", "Unloading all scripts\n",
                                           "Compiling and initializing scripts\n"})
                      EXPECT_NE(Log.find(Want), std::string::npos) << Want << " in\n" << Log;
              }});
}

TEST_F(ClientKonsol, PlayersInALevelAndOwnPosition)
{
    RunClient({"client"}, {[&](cApp& App) {
                  cLevel Level;
                  App.m_Char.resize(3);
                  App.m_Char[0].GetName() = "Ann";
                  App.m_Char[2].GetName() = "Cid";
                  // Only Cid is put in a level, and the expected list names only Cid, with the
                  // default team, score and deaths.
                  App.m_Char[2].GetPosition() = sPosition(10.5f, 20.0f, &Level);
                  App.m_MyNr = 2;
                  // The camera is set apart from the character so the answer shows that mypos
                  // reports both positions.
                  App.m_Camera = sPosition(1.0f, 2.0f);
                  EXPECT_EQ(Type(App, "players"), Squeeze("Players connected:\n#2: Cid, No Team, Score: 0, Deaths: 0\n"));
                  EXPECT_EQ(Type(App, "mypos"),
                            Squeeze("Your position: (10.500000, 20.000000), Camera; (1.000000, 2.000000)"));
                  // Level lives only in this step, so the character's pointer to it is cleared and
                  // the characters are dropped before it goes out of scope.
                  App.m_Char[2].GetPosition().pLevel = nullptr;
                  App.m_Char.clear();
              }});
}
}  // namespace
