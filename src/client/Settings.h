#ifndef TV_CLIENT_SETTINGS_H
#define TV_CLIENT_SETTINGS_H

#include <SDL/SDL.h>

#include <cstddef>

#include "framework/Geometry.h"

class cSerializer;

// The settings file, below the working directory.
constexpr const char* SETTINGS_FILE = "./settings";
// Its length: three flags, two 16-bit sides and two 32-bit volumes.
constexpr size_t SETTINGS_SIZE = 15;

// The screen mode at program start, and what an unusable value falls back to.
constexpr Sint16 DEFAULT_WIDTH = 800;
constexpr Sint16 DEFAULT_HEIGHT = 600;
constexpr Uint8 DEFAULT_BPP = 32;
// A side outside these bounds is no usable window: 0 scales every image to
// nothing, and a side past the bound asks for more memory than any screen has.
constexpr int MIN_SCREEN_SIDE = 320;
constexpr int MAX_SCREEN_SIDE = 8192;
constexpr int DEFAULT_MUSIC_VOLUME = 32;
constexpr int DEFAULT_SOUND_VOLUME = 128;

// The screen mode every layout is computed from; main thread only.
extern sResolution g_Res;
// Set when saved settings need a new window; main thread only.
extern bool g_Restart;

// What the settings file holds, in file order.
struct sSettings
{
    bool UseOpenGL = false;
    bool Fullscreen = false;
    bool DisplayBG = true;
    Sint16 Width = DEFAULT_WIDTH;
    Sint16 Height = DEFAULT_HEIGHT;
    Sint32 MusicVolume = DEFAULT_MUSIC_VOLUME;
    Sint32 SoundVolume = DEFAULT_SOUND_VOLUME;
};

// Takes the values in file order until the bytes run out; a value whose
// bytes are missing keeps what Settings held, and so does every later one.
void ReadSettings(cSerializer& Data, sSettings& Settings);
void WriteSettings(cSerializer& Data, const sSettings& Settings);

// Width or height: Side when usable, else Default with a log line naming
// What ("width" or "height") and the source of the value.
Sint16 CheckScreenSide(long Side, Sint16 Default, const char* What, const char* Source);
// Colour depth: 8, 16, 24 or 32, else the default with a log line.
Uint8 CheckScreenBpp(long Bpp, const char* Source);

#endif
