/*
 * A one-line text field. A left press places the caret, or selects everything when it comes within
 * TEXTFIELD_DOUBLE_CLICK_MS of the last one, and dragging moves the selection anchor. KeyDown runs
 * a key once through ExeKey and remembers it; Paint repeats the remembered key on schedule before
 * drawing the border, the selection shade, the visible slice of text and the blinking caret.
 * m_Position (caret) and m_Selection (anchor) bound the selection in either order. Insert filters
 * bytes through IsValidChar and, like SetText, keeps the text within TEXTFIELD_MAX_BYTES.
 */
#include "GUITextField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "clipboard/Clipboard.h"
#include "framework/Util.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"

cGUITextField::cGUITextField()
    : m_CaretTimer(Now()), m_ClickTimer(Now() - TEXTFIELD_DOUBLE_CLICK_MS)
{
    // Symbol 0 means no key is held, so Paint repeats nothing until a key is pressed.
    std::memset(&m_LastKey, 0, sizeof m_LastKey);
}

void cGUITextField::SetCallback(TRIGGERFUNC Func, long CustomData)
{
    m_Func = Func;
    m_CustomData = CustomData;
}

void cGUITextField::SetText(const std::string& Text)
{
    m_Text = Text.substr(0, TEXTFIELD_MAX_BYTES);
    m_Position = 0;
    m_Selection = -1;
}

void cGUITextField::SetPos(const SDL_Rect& Rect)
{
    SDL_Rect r = Rect;
    r.h = TEXTFIELD_HEIGHT;
    cBaseGUIObject::SetPos(r);
}

void cGUITextField::Focused(bool Flag)
{
    // Losing focus stops repetition, since the key's release may be delivered elsewhere.
    if (!Flag)
        m_LastKey.sym = SDLK_UNKNOWN;
}

void cGUITextField::Clear(bool All)
{
    cBaseGUIObject::Clear(All);
    m_LastKey.sym = SDLK_UNKNOWN;
}

int cGUITextField::GetScroll()
{
    const int cw = CharWidth(Font());
    if (cw <= 0)
        return 0;
    // Characters that fit inside the 2-pixel margins, e.g. width 104 with 8-pixel characters gives
    // (104 - 4) / 8 = 12.
    const long Visible = (GetPos().w - 4) / cw;
    const long Length = static_cast<long>(m_Text.size());
    if (Length < Visible)
        return 0;
    // Keeps the caret centred but never scrolls past the last full window. With 30 bytes and 12
    // visible, caret 20 gives min(14, 18) = 14, and caret 3 gives max(0, -3) = 0.
    return static_cast<int>(std::max(0L, std::min(m_Position - Visible / 2, Length - Visible)));
}

bool cGUITextField::CharAt(int X, long& Index)
{
    const int cw = CharWidth(Font());
    if (cw <= 0)
        return false;
    // Not clamped: it may be negative or past the end, so each caller limits it itself.
    Index = (X - GetPos().x) / cw + GetScroll();
    return true;
}

void cGUITextField::MouseDown(int X, int Y, int Btn, bool Press)
{
    SetFocus(true);
    if (Btn == GUI_MOUSE_LEFT && Press)
    {
        const Uint32 Time = Now();
        long Index = 0;
        // A quick second press selects all only when nothing is selected yet; with a selection, it
        // places the caret and clears the selection instead.
        if (Time - m_ClickTimer < TEXTFIELD_DOUBLE_CLICK_MS && m_Selection < 0)
        {
            m_Selection = 0;
            m_Position = static_cast<long>(m_Text.size());
        }
        else if (CharAt(X, Index))
        {
            m_Position = std::max(0L, std::min(Index, static_cast<long>(m_Text.size())));
            m_Selection = -1;
        }
        m_ClickTimer = Time;
        m_CaretTimer = Time;
    }
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUITextField::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    long Index = 0;
    // Btn here is a button mask (SDL_BUTTON), not a button number as in MouseDown. An index
    // outside the text leaves the anchor where it was.
    if (GotFocus() && Btn == SDL_BUTTON(GUI_MOUSE_LEFT) && CharAt(X, Index) && Index >= 0 &&
        Index < static_cast<long>(m_Text.size()))
        m_Selection = Index;
    cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
}

