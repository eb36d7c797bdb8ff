// The bundled content in data/: its level data is what the generator makes
// from its source, loads the same in both forms, its map fits its levels,
// its scripts compile, and every asset name it uses is in the one list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base.h"
#include "Flag.h"
#include "LevelGen.h"
#include "NPC.h"
#include "Trigger.h"
#include "server_helpers.h"
#include "Map.h"
#include "MapManager.h"
#include "support/LogCapture.h"
#include "support/ReadFile.h"
#include "support/ScratchDir.h"
#include "zoltc/ScriptList.h"

namespace
{
// Paths are absolute from TV_SOURCE_DIR, so the data is found whatever the working directory is;
// EveryServerScriptCompiles changes directory, which relative paths would not survive.
const std::string SOURCE = TV_SOURCE_DIR;
// Ends with a slash so callers can append "maps/..." or "scripts/..." directly.
const std::string DATA = SOURCE + "/data/";

// Splits on '\n' with getline: a final newline adds no empty entry, a blank line inside the text
// adds an empty string, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Out.push_back(Line);
    return Out;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. On a parse failure
// the error is reported and the test goes on with whatever Sets holds.
std::vector<sGenTileSet> BundledSource()
{
    std::vector<sGenTileSet> Sets;
    std::string Error;
    EXPECT_TRUE(ParseLevelSource(ReadFile(SOURCE + "/tools/gendata/default.levels"), Sets, Error)) << Error;
    return Sets;
}

// Every tile set and level of a map manager, cell by cell, as text.
std::string Dump(cMapManager& Maps)
{
    std::ostringstream Out;
    // Each level gives a header such as "arena 64x32 rock 32x32 4x2" (level size in cells, tile
    // size, tiles across and down in the set), or "none" in place of the tile set, followed by one
    // text line per row.
    for (cLevel& l : Maps.GetLevels())
    {
        const cTileSet* t = l.GetTileSet();
        Out << l.GetName() << ' ' << l.GetWidth() << 'x' << l.GetHeight() << ' '
            << (t ? t->GetName() + " " + std::to_string(t->GetTileWidth()) + "x" + std::to_string(t->GetTileHeight()) +
                        " " + std::to_string(t->GetCountX()) + "x" + std::to_string(t->GetCountY())
                  : std::string("none"))
            << '\n';
        // The comma expression writes the newline after each finished row, so the dump holds
        // exactly GetHeight() row lines per level.
        for (int y = 0; y < l.GetHeight(); ++y, Out << '\n')
            for (int x = 0; x < l.GetWidth(); ++x)
                Out << l[x][y].Tile << '/' << l[x][y].Flags << ' ';
    }
    return Out.str();
}

std::string LoadAndDump(const std::string& Path)
{
    cMapManager Maps;
    // What Load returns is not inspected; the dump is what the callers compare.
    Maps.Load(Path.c_str());
    return Dump(Maps);
}

// The map file's lines, split into words, keyword upper-cased; comments
// and blank lines left out.
std::vector<std::vector<std::string>> MapLines()
{
    std::vector<std::vector<std::string>> Out;
    for (const std::string& Line : Lines(ReadFile(DATA + "maps/default.tvw")))
    {
        std::vector<std::string> Words = SplitCommand(Line);
        // Lines that split to nothing, or to an empty first word, are skipped, so w[0] is always
        // present for the callers.
        if (Words.empty() || Words[0].empty())
            continue;
        for (char& c : Words[0])
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Out.push_back(Words);
    }
    return Out;
}
}  // namespace

TEST(ContentLevels, CommittedLevelDataIsWhatTheGeneratorMakes)
{
    // The failure message gives the command that rewrites the committed file from the source.
    EXPECT_EQ(LevelDataText(BundledSource()), ReadFile(DATA + "maps/default.txt"))
        << "run: data/bin/genlevels tools/gendata/default.levels data/maps/default.txt";
}

