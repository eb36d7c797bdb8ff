/*
 * Keeps the board's timed chat lines and draws them. AddMessage appends a line that expires at a
 * time on m_Clock and drops the oldest line past CHAT_MAX_LINES. Draw runs Pass, which erases
 * expired lines and reports the fade and visible width of the rest, then paints each line on a bar
 * one row below the last. Draw does nothing until Init has given it the renderer and the font.
 */
#include "MessageBoard.h"

#include "framework/Util.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"

cMessageBoard::cMessageBoard() : m_Clock(&GetTime) {}

void cMessageBoard::SetClock(Clock Now)
{
    // A null clock falls back to GetTime, so m_Clock is never null when AddMessage and Pass call
    // it.
    m_Clock = Now ? Now : &GetTime;
}

void cMessageBoard::Init(c2DGraphics& Graphics, cFont& Font)
{
    m_pGraphics = &Graphics;
    m_pFont = &Font;
    m_CharWidth = Font.GetCharWidth('W');
    m_CharHeight = Font.GetCharHeight('W');
}

void cMessageBoard::AddMessage(const std::string& Text, float Time)
{
    if (Time <= 0.0f)
        Time = static_cast<float>(m_Clock()) + CHAT_BASE_MS + CHAT_PER_BYTE_MS * static_cast<float>(Text.size());
    m_Messages.push_back({Text, Time});
    if (m_Messages.size() > CHAT_MAX_LINES)
        m_Messages.pop_front();
}

int cMessageBoard::VisibleLength(const std::string& Text)
{
    // The font draws what the colour-code split leaves, so the bar is
    // measured from the same split.
    return static_cast<int>(TextColour::ExtractString(Text).size());
}

std::vector<cMessageBoard::sShown> cMessageBoard::Pass(int MaxRows, float FadeTime)
{
    std::vector<sShown> Shown;
    const float Now = static_cast<float>(m_Clock());
    int i = 0;
    // continue still runs ++i, so erased lines count toward MaxRows as well as shown ones.
    for (auto it = m_Messages.begin(); it != m_Messages.end() && (MaxRows < 0 || i < MaxRows); ++i)
    {
        if (!(Now < it->Time))
        {
            it = m_Messages.erase(it);
            continue;
        }
        float Fade = 1.0f;
        if (!(Now + FadeTime < it->Time))
            Fade = (it->Time - Now) / FadeTime;
        Shown.push_back({&*it, VisibleLength(it->Text), Fade});
        ++it;
    }
    return Shown;
}

void cMessageBoard::Draw(int MaxRows, float FadeTime)
{
    if (!m_pGraphics || !m_pFont)
        return;
    m_pGraphics->PushMatrix();
    for (const sShown& Line : Pass(MaxRows, FadeTime))
    {
        GL_Colour Bar = m_BGColour;
        GL_Colour Text = m_TextColour;
        Bar.a *= Line.Fade;
        Text.a *= Line.Fade;
        const Sint16 Top = static_cast<Sint16>(-m_CharHeight / 2), Bottom = static_cast<Sint16>(m_CharHeight / 2);
        const Sint16 Right = static_cast<Sint16>(m_CharWidth * Line.Visible);
        // In OpenGL the bar and its text go as one picture where that shows
        // the same: its pixels are shaded once, not twice.
        if (!m_pFont->DrawStringOnBox(Line.pMessage->Text.c_str(), DS_ALIGN_LEFT, Text.GetpFloat(), 0, Top, Right,
                                      Bottom, Bar.GetpFloat()))
        {
            m_pGraphics->DrawFillBox(0, Top, Right, Bottom, Bar.GetpFloat());
            m_pFont->DrawString(Line.pMessage->Text.c_str(), DS_ALIGN_LEFT, Text.GetpFloat());
        }
        m_pGraphics->SetPos(0.0f, static_cast<float>(m_CharHeight));
    }
    m_pGraphics->PopMatrix();
}
