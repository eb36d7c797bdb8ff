// The client's host functions, called by ZOLT scripts compiled by the real
// compiler and run in the client's own virtual machine; the scripts print
// what they get and the tests read the log and the animation registry.
#include <sstream>

#include "Recipes.h"
#include "client_helpers.h"

namespace
{
using namespace clienttest;

const char* const PRELUDE =
    "host ArraySize(a); host AddFunc(a, b); host RemoveFunc(a); host GetMyNr(); host GetMaxPly(); host PlayerName(a);\n"
    "host PlayerInfo(a); host GetScroll(); host PlayerPosition(a); host GetPlayerColor(a);\n"
    "host DrawLine(a, b, c, d, e, f, g, h); host DrawBox(a, b, c, d, e, f, g, h);\n"
    "host DrawText(a, b, c, d, e, f, g); host DrawFillBox(a, b, c, d, e, f, g, h);\n"
    "host Blit(a, b, c, d, e, f, g, h); host OpenMenu(a);\n"
    "host AddAnim(name, length, frames, images, x, y, w, h, pendulum);\n"
    "host AddAnimPoint(name, frame, id, x, y, rot); host AddAnimLink(name, linked, z);\n"
    "host RemoveAnimPoint(name, frame, id); host RemoveAnimLink(name, linked);\n"
    // n frames of the image img, each at x = 32 * i with width and height wh.
    "func anim(name, n, img, len, wh, pendel) { var im[8], x[8], y[8], w[8], h[8], i;\n"
    "  for (i = 0; i < n; i += 1) { im[i] = img; x[i] = 32 * i; y[i] = 0; w[i] = wh; h[i] = wh; }\n"
    "  return AddAnim(name, len, n, im, x, y, w, h, pendel); }\n"
    "func short() { var im[2], x[2]; return AddAnim(\"short\", 1.0, 3, im, x, x, x, x, 0); }\n"
    "func _Main() { }\n";

// Loads the prelude and run() with Body as the script "t" (replacing an
// earlier one), calls run() and gives what was logged, without the lines
// that name the instruction after a warning.
std::string RunScript(cApp& App, const std::string& Body, cDataDir& Dir)
{
    // Each call rewrites t.zss, so the copy loaded by the previous call is dropped first; on the
    // first call the lookup gives end() and nothing is erased.
    auto It = App.m_ScriptList.GetScript("t");
    if (It != App.m_ScriptList.end())
        App.m_ScriptList.erase(It);
    Dir.Dir().Write("scripts/t.zss", std::string(PRELUDE) + "func run()\n{\n" + Body + "}\n");
    // Cleared so that a failed AddScript attaches only this script's compile output to the failure
    // message.
    ClearLog();
    EXPECT_TRUE(App.m_ScriptList.AddScript("t.zss")) << LogText();
    // Cleared again so the text returned holds only what run() logged, not what loading printed.
    ClearLog();
    // Warnings raised inside host functions go to the same log as the script's print lines, so one
    // text carries both results and warnings.
    App.m_ScriptList.CallScript(App.m_ScriptList.GetFunction("t:run"), false, 0, false, 0);
    std::istringstream In(LogText());
    std::string Line, Out;
    // The rfind at position 0 is a prefix test: a line such as "Instruction #12 ..." is dropped,
    // and so is every empty line.
    while (std::getline(In, Line))
        if (!Line.empty() && Line.rfind("Instruction #", 0) != 0)
            Out += Line + "\n";
    return Out;
}

using ClientHostApi = cClientScriptTest;

// Bad player indices, frames and array lengths: a warning of the calling
// script and a neutral result; nothing is changed.
TEST_F(ClientHostApi, BadArgumentsWarnAndGiveNeutralResults)
{
    // A named reference so the step lambda below captures the directory that RunScript writes
    // into.
    cDataDir& Dir = m_Dir;
    struct sCase
    {
        // Call is the script expression, Warning the text expected after "ZOLT VM Warning: ", and
        // Result what print shows between the brackets; an empty Result means "[]".
        const char* Call;
        const char* Warning;
        const char* Result;
    } Cases[] = {
        {"PlayerName(2)", "In PlayerName; invalid player index 2", ""},
        {"PlayerName(-1)", "In PlayerName; invalid player index -1", ""},
        {"PlayerPosition(7)", "In PlayerPosition; invalid player index 7", "0"},
        {"AddAnimPoint(\"four\", 4, 1, 0, 0, 0.0)", "In AddAnimPoint; invalid frame 4 of \"four\", which has 4", "0"},
        {"RemoveAnimPoint(\"four\", -2, 1)", "In RemoveAnimPoint; invalid frame -2 of \"four\", which has 4", "0"},
        {"short()", "In AddAnim; an array of 2 elements for 3 frames of \"short\"", "0"},
        {"AddAnimLink(\"four\", \"four\", 0)", "In AddAnimLink; linking \"four\" to \"four\" would make a loop", "0"},
        {"AddAnimLink(\"back\", \"four\", 0)", "In AddAnimLink; linking \"four\" to \"back\" would make a loop", "0"},
    };
    // RunClient runs each step with the started client; this test has one step, which holds all
    // the cases.
    RunClient({"client"}, {[&](cApp& App) {
                  // Two characters make indices 0 and 1 valid, so 2, 7 and -1 are all out of
                  // range.
                  App.m_Char.resize(2);
                  // Sets up "four" with frames 0 to 3, so 4 and -2 are out of range, and "back"
                  // with one frame; linking four to back means a later link of back to four would
                  // close a loop, which is the last case.
                  RunScript(App, "anim(\"four\", 4, \"none.png\", 100.0, 8, 0); anim(\"back\", 1, \"none.png\", 1.0, 8, 0);"
                                 "AddAnimLink(\"four\", \"back\", 0);",
                            Dir);
                  for (const sCase& c : Cases)
                  {
                      SCOPED_TRACE(c.Call);
                      // The brackets make an empty result visible: PlayerName(2) must print "[]",
                      // while an int result prints e.g. "[0]".
                      const std::string Log = RunScript(App, std::string("print \"[\" $ ") + c.Call + " $ \"]\\n\";", Dir);
                      // The log may hold other lines, so the test searches for the warning instead
                      // of comparing the whole text.
                      EXPECT_NE(Log.find(std::string("ZOLT VM Warning: ") + c.Warning), std::string::npos) << Log;
                      EXPECT_NE(Log.find(std::string("[") + c.Result + "]"), std::string::npos) << Log;
                  }
                  // Every refused call left the registry as it was: short() created nothing, four
                  // keeps only its setup link to back, and frame 0 got no point from the refused
                  // frame 4.
                  EXPECT_EQ(App.m_AnimList.GetAnim("short"), nullptr);
                  ASSERT_NE(App.m_AnimList.GetAnim("four"), nullptr);
                  EXPECT_EQ(App.m_AnimList.GetAnim("four")->GetLinks().size(), 1u);
                  EXPECT_TRUE((*App.m_AnimList.GetAnim("four"))[0].Links.empty());
              }});
}

TEST_F(ClientHostApi, AnimationsPlayersAndView)
{
    cDataDir& Dir = m_Dir;
    // A 128 by 16 image, so that frames with width or height 0 can be checked against its size
    // below.
    WriteImage(Dir.Dir() / "graphics/strip.png", 128, 16, 0xFF0000FF);
    RunClient({"client"}, {[&](cApp& App) {
                  // Three characters make GetMaxPly print 3; character 1 is named Bob and is the
                  // own one, so GetMyNr prints 1.
                  App.m_Char.resize(3);
                  App.m_Char[1].GetName() = "Bob";
                  App.m_MyNr = 1;
                  const std::string Log = RunScript(
                      App,
                      "var i, s;\n"
                      "print \"players \" $ GetMaxPly() $ \" \" $ GetMyNr() $ \" \" $ PlayerName(1) $ \"\\n\";\n"
                      "i = PlayerInfo(-1); print \"info -1: \" $ i $ \"\\n\";\n"
                      "i = PlayerInfo(0); print \"info 0: \" $ i[0] $ \" of \" $ ArraySize(i) $ \"\\n\";\n"
                      "s = GetScroll(); print \"scroll [\" $ s[2] $ \"] \" $ ArraySize(s) $ \"\\n\";\n"
                      "i = PlayerPosition(1); print \"position [\" $ i[6] $ \"] \" $ ArraySize(i) $ \"\\n\";\n"
                      "print \"stubs \" $ AddFunc(\"x\", 1) $ \"\\n\";\n"
                      // Defined twice: the second replaces frames, length and type.
                      "anim(\"walk\", 2, \"strip.png\", 50.0, 0, 0);\n"
                      "print \"again \" $ anim(\"walk\", 4, \"strip.png\", 200.0, 0, 1) $ \"\\n\";\n"
                      "anim(\"lost\", 1, \"missing.png\", 10.0, 0, 0);\n"
                      "print \"points \" $ AddAnimPoint(\"walk\", -1, 7, 3, 4, 0.5) $ AddAnimPoint(\"nope\", 0, 1, 0, 0, 0.0)"
                      " $ \"\\n\";\n"
                      "print \"remove \" $ RemoveAnimPoint(\"walk\", -1, 7) $ RemoveAnimPoint(\"walk\", 0, 7) $ \"\\n\";\n"
                      "anim(\"a\", 1, \"strip.png\", 1.0, 8, 0); anim(\"b\", 1, \"strip.png\", 1.0, 8, 0);\n"
                      "anim(\"c\", 1, \"strip.png\", 1.0, 8, 0);\n"
                      "print \"links \" $ AddAnimLink(\"walk\", \"a\", 2) $ AddAnimLink(\"walk\", \"a\", 5)"
                      " $ AddAnimLink(\"walk\", \"b\", -1) $ AddAnimLink(\"walk\", \"c\", 0) $ AddAnimLink(\"walk\", \"ghost\", 0)"
                      " $ AddAnimLink(\"nope\", \"a\", 0) $ \"\\n\";\n"
                      "print \"unlink \" $ RemoveAnimLink(\"walk\", \"c\") $ RemoveAnimLink(\"walk\", \"c\")"
                      " $ RemoveAnimLink(\"walk\", \"ghost\") $ RemoveAnimLink(\"nope\", \"a\") $ \"\\n\";\n",
                      Dir);
                  // Not one warning is expected, so every call in the script, including those that
                  // give 0 or -1, must be an accepted use.
                  EXPECT_EQ(Log.find("ZOLT VM"), std::string::npos) << Log;
                  // In the digit strings, -1 comes from calls naming the unknown source "nope",
                  // and 0 from calls that changed nothing. The second RemoveAnimPoint finds frame
                  // 0 already empty. The second link to "a" at order 5 is refused, and "ghost" is
                  // linked. Removing "c" twice gives 1, then 0, and removing "ghost" gives 0.
                  for (const char* Want : {"players 3 1 Bob\n", "info -1: 0\n", "info 0: 0 of 3\n", "scroll [] 3\n",
                                           "position [] 8\n", "stubs 1\n", "again 1\n", "points 1-1\n", "remove 10\n",
                                           "links 10111-1\n", "unlink 100-1\n"})
                      EXPECT_NE(Log.find(Want), std::string::npos) << Want << " in\n" << Log;

                  // The second anim("walk", ...) call must replace the first in the registry, not
                  // add a second entry.
                  int Walks = 0;
                  for (cAnim& a : App.m_AnimList)
                      Walks += a.GetName() == "walk";
                  EXPECT_EQ(Walks, 1);
                  ASSERT_NE(App.m_AnimList.GetAnim("walk"), nullptr);
                  ASSERT_NE(App.m_AnimList.GetAnim("lost"), nullptr);
                  cAnim& Walk = *App.m_AnimList.GetAnim("walk");
                  // Four frames, length 200 and the pendulum type all come from the second
                  // definition, not the first one with 2 frames and 50.0.
                  EXPECT_EQ(Walk.GetNumFrames(), 4);
                  EXPECT_EQ(Walk.GetLength(), 200.0f);
                  EXPECT_EQ(Walk.GetType(), ANIM_TYPE_PENDEL);
                  // Width 0 from x 32 on a 128-pixel image: the rest, 96.
                  EXPECT_EQ(Walk[1].x, 32);
                  EXPECT_EQ(Walk[1].w, 96);
                  // Height 0 likewise becomes the image's full height of 16.
                  EXPECT_EQ(Walk[1].h, 16);
                  EXPECT_NE(Walk[1].pImage, nullptr);
                  // The point of every frame, removed from frame 0 only.
                  EXPECT_TRUE(Walk[0].Links.empty());
                  // Frames 1 to 3 still hold the point added with frame -1; its id 7 and y 4 are
                  // AddAnimPoint's third and fifth arguments.
                  for (int i = 1; i < 4; ++i)
                  {
                      ASSERT_EQ(Walk[i].Links.size(), 1u);
                      EXPECT_EQ(Walk[i].Links.front().id, 7u);
                      EXPECT_EQ(Walk[i].Links.front().p.y, 4.0f);
                  }
                  // Sorted by order, stable; the absent "ghost" is stored without an animation.
                  std::vector<std::pair<std::string, int>> Links;
                  // A link without an animation is written as "-". Expected order: b at -1, ghost
                  // at 0, then a at 2. The refused order 5 left a at 2, and c at 0 was removed.
                  for (sLinkedAnim& l : Walk.GetLinks())
                      Links.emplace_back(l.pAnim ? l.pAnim->GetName() : "-", l.ZOrder);
                  EXPECT_EQ(Links, (std::vector<std::pair<std::string, int>>{{"b", -1}, {"-", 0}, {"a", 2}}));
                  // A missing image: the rest of nothing.
                  cAnim& Lost = *App.m_AnimList.GetAnim("lost");
                  EXPECT_EQ(Lost[0].pImage, nullptr);
                  EXPECT_EQ(Lost[0].w, 0);
                  EXPECT_EQ(Lost[0].h, 0);
              }});
}

// The bundled animation script, with its pictures, loads without a fault.
TEST_F(ClientHostApi, GeneratedAnimationScriptRunsCleanly)
{
    cDataDir& Dir = m_Dir;
    std::vector<std::string> Names;
    // Each layout line begins with the sprite name up to the first space; a line without a space
    // gives the whole line as the name.
    for (const std::string& Line : gen::SpriteLayouts())
        Names.push_back(Line.substr(0, Line.find(' ')));
    // An empty list would make every later loop check nothing.
    ASSERT_FALSE(Names.empty());
    // mkdir's result is not checked, so a folder that already exists does not stop the test;
    // MakeSprite writes into it.
    mkdir((Dir.Dir() / "graphics/sprites").c_str(), 0755);
    for (const std::string& n : Names)
        ASSERT_TRUE(gen::MakeSprite(n, Dir.Dir() / ("graphics/sprites/" + n + ".png")));
    Dir.Dir().Write("scripts/anims.zss", gen::ClientAnimScript(Names));
    // Listed in scriptlist.txt, the script is loaded by the client at startup, so the step reads
    // the log written while it loaded.
    Dir.Dir().Write("scriptlist.txt", "anims.zss\n");
    RunClient({"client"}, {[&](cApp& App) {
                  const std::string Log = LogText();
                  EXPECT_EQ(Log.find("ZOLT VM"), std::string::npos) << Log;
                  EXPECT_EQ(Log.find("Unable to load script"), std::string::npos) << Log;
                  // A log line that begins with "Line " also counts as a failure here.
                  EXPECT_EQ(Log.find("\nLine "), std::string::npos) << Log;
                  for (const std::string& n : Names)
                  {
                      cAnim* p = App.m_AnimList.GetAnim(n.c_str());
                      ASSERT_NE(p, nullptr) << n;
                      // Each sprite named in the layouts must have become an animation with at
                      // least one frame, and its first frame must have an image and a width.
                      ASSERT_GT(p->GetNumFrames(), 0) << n;
                      EXPECT_NE((*p)[0].pImage, nullptr) << n;
                      EXPECT_GT((*p)[0].w, 0) << n;
                  }
              }});
}
}  // namespace