TEST(ContentLevels, BinaryFormLoadsLikeTheTextForm)
{
    cScratchDir Dir;
    const std::vector<sGenTileSet> Sets = BundledSource();
    // Both forms are written from one parse, so any difference between the dumps comes from the
    // two loaders.
    Dir.Write("levels.txt", LevelDataText(Sets));
    Dir.Write("levels.vss", LevelDataBinary(Sets));
    const std::string Text = LoadAndDump(Dir / "levels.txt");
    // These spot checks make sure the text form really loaded levels; otherwise two empty dumps
    // would compare equal. The first 200 characters are shown on failure.
    EXPECT_NE(Text.find("arena 64x32 rock 32x32 4x2\n"), std::string::npos) << Text.substr(0, 200);
    EXPECT_NE(Text.find("vault 40x20 metal 32x32 4x2\n"), std::string::npos);
    EXPECT_EQ(LoadAndDump(Dir / "levels.vss"), Text);
}

TEST(ContentLevels, GeneratorRefusesMalformedSources)
{
    const std::string Set = "tileset t 32 32 1 1\ntile . 0 0\ntile # 1 15\n";
    const struct
    {
        std::string Source, Error;
    } Cases[] = {
        {Set + "level a\n|..|\n|...|\nend\n", "line 6: row of 3 cells in a level 2 wide"},
        {Set + "level a\n|.x|\nend\n", "line 5: character 'x' is not in the tile set's legend"},
        {Set + "level a\n|..|\n", "line 5: level a has no end"},
        {Set + "level a\nend\n", "line 5: level a has no rows"},
        {Set + "level a\n..\nend\n", "line 5: a row is written between two '|'"},
        {"tile . 0 0\n", "line 1: a tile line before any tile set"},
        {"tileset t 0 32 1 1\n", "line 1: tileset NAME TILE-WIDTH TILE-HEIGHT TILES-ACROSS TILES-DOWN"},
        {Set + "tile . 2 0\n", "line 4: character '.' is in the legend twice"},
        {"levels a\n", "line 1: unknown statement 'levels'"},
    };
    for (const auto& Case : Cases)
    {
        std::vector<sGenTileSet> Sets;
        std::string Error;
        // Each case must fail and report exactly its message, including the line number.
        EXPECT_FALSE(ParseLevelSource(Case.Source, Sets, Error)) << Case.Source;
        EXPECT_EQ(Error, Case.Error) << Case.Source;
    }
    // A level row may hold the comment character: rows are read as written.
    std::vector<sGenTileSet> Sets;
    std::string Error;
    // "# note" is read as a comment line, but inside a row '#' is the legend's tile 1 with flags
    // 15.
    ASSERT_TRUE(ParseLevelSource(Set + "# note\nlevel a\n|#.|\n|.#|\nend\n", Sets, Error)) << Error;
    // The expected text is: one set t (32x32 tiles, 1 by 1), one level a of 2x2, then the tile
    // numbers row by row ("1 0", "0 1"), then the flags row by row ("15 0", "0 15").
    EXPECT_EQ(LevelDataText(Sets), "1\nt\n32 32 1 1\n1\na\n2 2\n1 0\n0 1\n15 0\n0 15\n");
}

