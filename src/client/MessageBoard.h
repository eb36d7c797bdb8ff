#ifndef TV_CLIENT_MESSAGEBOARD_H
#define TV_CLIENT_MESSAGEBOARD_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <vector>

#include "framework/Colour.h"

class c2DGraphics;
class cFont;

// Display time of a line added without one: a base ...
constexpr float CHAT_BASE_MS = 1500.0f;
// ... plus this much for each byte of its text (colour codes included).
constexpr float CHAT_PER_BYTE_MS = 100.0f;
// Lines kept at most: more than any screen shows. Each is drawn every
// frame, so a flood of chat must not pile up; the oldest goes first.
constexpr size_t CHAT_MAX_LINES = 64;

// The chat board: timed text lines drawn top-down on translucent bars,
// fading during the last part of their time and removed once expired.
// Main thread only.
class cMessageBoard
{
public:
    struct sMessage
    {
        std::string Text; // with colour codes
        float Time;       // the clock's millisecond at which it expires
    };

    // What one pass of Draw shows of a line.
    struct sShown
    {
        const sMessage* pMessage;
        int Visible;    // characters drawn, colour codes left out
        float Fade;     // 1 while not fading, down to 0 at the expiry
    };

    using Clock = Uint32 (*)();

    cMessageBoard();

    void Init(c2DGraphics& Graphics, cFont& Font);
    // Time 0 or less: now plus the default display time of Text.
    void AddMessage(const std::string& Text, float Time);
    // Draws the lines at the renderer's current position, oldest on top, and
    // removes the expired ones; MaxRows < 0 means no limit, FadeTime is the
    // length of the fade in ms.
    void Draw(int MaxRows, float FadeTime);

    // Removes the expired lines among the first MaxRows and reports what the
    // others show; Draw's first half, without drawing.
    std::vector<sShown> Pass(int MaxRows, float FadeTime);

    // The characters a text shows: the colour codes are not drawn.
    static int VisibleLength(const std::string& Text);

    const std::list<sMessage>& Messages() const { return m_Messages; }
    int CharWidth() const { return m_CharWidth; }
    int CharHeight() const { return m_CharHeight; }
    // The clock lines are timed with: GetTime unless a test sets its own
    // (null restores GetTime).
    void SetClock(Clock Now);

private:
    c2DGraphics* m_pGraphics = nullptr; // not owned; null until Init
    cFont* m_pFont = nullptr;           // not owned; null until Init
    int m_CharWidth = 0;                // the letter W in m_pFont
    int m_CharHeight = 0;
    std::list<sMessage> m_Messages;     // oldest first
    GL_Colour m_BGColour{0.0f, 0.0f, 0.0f, 0.33f};
    GL_Colour m_TextColour{1.0f, 1.0f, 1.0f, 1.0f};
    Clock m_Clock;
};

#endif
