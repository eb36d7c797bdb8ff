/*
 * Reads and writes the settings record in the field order of sSettings, and checks screen sides
 * and colour depth from outside sources, falling back to a default with a log line.
 */
#include "Settings.h"

#include "framework/Logger.h"
#include "framework/Serializer.h"

sResolution g_Res{DEFAULT_WIDTH, DEFAULT_HEIGHT, DEFAULT_BPP};
bool g_Restart = false;

void ReadSettings(cSerializer& Data, sSettings& Settings)
{
    // Each Get leaves the value alone when its bytes are missing, and the
    // chain stops there.
    Data.Get(Settings.UseOpenGL) && Data.Get(Settings.Fullscreen) && Data.Get(Settings.DisplayBG) &&
        Data.Get(Settings.Width) && Data.Get(Settings.Height) && Data.Get(Settings.MusicVolume) &&
        Data.Get(Settings.SoundVolume);
}

// Must keep ReadSettings' order, or every later field is read into the wrong member.
void WriteSettings(cSerializer& Data, const sSettings& Settings)
{
    Data.Put(Settings.UseOpenGL);
    Data.Put(Settings.Fullscreen);
    Data.Put(Settings.DisplayBG);
    Data.Put(Settings.Width);
    Data.Put(Settings.Height);
    Data.Put(Settings.MusicVolume);
    Data.Put(Settings.SoundVolume);
}

Sint16 CheckScreenSide(long Side, Sint16 Default, const char* What, const char* Source)
{
    // Both bounds count as usable: 320 and 8192 pass, while 0 or 100000 give Default; the range
    // fits Sint16, so the cast cannot overflow.
    if (Side >= MIN_SCREEN_SIDE && Side <= MAX_SCREEN_SIDE)
        return static_cast<Sint16>(Side);
    g_Logger.LogLine("Screen ", What, " ", Side, " from ", Source, " is not between ", MIN_SCREEN_SIDE,
                     " and ", MAX_SCREEN_SIDE, ", using ", Default, "\n");
    return Default;
}

Uint8 CheckScreenBpp(long Bpp, const char* Source)
{
    if (Bpp == 8 || Bpp == 16 || Bpp == 24 || Bpp == 32)
        return static_cast<Uint8>(Bpp);
    g_Logger.LogLine("Colour depth ", Bpp, " from ", Source, " is not 8, 16, 24 or 32, using ",
                     static_cast<int>(DEFAULT_BPP), "\n");
    return DEFAULT_BPP;
}