// Where the map puts things: every point inside its level, characters and
// crawlers not inside solid tiles, and no edge of a crawler's or power-up's
// box exactly on a grid line (the collision takes such an edge as past it).
TEST(ContentMap, PlacementsFitTheLevels)
{
    cMapManager Maps;
    // The level data is loaded first so that each MAP line can be resolved to a level.
    Maps.Load((DATA + "maps/default.txt").c_str());
    // Holds the level of the latest MAP line; every later placement is checked against it.
    cLevel* pLevel = nullptr;
    std::map<std::string, int> Seen;
    std::set<int> FlagTeams, RespawnTeams;
    const float T = 32.0f;
    // True when the edge is an exact multiple of 32. For 64: 64/32 = 2 and 2*32 = 64, so true; for
    // 70: 2*32 = 64, not 70, so false.
    auto OnGrid = [&](float Edge) { return Edge == static_cast<float>(static_cast<int>(Edge / T)) * T; };
    // Box of w x h with its left/top at x + ox, y + oy: inside the level and
    // free of solid tiles.
    auto Free = [&](float x, float y, int ox, int oy, int w, int h) {
        if (!pLevel)
            return false;
        // Covers every cell from the left edge to the right edge, both included. For x 100, ox -25
        // and w 50: cells 75/32 = 2 to 125/32 = 3.
        const int x0 = static_cast<int>((x + ox) / T), x1 = static_cast<int>((x + ox + w) / T);
        const int y0 = static_cast<int>((y + oy) / T), y1 = static_cast<int>((y + oy + h) / T);
        for (int cx = x0; cx <= x1; ++cx)
            for (int cy = y0; cy <= y1; ++cy)
                if (pLevel->IsSolid(cx, cy))
                    return false;
        // Negative coordinates truncate toward zero into cell 0, which the cell checks would
        // accept, so the sign is tested here.
        return x + ox >= 0 && y + oy >= 0;
    };
    for (const std::vector<std::string>& w : MapLines())
    {
        const std::string& Key = w[0];
        ++Seen[Key];
        // A missing word reads as 0; a word that is not a number makes stof throw.
        auto F = [&](size_t i) { return i < w.size() ? std::stof(w[i]) : 0.0f; };
        // Names the line in failure messages by its keyword and first argument.
        const std::string Where = "line '" + Key + (w.size() > 1 ? " " + w[1] : "") + "'";
        if (Key == "MAP")
        {
            pLevel = Maps.GetLevel(w[1].c_str());
            ASSERT_NE(pLevel, nullptr) << Where;
        }
        else if (Key == "LEVELDATA")
        {
            // LEVELDATA takes exactly two arguments; the assets test uses them as a background
            // image and a music file.
            EXPECT_EQ(w.size(), 3u) << Where;
        }
        else if (Key == "RESPAWNPOINT")
        {
            // The respawn box is 50 wide and 64 high, centred on the point. A line without a team
            // word is recorded as team -1.
            EXPECT_TRUE(Free(F(1), F(2), -25, -32, 50, 64)) << Where << " " << w[2];
            RespawnTeams.insert(w.size() > 3 ? std::stoi(w[3]) : -1);
        }
        else if (Key == "NPC" || Key == "POWERUP")
        {
            const bool Npc = Key == "NPC";
            // NPC lines carry x and y as words 2 and 3; POWERUP lines carry them as words 3 and 4,
            // with the box size in words 7 and 8.
            const float x = Npc ? F(2) : F(3), y = Npc ? F(3) : F(4);
            // The crawler's box is set by its script; power-ups name theirs.
            const int w0 = Npc ? 41 : static_cast<int>(F(7)), h0 = Npc ? 27 : static_cast<int>(F(8));
            // A power-up's box is centred by integer halving: a width of 20 gives ox -10, and a
            // width of 21 also gives -10.
            const int ox = Npc ? -20 : -(w0 / 2), oy = Npc ? -13 : -(h0 / 2);
            EXPECT_TRUE(Free(x, y, ox, oy, w0, h0)) << Where;
            for (float Edge : {x + ox, x + ox + w0, y + oy, y + oy + h0})
                EXPECT_FALSE(OnGrid(Edge)) << Where << " has an edge at " << Edge;
        }
        else if (Key == "TRIGGER")
        {
            // A trigger's point is the top-left corner of its box, whose size is given in words 4
            // and 5.
            EXPECT_TRUE(Free(F(2), F(3), 0, 0, static_cast<int>(F(4)), static_cast<int>(F(5)))) << Where;
        }
        else if (Key == "FLAG" || Key == "BASE")
        {
            // A base is 200 x 120 around the point, and the modes put the
            // team bases on the flag points.
            ASSERT_NE(pLevel, nullptr) << Where;
            // The half sizes 100 and 60 of the 200 x 120 base box must fit between the point and
            // every border of the level in pixels.
            EXPECT_TRUE(F(1) - 100 >= 0 && F(1) + 100 <= pLevel->GetPxWidth() && F(2) - 60 >= 0 &&
                        F(2) + 60 <= pLevel->GetPxHeight())
                << Where;
            if (Key == "FLAG")
                FlagTeams.insert(std::stoi(w[3]));
        }
    }
    // The map holds exactly two levels, at least one of each placement kind, flags for teams 0 and
    // 1, and respawn points that are untagged or for both teams.
    EXPECT_EQ(Seen["MAP"], 2);
    EXPECT_EQ(Seen["LEVELDATA"], 2);
    EXPECT_GE(Seen["BASE"], 1);
    EXPECT_GE(Seen["TRIGGER"], 2);
    EXPECT_GE(Seen["NPC"], 1);
    EXPECT_GE(Seen["POWERUP"], 1);
    EXPECT_EQ(FlagTeams, (std::set<int>{0, 1}));
    EXPECT_EQ(RespawnTeams, (std::set<int>{-1, 0, 1}));
}

