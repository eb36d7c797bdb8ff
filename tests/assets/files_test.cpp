// The generated client content: every file exists in the data directory and
// opens with the libraries the client reads it with; the content list's
// names are all there; hostile names in the list are dropped.

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Recipes.h"
#include "compiler_test_util.h"

namespace fs = std::filesystem;

namespace
{
// The tests read the data directory of the source tree, where tools/build.sh puts the generated
// content, not an installed copy.
const std::string DATA = std::string(TV_SOURCE_DIR) + "/data";

class GeneratedFiles : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so every test's loads share one open mixer.
    static void SetUpTestSuite()
    {
        // Set before SDL_Init, which picks the audio driver then; the dummy driver opens without
        // sound hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        // As the client opens it: 22050 Hz, 16-bit stereo.
        ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 2048), 0) << Mix_GetError();
    }
    // Closes in the reverse order of SetUpTestSuite.
    static void TearDownTestSuite()
    {
        Mix_CloseAudio();
        SDL_Quit();
    }
};

TEST_F(GeneratedFiles, EveryFileExistsAndLoads)
{
    const auto All = gen::Manifest(DATA);
    // A list that came out empty or cut short would otherwise pass the loop below without checking
    // anything.
    ASSERT_GT(All.size(), 40u);
    for (const auto& a : All)
    {
        const std::string Path = DATA + "/" + a.Path;
        ASSERT_TRUE(fs::is_regular_file(Path)) << Path << " is missing: tools/build.sh makes it";
        // rfind with position 0 matches only at the start, so this is a prefix test on the
        // relative path.
        if (a.Path.rfind("scripts/", 0) == 0)
        {
            EXPECT_GT(fs::file_size(Path), 0u) << Path;  // compiled by the test below
            continue;
        }
        // The format is the one its name says: the libraries would also open
        // a file of another format under the name.
        unsigned char Head[4] = {};
        // Head starts zeroed, so a file shorter than four bytes leaves zeros and fails the
        // comparison below.
        std::ifstream(Path, std::ios::binary).read(reinterpret_cast<char*>(Head), 4);
        const std::string Ext = fs::path(Path).extension().string();
        const std::map<std::string, std::string> Magic = {
            {".png", "\x89PNG"}, {".jpg", "\xFF\xD8\xFF"}, {".wav", "RIFF"}, {".ogg", "OggS"}, {".mp3", "\xFF"}};
        // An extension missing from the table fails the test instead of skipping the format check.
        ASSERT_TRUE(Magic.count(Ext)) << Path;
        // Only as many bytes as the magic holds are compared: four for ".png", three for ".jpg",
        // one for ".mp3".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(Head), Magic.at(Ext).size()), Magic.at(Ext)) << Path;
        if (a.Path.rfind("graphics/", 0) == 0)
        {
            SDL_Surface* p = IMG_Load(Path.c_str());
            ASSERT_NE(p, nullptr) << Path << ": " << IMG_GetError();
            EXPECT_GT(p->w, 0);
            SDL_FreeSurface(p);
        }
        else if (a.Path.rfind("sounds/music/", 0) == 0)
        {
            // Files under sounds/music/ are opened as music; every other sound is opened as a
            // chunk.
            Mix_Music* m = Mix_LoadMUS(Path.c_str());
            ASSERT_NE(m, nullptr) << Path << ": " << Mix_GetError();
            Mix_FreeMusic(m);
        }
        else
        {
            // Effects, the heartbeats and fanfares in Ogg included, are played
            // as chunks.
            Mix_Chunk* c = Mix_LoadWAV(Path.c_str());
            ASSERT_NE(c, nullptr) << Path << ": " << Mix_GetError();
            // alen counts the decoded sample bytes, so a header with no samples fails.
            EXPECT_GT(c->alen, 0u) << Path;
            Mix_FreeChunk(c);
        }
    }
}

TEST_F(GeneratedFiles, PicturesHaveTheSizesTheClientLaysOut)
{
    // name -> width, height (0: any)
    const std::map<std::string, std::pair<int, int>> Sizes = {
        {"buttons.png", {40, 40}},    // two rows of 20: caps of 4, middle of 32
        {"Panel_Bott.png", {800, 75}},  // the view ends 75 pixels above the bottom at 600 lines
        {"Panel_Topp.png", {800, 0}},
    };
    // A height of 0 in the table skips the height check, as for Panel_Topp.png.
    for (const auto& [Name, Size] : Sizes)
    {
        SDL_Surface* p = IMG_Load((DATA + "/graphics/" + Name).c_str());
        ASSERT_NE(p, nullptr) << Name;
        EXPECT_EQ(p->w, Size.first) << Name;
        if (Size.second)
        {
            EXPECT_EQ(p->h, Size.second) << Name;
        }
        SDL_FreeSurface(p);
    }
}