void cGUITextField::KeyDown(SDL_keysym Keysym, bool Press)
{
    if (Press)
    {
        // Held before the key acts: a callback that leaves the screen clears
        // this field, and that must also forget the key, or its repetition
        // would fire the callback again when the screen comes back.
        m_LastKey = Keysym;
        // The first repetition waits KEY_REPEAT_DELAY_MS; Paint moves m_KeyTimer on after that.
        m_KeyTimer = Now() + KEY_REPEAT_DELAY_MS;
        ExeKey(Keysym);
    }
    else if (Keysym.sym == m_LastKey.sym)
    {
        // Only the release of the remembered key stops repetition.
        m_LastKey.sym = SDLK_UNKNOWN;
    }
}

void cGUITextField::RemoveSelection()
{
    if (m_Selection < 0)
        return;
    // Anchor 7 and caret 3 erase the 4 bytes starting at 3, and the caret stays at 3.
    const long a = std::min(m_Selection, m_Position), b = std::max(m_Selection, m_Position);
    m_Text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_Position = a;
    m_Selection = -1;
}

void cGUITextField::Insert(const char* p, size_t n)
{
    std::string Add;
    // Rejected bytes are skipped without counting. With 250 bytes already, 10 valid pasted bytes
    // add only 5.
    for (size_t i = 0; i < n && m_Text.size() + Add.size() < TEXTFIELD_MAX_BYTES; ++i)
        if (IsValidChar(p[i]))
            Add += p[i];
    m_Text.insert(static_cast<size_t>(m_Position), Add);
    m_Position += static_cast<long>(Add.size());
}

void cGUITextField::Paste()
{
    int Len = 0;
    char* pData = nullptr;
    get_scrap(SCRAP_TEXT, &Len, &pData);
    if (Len > 0 && pData)
    {
        // The returned text ends at its zero byte.
        const char* pEnd = static_cast<const char*>(std::memchr(pData, 0, static_cast<size_t>(Len)));
        Insert(pData, pEnd ? static_cast<size_t>(pEnd - pData) : static_cast<size_t>(Len));
    }
    std::free(pData);
}

void cGUITextField::ExeKey(SDL_keysym& Key)
{
    const bool Shift = (Key.mod & KMOD_SHIFT) != 0;
    const bool Ctrl = (Key.mod & KMOD_CTRL) != 0;
    // Only the low byte of the key's character is typed, and only when IsValidChar accepts it.
    const char Typed = static_cast<char>(Key.unicode & 0xFF);
    const long Length = static_cast<long>(m_Text.size());
    const SDLKey Sym = Key.sym;
    // Left and Right count as moves only when the caret can move, so it stays within 0..length.
    const bool Move = (Sym == SDLK_RIGHT && m_Position < Length) || (Sym == SDLK_LEFT && m_Position > 0) ||
                      Sym == SDLK_HOME || Sym == SDLK_END;

    if (Sym == SDLK_RETURN || Sym == SDLK_KP_ENTER)
    {
        if (m_Func)
            m_Func(m_CustomData);
    }
    else if (Move)
    {
        if (!Shift)
            m_Selection = -1;
        else if (m_Selection < 0)
            m_Selection = m_Position;
        if (Sym == SDLK_RIGHT)
            ++m_Position;
        else if (Sym == SDLK_LEFT)
            --m_Position;
        else
            m_Position = Sym == SDLK_HOME ? 0 : Length;
    }
    else if (Ctrl && (Sym == SDLK_c || Sym == SDLK_x))
    {
        // Copying or cutting with nothing selected does nothing.
        if (m_Selection >= 0)
        {
            // The selected bytes only: the clipboard adds the zero byte
            // of its own stored form.
            const long a = std::min(m_Selection, m_Position), b = std::max(m_Selection, m_Position);
            put_scrap(SCRAP_TEXT, static_cast<int>(b - a), m_Text.data() + a);
            if (Sym == SDLK_x)
                RemoveSelection();
        }
    }
    else if (IsValidChar(Typed) || Sym == SDLK_BACKSPACE || Sym == SDLK_DELETE || (Ctrl && Sym == SDLK_v))
    {
        const bool Deleting = Sym == SDLK_BACKSPACE || Sym == SDLK_DELETE;
        // Typing or pasting over a selection replaces it; Backspace or Delete with a selection
        // removes only the selection.
        if (m_Selection >= 0)
            RemoveSelection();
        else if (Sym == SDLK_BACKSPACE && m_Position > 0)
            m_Text.erase(static_cast<size_t>(--m_Position), 1);
        else if (Sym == SDLK_DELETE && m_Position < Length)
            m_Text.erase(static_cast<size_t>(m_Position), 1);
        if (Ctrl && Sym == SDLK_v)
            Paste();
        else if (!Deleting)
            Insert(&Typed, 1);
    }
    // Every key restarts the blink, so the caret shows at once after an edit.
    m_CaretTimer = Now();
}