// The server's scripts (its list and the map's SCRIPT lines) compile and
// assemble; the compiler reports nothing.
TEST(ContentScripts, EveryServerScriptCompiles)
{
    // One script name per line, followed by the names from the map's SCRIPT lines.
    std::vector<std::string> Names = Lines(ReadFile(DATA + "serverscriptlist.txt"));
    for (const std::vector<std::string>& w : MapLines())
        if (w[0] == "SCRIPT")
            Names.push_back(w[1]);
    // A floor on the count, so that an empty or unread list cannot pass with nothing compiled.
    ASSERT_GE(Names.size(), 8u);
    // Relies on getcwd allocating the buffer when given nullptr; it is released with free once the
    // old directory is restored.
    char* pOld = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(DATA.c_str()), 0); // includes are read from ./scripts/
    for (const std::string& Name : Names)
    {
        // The log is cleared before each script, so LogText holds only that script's messages; an
        // empty log means no warnings either.
        ClearLog();
        std::unique_ptr<ZOLT::cScript> pScript(ZOLTC::LoadScript(Name.c_str(), "./scripts/"));
        EXPECT_NE(pScript, nullptr) << Name << ":\n" << LogText();
        EXPECT_EQ(LogText(), "") << Name;
    }
    EXPECT_EQ(chdir(pOld), 0);
    free(pOld);
}

