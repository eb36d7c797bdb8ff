// Shared pieces of the widget tests: synthetic keys, a clock the test
// moves by hand, and the client's font.
#ifndef TV_TESTS_GUI_HELPERS_H
#define TV_TESTS_GUI_HELPERS_H

#include <SDL/SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/Font.h"
#include "gui/GUIBase.h"

namespace guitest
{
const std::string FONT = std::string(TV_SOURCE_DIR) + "/data/cour.ttf";

inline SDL_keysym Key(SDLKey Sym, Uint16 Unicode = 0, SDLMod Mod = KMOD_NONE)
{
    SDL_keysym k;
    std::memset(&k, 0, sizeof k);
    k.sym = Sym;
    k.unicode = Unicode;
    k.mod = Mod;
    return k;
}

// A typed character as SDL reports it.
inline SDL_keysym Char(char c)
{
    return Key(static_cast<SDLKey>(static_cast<unsigned char>(c)), static_cast<unsigned char>(c));
}

// The widgets' clock while it lives; starts well past 0.
class cFakeClock
{
public:
    cFakeClock() { ms_Now = 100000; cBaseGUIObject::SetClock([] { return ms_Now; }); }
    ~cFakeClock() { cBaseGUIObject::SetClock(nullptr); }
    void Advance(Uint32 Ms) { ms_Now += Ms; }
    Uint32 Now() const { return ms_Now; }

private:
    static inline Uint32 ms_Now = 0;
};

// The client's 14-point font, or null when it cannot be opened.
inline std::unique_ptr<cFont> OpenFont(int Size = 14)
{
    auto p = std::make_unique<cFont>();
    if (!p->Create(FONT.c_str(), Size))
        return nullptr;
    return p;
}
}

#endif