void cGUITextField::Paint()
{
    // Repetition is timed by the frames, drawn or not.
    const Uint32 Time = Now();
    // The signed difference stays correct across wraparound and waits while m_KeyTimer is still
    // ahead. For a press at 1000 the timer is 1600; at 1650 the key repeats and the next repeat
    // comes at 1700 or later.
    if (m_LastKey.sym != SDLK_UNKNOWN && static_cast<Sint32>(Time - m_KeyTimer) >= static_cast<Sint32>(KEY_REPEAT_MS))
    {
        m_KeyTimer = Time;
        SDL_keysym Key = m_LastKey;
        ExeKey(Key);
    }
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const SDL_Rect& r = GetPos();
    pGfx->DrawBox(r.x, r.y, r.x + r.w, r.y + r.h, m_BorderColour.GetpFloat());

    cFont* pFont = Font();
    const int cw = CharWidth(pFont);
    if (cw > 0)
    {
        const long Scroll = GetScroll();
        const long Visible = (r.w - 4) / cw;
        pGfx->PushMatrix();
        pGfx->SetPos(r.x + 2, r.y);
        if (m_Selection >= 0)
        {
            // Pixels from the text's left edge, clipped to the box. With scroll 5, anchor 2, caret
            // 9 and 8-pixel characters, a = -24 becomes 0 and b = 32.
            long a = (m_Selection - Scroll) * cw, b = (m_Position - Scroll) * cw;
            if (a > b)
                std::swap(a, b);
            a = std::max(a, 0L);
            b = std::min(b, static_cast<long>(r.w) - 2);
            GL_Colour Shade = m_BorderColour;
            Shade.a /= 2.0f;
            if (a < b) // a selection wholly out of view shows nothing
                pGfx->DrawFillBox(static_cast<Sint16>(a), 0, static_cast<Sint16>(b), r.h, Shade.GetpFloat());
        }
        pGfx->SetPos(0, r.h / 2);
        if (Scroll < static_cast<long>(m_Text.size()))
        {
            const std::string Shown = m_Text.substr(static_cast<size_t>(Scroll), static_cast<size_t>(std::max(0L, Visible)));
            if (!Shown.empty())
                pFont->DrawString(Shown.c_str(), DS_ALIGN_LEFT, m_TextColour.GetpFloat());
        }
        pGfx->PopMatrix();

        if (GotFocus())
        {
            const Uint32 Since = Time - m_CaretTimer;
            // Drawn during the first CARET_SHOWN_MS of each cycle, hidden until CARET_BLINK_MS,
            // and then the cycle restarts.
            if (Since < CARET_SHOWN_MS)
            {
                // The caret's column relative to the scroll, with the 2-pixel margin; it is drawn
                // as an upright line with 3-pixel bars at both ends.
                const Sint16 cx = static_cast<Sint16>(r.x + (m_Position - Scroll) * cw + 2);
                const Sint16 Top = r.y + 2, Bottom = r.y + r.h - 2;
                const float* c = m_TextColour.GetpFloat();
                pGfx->DrawLine(cx, Top, cx, Bottom, c);
                pGfx->DrawLine(cx - 3, Top, cx + 3, Top, c);
                pGfx->DrawLine(cx - 3, Bottom, cx + 3, Bottom, c);
            }
            else if (Since >= CARET_BLINK_MS)
            {
                m_CaretTimer = Time;
            }
        }
    }
    cBaseGUIObject::Paint();
}