// Every asset name that the scripts and the map use stands in data/assets.txt,
// and every entry that names a content file is used by that file.
TEST(ContentAssets, TheListHoldsEveryNameTheContentUses)
{
    std::map<std::string, std::string> Listed; // name -> kind
    std::map<std::string, std::string> ListedBy; // name -> the file said to use it
    // Each entry holds four fields separated by " | ": kind, name, the file that uses it, and a
    // fourth that this test does not read. Lines starting with '#' are skipped.
    for (const std::string& Line : Lines(ReadFile(DATA + "assets.txt")))
    {
        if (Line.empty() || Line[0] == '#')
            continue;
        std::vector<std::string> f;
        // Cuts at each " | " and keeps the remainder after the last one. For example, "image |
        // tiles/rock.png | maps/default.txt | x" gives the four fields.
        for (size_t Start = 0;;)
        {
            const size_t Bar = Line.find(" | ", Start);
            f.push_back(Line.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
            if (Bar == std::string::npos)
                break;
            Start = Bar + 3;
        }
        ASSERT_EQ(f.size(), 4u) << Line;
        // emplace fails on a name already present, which catches an entry listed twice.
        EXPECT_TRUE(Listed.emplace(f[1], f[0]).second) << "listed twice: " << f[1];
        // A user of "engine" exempts the entry from the check that a content file uses it.
        ListedBy[f[1]] = f[2];
    }

    // name -> (kind, file that uses it)
    std::map<std::string, std::set<std::string>> Used;
    std::map<std::string, std::string> UsedKind;
    auto Use = [&](const std::string& Name, const std::string& Kind, const std::string& File) {
        Used[Name].insert(File);
        UsedKind[Name] = Kind;
    };
    // Matches double-quoted strings that contain no quote and no backslash; a string with an
    // escape is not taken whole.
    const std::regex Literal("\"([^\"\\\\]*)\"");
    // Animation names are a known prefix with an optional lower-case suffix, such as "flag_red" or
    // just "base".
    const std::regex AnimName("^(char|weapon|proj|fx|powerup|npc|flag|base|lazer)(_[a-z0-9_]+)?$");
    const std::regex FileName("^[A-Za-z0-9_ ./-]+\\.(wav|ogg|mp3|png|jpg)$");
    std::vector<std::string> Scripts = Lines(ReadFile(DATA + "serverscriptlist.txt"));
    for (const std::vector<std::string>& w : MapLines())
        if (w[0] == "SCRIPT")
            Scripts.push_back(w[1]);
        else if (w[0] == "POWERUP" && w.size() > 2)
            Use(w[2], "anim", "maps/default.tvw");
        else if (w[0] == "LEVELDATA" && w.size() > 2)
        {
            Use(w[1], "image", "maps/default.tvw");
            Use(w[2], "music", "maps/default.tvw");
        }
    for (const sGenTileSet& Set : BundledSource()) // the client opens "tiles/" + name + ".png"
        Use("tiles/" + Set.Name + ".png", "image", "maps/default.txt");
    for (const std::string& Name : Scripts)
    {
        const std::string Text = ReadFile(DATA + "scripts/" + Name);
        for (std::sregex_iterator It(Text.begin(), Text.end(), Literal), End; It != End; ++It)
        {
            const std::string s = (*It)[1];
            if (std::regex_match(s, AnimName))
                Use(s, "anim", "scripts/" + Name);
            else if (std::regex_match(s, FileName))
                Use(s, s.size() > 4 && s.compare(s.size() - 4, 4, ".wav") == 0 ? "sound" : "sound or image",
                    "scripts/" + Name);
        }
    }
    // Guards against a scan that found nothing, which would pass every check below.
    ASSERT_FALSE(Used.empty());
    for (const auto& [Name, Files] : Used)
    {
        auto It = Listed.find(Name);
        if (It == Listed.end())
        {
            ADD_FAILURE() << "not in data/assets.txt: " << UsedKind[Name] << " " << Name;
            continue;
        }
        if (UsedKind[Name] == "sound or image")
        {
            EXPECT_TRUE(It->second == "sound" || It->second == "image") << Name;
        }
        else
        {
            EXPECT_EQ(It->second, UsedKind[Name]) << Name;
        }
        // The file named in the list must be among the files that use the name, unless the entry
        // belongs to the engine.
        EXPECT_TRUE(ListedBy[Name] == "engine" || Files.count(ListedBy[Name])) << Name << " is said to be used by "
                                                                                 << ListedBy[Name];
    }
    for (const auto& [Name, By] : ListedBy)
    {
        if (By != "engine")
        {
            // The reverse check: an entry naming a content file that does not use it is reported
            // as stale.
            EXPECT_TRUE(Used.count(Name) && Used[Name].count(By))
                << Name << " is listed for " << By << ", which does not use it";
        }
    }
}

// The server in process on a copy of the bundled content (scripts, map,
// level data, script list), with the recording transport.
class ContentServer : public cServerFixture
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // The fixture's scratch data directory receives the bundled files, overwriting what is
        // there. Files ending in .zes or .zas are not copied.
        const fs::path To = m_Data.Path();
        for (const char* Dir : {"scripts", "maps"})
            for (const fs::directory_entry& Entry : fs::directory_iterator(DATA + Dir))
                if (Entry.path().extension() != ".zes" && Entry.path().extension() != ".zas")
                    fs::copy_file(Entry.path(), To / Dir / Entry.path().filename(),
                                  fs::copy_options::overwrite_existing);
        fs::copy_file(DATA + "serverscriptlist.txt", To / "serverscriptlist.txt", fs::copy_options::overwrite_existing);
        // The server starts only after the copies are in place, so it loads the bundled content.
        StartServer();
    }

    // The registered entities of type T whose animation is Anim (any when empty).
    template <class T>
    int Count(const std::string& Anim = "")
    {
        int n = 0;
        // dynamic_cast keeps only entities of type T; for example, Count<cBase>("base_red") counts
        // the bases showing that animation.
        for (const sEntity& e : *App().GetEntityList())
            if (dynamic_cast<T*>(e.pEntity) && (Anim.empty() || e.pEntity->GetAnimation().GetName() == Anim))
                ++n;
        return n;
    }
};