TEST(ContentList, EveryNamedFileIsInTheDataDirectory)
{
    std::ifstream In(DATA + "/assets.txt");
    // A checkout without the list skips this test instead of failing it.
    if (!In)
        GTEST_SKIP() << "no content list in " << DATA;
    std::string Line;
    int Checked = 0;
    while (std::getline(In, Line))
    {
        std::vector<std::string> f;
        std::stringstream Ss(Line);
        std::string Part;
        while (std::getline(Ss, Part, '|'))
        {
            // Trims spaces and tabs at both ends and a trailing '\r', so CRLF lines work; " image
            // " becomes "image", and an all-blank field becomes "".
            const size_t a = Part.find_first_not_of(" \t"), b = Part.find_last_not_of(" \t\r");
            f.push_back(a == std::string::npos ? "" : Part.substr(a, b - a + 1));
        }
        // Blank lines, comment lines and lines with no second field name no file.
        if (f.size() < 2 || f[0].empty() || f[0][0] == '#')
            continue;
        std::string Path;
        // Each kind maps to its directory; "anim" names a sprite sheet by its stem, so "walk" is
        // checked as graphics/sprites/walk.png.
        if (f[0] == "image")
            Path = "graphics/" + f[1];
        else if (f[0] == "sound" || f[0] == "music")
            Path = "sounds/" + f[1];
        else if (f[0] == "font")
            Path = f[1];
        else if (f[0] == "anim")
            Path = "graphics/sprites/" + f[1] + ".png";
        else
            continue;
        EXPECT_TRUE(fs::is_regular_file(DATA + "/" + Path)) << Path << " (" << f[0] << " " << f[1] << ")";
        ++Checked;
    }
    // A list holding only comments or unknown kinds fails here.
    EXPECT_GT(Checked, 0);
}

TEST(ClientAnimScript, CompilesWithoutAWordFromTheCompiler)
{
    // Every animation with a drawing, and one without, which is left out.
    std::vector<std::string> Names = {"no_such_anim"};
    for (const std::string& Line : gen::SpriteLayouts())
        Names.push_back(Line.substr(0, Line.find(' ')));
    ASSERT_GT(Names.size(), 20u);
    const std::string Script = gen::ClientAnimScript(Names);
    // "no_such_anim" has no layout, so the generated script must not mention it.
    EXPECT_EQ(Script.find("no_such_anim"), std::string::npos);
    EXPECT_NE(Script.find("strip(\"char_walk\", 8, 64, 64, 800.0, 0);"), std::string::npos);
    EXPECT_NE(Script.find("AddAnimPoint(\"weapon_rifle\", -1, 1,"), std::string::npos);
    std::string Asm, Report;
    EXPECT_TRUE(CompileText(Script, Asm, &Report)) << Report;
    // Warnings count too: the compiler must report nothing at all.
    EXPECT_EQ(Report, "");
}

TEST(ContentList, NamesThatLeaveTheirDirectoryAreDropped)
{
    // The process id in the name keeps concurrent runs out of each other's directory.
    const fs::path Dir = fs::temp_directory_path() / ("tv_assets_list_" + std::to_string(getpid()));
    fs::create_directories(Dir);
    // Hostile lines climb out with "..", are absolute, or use ".." in an anim stem; "a/./b.wav" is
    // odd, and "image" alone has no name field.
    std::ofstream(Dir / "assets.txt") << "# comment\n"
                                         "image | tiles/stone.png | maps/x.txt | fine\n"
                                         "image | ../../escape.png | x | hostile\n"
                                         "sound | /etc/abs.wav | x | hostile\n"
                                         "sound | a/./b.wav | x | odd\n"
                                         "anim | ../up | x | hostile\n"
                                         "image\n"
                                         "sound | weapons/new.wav | x | fine\n"
                                         "music | music/x.ogg | x | fine\n";
    std::set<std::string> Paths;
    for (const auto& a : gen::Manifest(Dir.string()))
        Paths.insert(a.Path);
    // The directory is removed as soon as the manifest is read, before any check runs.
    fs::remove_all(Dir);
    EXPECT_TRUE(Paths.count("graphics/tiles/stone.png"));
    EXPECT_TRUE(Paths.count("sounds/weapons/new.wav"));
    EXPECT_TRUE(Paths.count("sounds/music/x.ogg"));
    // The odd "a/./b.wav" may be dropped or rewritten; only leftover "..", "//" or "/./" fails.
    for (const auto& p : Paths)
    {
        EXPECT_EQ(p.find(".."), std::string::npos) << p;
        EXPECT_EQ(p.find("//"), std::string::npos) << p;
        EXPECT_EQ(p.find("/./"), std::string::npos) << p;
    }
}
}  // namespace
