/*
 * Builds the ordered list of assets to generate; each asset pairs an output path with a function
 * that writes that file, plus an Always flag. A fixed set of pictures and sounds comes first. Then
 * each line of the content list below DataDir adds a checked name, drawn by the recipe its kind
 * and directory prefix choose. A path already in the list is skipped, so the first entry for a
 * path is the one kept. When the list names any animation, a client script listing those
 * animations is appended last.
 */
#include "Recipes.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace gen
{
namespace
{
constexpr const char* GRAPHICS = "graphics/";
constexpr const char* SOUNDS = "sounds/";
// The content list below the data directory: "kind | name | named by | what".
constexpr const char* CONTENT_LIST = "assets.txt";
// The client script that registers the animations' frames.
constexpr const char* ANIM_SCRIPT = "scripts/anims.zss";

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    // Returns "" when the string is only blanks, tabs and carriage returns; otherwise both ends
    // are cut, e.g. "  a b\r" -> "a b".
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Base name without directory and extension: "tiles/rock.png" -> "rock".
std::string Stem(const std::string& Name)
{
    const size_t Slash = Name.rfind('/');
    std::string s = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
    const size_t Dot = s.rfind('.');
    return Dot == std::string::npos ? s : s.substr(0, Dot);
}

// A picture named by the content that no recipe knows: a plain marker, so
// that the client still finds a file of that name.
bool MakeMarker(const std::string& Path)
{
    cCanvas C(32, 32);
    C.Fill(RoundRect(2, 2, 30, 30, 6), Solid(Rgb(200, 60, 200)), 0, 0, 32, 32);
    return WriteImage(Path, C);
}

// A content name must stay below its directory: relative, no "..".
bool SafeName(const std::string& Name)
{
    // Rejects absolute names, names ending in a directory and backslash separators before the
    // per-part check.
    if (Name.empty() || Name[0] == '/' || Name.back() == '/' || Name.find('\\') != std::string::npos)
        return false;
    std::stringstream Parts(Name);
    std::string Part;
    // Splitting on '/' yields an empty part for "a//b", so doubled slashes are rejected along with
    // "." and ".." parts.
    while (std::getline(Parts, Part, '/'))
        if (Part.empty() || Part == "." || Part == "..")
            return false;
    return true;
}

// Content pictures land under GRAPHICS, e.g. "tiles/rock.png" becomes "graphics/tiles/rock.png".
sAsset Image(const std::string& Name, std::function<bool(const std::string&)> Make) { return sAsset{GRAPHICS + Name, std::move(Make)}; }

sAsset ContentImage(const std::string& Name)
{
    // The lambda captures the stem, so "tiles/rock.png" calls MakeTileSet("rock", path). Names
    // under any other directory get the marker.
    if (StartsWith(Name, "tiles/"))
        return Image(Name, [S = Stem(Name)](const std::string& P) { return MakeTileSet(S, P); });
    if (StartsWith(Name, "backgrounds/"))
        return Image(Name, [S = Stem(Name)](const std::string& P) { return MakeBackground(S, P); });
    return Image(Name, MakeMarker);
}

sAsset Sound(const std::string& Name)
{
    // Music and sounds both keep the full name, subdirectory included, both in the path and in the
    // recipe call.
    if (StartsWith(Name, "music/"))
        return sAsset{SOUNDS + Name, [Name](const std::string& P) { return MakeMusic(Name, P); }};
    return sAsset{SOUNDS + Name, [Name](const std::string& P) { return MakeSound(Name, P); }};
}
}  // namespace

std::vector<sAsset> Manifest(const std::string& DataDir)
{
    std::vector<sAsset> All = {
        Image("buttons.png", MakeButtons),
        Image("tavrune.png", MakeLogo),
        Image("icon.png", MakeIcon),
        Image("cursor.png", MakeCursor),
        Image("arrow.png", MakeArrow),
        Image("Start_back.jpg", MakeMenuBack),
        Image("settingsscreen.jpg", MakeSettingsBack),
        Image("helpscreen.jpg", MakeHelpBack),
        Image("Health_ring.png", MakeHealthRing),
        Image("Panel_Topp.png", MakePanelTop),
        Image("Panel_Bott.png", MakePanelBottom),
    };
    for (const char* Name :
         {"click.wav", "hit_indication.wav", "ouch.wav", "explosion.wav", "roflcopter.wav", "playercon.wav", "playerdiscon.wav", "connect.wav",
          "disconnect.wav", "heartbeat.ogg", "heartbeat_faster.ogg", "heartbeat_fastest.ogg", "winfanfare.ogg", "base/winbase.ogg",
          "base/capturebase.ogg", "ctf/getflag.ogg", "ctf/capturefanfare.ogg", "spree/firstblood.wav", "spree/Double_Kill.wav",
          "spree/triple_kill.wav", "spree/UltraKill.wav", "spree/monsterkill.wav", "spree/Killing_Spree.wav", "spree/Dominating.wav",
          "spree/MegaKill.wav", "spree/Unstoppable.wav", "spree/WhickedSick.wav", "spree/monster_kill.wav", "spree/GodLike.wav",
          "spree/HolyShit.wav", "music/Tavrune - Menu Theme.mp3"})
        All.push_back(Sound(Name));

    // Seeded with the fixed paths before the content list is read, so a content line cannot
    // replace a built-in recipe.
    std::set<std::string> Seen;
    for (const sAsset& a : All)
        Seen.insert(a.Path);
    // If the file cannot be opened, the first getline fails and only the fixed assets are
    // returned.
    std::ifstream In(DataDir + "/" + CONTENT_LIST);
    std::vector<std::string> Anims;
    std::string Line;
    int LineNr = 0;
    while (std::getline(In, Line))
    {
        ++LineNr;
        // Blank lines and lines whose first non-blank character is '#' are skipped before any
        // splitting.
        if (Trim(Line).empty() || Trim(Line)[0] == '#')
            continue;
        std::vector<std::string> Fields;
        std::stringstream Ss(Line);
        std::string f;
        while (std::getline(Ss, f, '|'))
            Fields.push_back(Trim(f));
        // A line needs at least the kind and a non-empty name; the "named by" and "what" fields
        // are never read.
        if (Fields.size() < 2 || Fields[1].empty())
            continue;
        const std::string& Kind = Fields[0];
        const std::string& Name = Fields[1];
        // The name is checked once here, before any kind builds a path from it.
        if (!SafeName(Name))
        {
            std::fprintf(stderr, "genassets: %s line %d: dropped the name \"%s\", which leaves its directory\n", CONTENT_LIST, LineNr, Name.c_str());
            continue;
        }
        sAsset a;
        if (Kind == "image")
            a = ContentImage(Name);
        else if (Kind == "sound" || Kind == "music")
            a = Sound(Name);
        else if (Kind == "anim")
        {
            Anims.push_back(Name);
            // A sprite whose recipe fails still gets a file, because the marker is drawn into the
            // same path.
            a = Image("sprites/" + Name + ".png", [Name](const std::string& P) { return MakeSprite(Name, P) || MakeMarker(P); });
        }
        else
            continue;  // fonts are copied, not drawn
        // insert reports false for a path already seen, and the duplicate is dropped without a
        // message.
        if (Seen.insert(a.Path).second)
            All.push_back(std::move(a));
    }
    if (!Anims.empty())
    {
        // The lambda takes its own copy of the animation names, so the script lists every
        // animation line read, duplicates included.
        sAsset Script{ANIM_SCRIPT, [Anims](const std::string& P) {
                          std::ofstream Out(P, std::ios::binary | std::ios::trunc);
                          Out << ClientAnimScript(Anims);
                          return static_cast<bool>(Out);
                      }};
        Script.Always = true;
        All.push_back(std::move(Script));
    }
    return All;
}
}  // namespace gen