TEST_F(ContentServer, MapLoadsWithEveryPieceInPlace)
{
    App().Frame(10.0f); // power-ups spawn at their first update
    // Any of these log texts means a script, host function, assembly or respawn point failed while
    // loading.
    for (const char* Fault : {"ZOLT VM", "Unable to find Host API function", "Failed to load script",
                              "Unable to load script", "Could not assemble", "Couldn't find any respawn points"})
        EXPECT_EQ(m_Log.Text().find(Fault), std::string::npos) << m_Log.Text();
    std::vector<std::string> Levels;
    for (cLevel* pLevel : App().GetCurrentMap().GetLevels())
        Levels.push_back(pLevel ? pLevel->GetName() : "(none)");
    // The levels come in the order the map names them.
    EXPECT_EQ(Levels, (std::vector<std::string>{"arena", "vault"}));
    EXPECT_EQ(Count<cNPC>(), 2);
    EXPECT_EQ(Count<cTrigger>(), 2);
    EXPECT_EQ(Count<cEntity>("powerup_health"), 2);
    EXPECT_EQ(Count<cEntity>("powerup_ammo"), 1);
    EXPECT_EQ(App().GetCurrentMap().GetFlagPoints().size(), 2u);
    EXPECT_EQ(App().GetCurrentMap().GetBasePoints().size(), 2u);
    for (const char* Level : {"arena", "vault"})
    {
        const cLevel* pLevel = App().Maps().GetLevel(Level);
        ASSERT_NE(pLevel, nullptr);
        EXPECT_EQ(pLevel->GetBGFile(), std::string("backgrounds/") + Level + ".png");
        EXPECT_EQ(pLevel->GetMusicFile(), std::string("music/") + Level + ".ogg");
    }
}

TEST_F(ContentServer, EveryModeSetsUpOnTheBundledMap)
{
    const struct
    {
        const char* Mode;
        int Flags, Bases;
    } Cases[] = {{"tdm", 0, 0}, {"ctf", 2, 0}, {"base", 0, 4}, {"dm", 0, 0}};
    for (const auto& Case : Cases)
    {
        Set("sv_mode", Case.Mode);
        // A mode the map cannot carry leaves the previous short name, so this shows the switch was
        // accepted.
        EXPECT_EQ(App().Mode().ShortName(), Case.Mode) << "the map could not carry it";
        EXPECT_EQ(Count<cFlag>(), Case.Flags) << Case.Mode;
        EXPECT_EQ(Count<cBase>(), Case.Bases) << Case.Mode;
    }
    Set("sv_mode", "base");
    EXPECT_EQ(Count<cBase>("base_red"), 1);
    EXPECT_EQ(Count<cBase>("base_blue"), 1);
    // The 4 bases in base mode are two team bases, on the two flag points, plus two plain ones
    // from the map's two base points.
    EXPECT_EQ(Count<cBase>("base"), 2);
}
