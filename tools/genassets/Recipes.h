#ifndef TV_GENASSETS_RECIPES_H
#define TV_GENASSETS_RECIPES_H

// Every generated file: the table of names with the recipe that makes each,
// and the recipes themselves.

#include "Encode.h"
#include "Raster.h"
#include "Synth.h"

#include <functional>
#include <string>
#include <vector>

namespace gen
{
// Raise when any recipe changes, so that files made by an older generator
// are made again.
constexpr int ASSET_VERSION = 5;

struct sAsset
{
    std::string Path;  // below the data directory, e.g. "graphics/buttons.png"
    std::function<bool(const std::string& FullPath)> Make;
    // Cheap text made on every run, so it follows the content list.
    bool Always = false;
};

// The client's own files, then every image, sound and music name of the
// content list "assets.txt" in the data directory (when it exists) that is
// not among them; each name once.
std::vector<sAsset> Manifest(const std::string& DataDir);

// Interface pictures.
bool MakeButtons(const std::string& Path);
bool MakeCursor(const std::string& Path);
bool MakeArrow(const std::string& Path);
bool MakeHealthRing(const std::string& Path);
bool MakePanelTop(const std::string& Path);
bool MakePanelBottom(const std::string& Path);
bool MakeLogo(const std::string& Path);
bool MakeIcon(const std::string& Path);
bool MakeMenuBack(const std::string& Path);
bool MakeSettingsBack(const std::string& Path);
bool MakeHelpBack(const std::string& Path);

// World pictures: tile sets, level backgrounds, animation frames.
bool MakeTileSet(const std::string& Name, const std::string& Path);
bool MakeBackground(const std::string& Name, const std::string& Path);
// The frames of an animation as one strip; false for a name without a
// drawing (the caller then makes a plain marker).
bool MakeSprite(const std::string& Anim, const std::string& Path);
// One line an animation with a drawing: name, picture, frame count and size,
// length, kind and attachment points (point 1 is the hand that holds the
// weapon and, on a weapon, its grip).
std::vector<std::string> SpriteLayouts();
// A ZOLT client script that registers those of the named animations that
// have a drawing, with their attachment points.
std::string ClientAnimScript(const std::vector<std::string>& Anims);

// Sounds and music by their name below "sounds/".
bool MakeSound(const std::string& Name, const std::string& Path);
bool MakeMusic(const std::string& Name, const std::string& Path);
}  // namespace gen

#endif
