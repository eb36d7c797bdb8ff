// Fonts: the fixed-cell layout (cells, lines, alignment, colour runs) on
// the data directory's fixed-pitch font, and DrawString in both back ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/Font.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "graphics_helpers.h"

namespace
{
using gfxtest::Render;
using gfxtest::sFrame;

const std::string FONT = std::string(TV_SOURCE_DIR) + "/data/cour.ttf";

// Where the ink of an image lies within a band of rows: the first and last
// column with any opaque pixel, and the colour that dominates there.
struct sInk
{
    int First = -1, Last = -1;
    int Red = 0, Blue = 0; // counts of red-dominant and blue-dominant pixels
};

sInk InkIn(const cImage& Img, int Top, int Bottom, int Left = 0, int Right = -1)
{
    SDL_Surface* s = Img.GetSurf();
    if (Right < 0)
        Right = s->w;
    sInk Ink;
    for (int y = Top; y < Bottom; ++y)
        for (int x = Left; x < Right; ++x)
        {
            Uint8 r, g, b, a;
            SDL_GetRGBA(getpixel(s, x, y), s->format, &r, &g, &b, &a);
            if (a < 128)
                continue;
            if (Ink.First < 0 || x < Ink.First)
                Ink.First = x;
            Ink.Last = std::max(Ink.Last, x);
            Ink.Red += r > b;
            Ink.Blue += b > r;
        }
    return Ink;
}

class GraphicsFont : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Font.Create(FONT.c_str(), 14)) << FONT << " is made by tools/build.sh";
        w = m_Font.GetCharWidth('W');
        h = m_Font.GetCharHeight('W');
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
    }
    std::unique_ptr<cImage> Layout(const char* Str, int Flags, const float* pColour = nullptr)
    {
        return std::unique_ptr<cImage>(m_Font.Draw(Str, Flags, pColour));
    }

    cFont m_Font;
    int w = 0, h = 0;
};

TEST_F(GraphicsFont, BlockIsCountedInCells)
{
    struct sCase
    {
        const char* Str;
        int Cols, Rows;
    };
    const sCase Cases[] = {{"a", 1, 1}, {"ab\ncd", 2, 2}, {"abcd\nab", 4, 2}, {"ab\n", 2, 2},
                           {"x\n\nxyz", 3, 3}, {"|cffff0000ab|rcd", 4, 1}};
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Str);
        auto Img = Layout(c.Str, DS_ALIGN_LEFT | DS_BLENDED);
        ASSERT_TRUE(Img);
        EXPECT_EQ(Img->GetWidth(), c.Cols * w);
        EXPECT_EQ(Img->GetHeight(), c.Rows * h);
    }
    EXPECT_EQ(Layout("", DS_ALIGN_LEFT), nullptr);
}

TEST_F(GraphicsFont, LinesAndAlignment)
{
    // "abcd" over "ab": where the short second line's ink starts.
    struct sCase
    {
        int Flags;
        int SecondLineCell; // in cells from the block's left edge
    };
    const sCase Cases[] = {{DS_ALIGN_LEFT, 0},
                           {0, 0},
                           {DS_ALIGN_CENTER, 1},
                           {DS_ALIGN_RIGHT, 2},
                           {DS_ALIGN_LEFT | DS_ALIGN_CENTER | DS_ALIGN_RIGHT, 2}};
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Flags);
        auto Img = Layout("abcd\nab", c.Flags | DS_BLENDED);
        ASSERT_TRUE(Img);
        sInk First = InkIn(*Img, 0, h), Second = InkIn(*Img, h, 2 * h);
        EXPECT_LT(First.First, w);
        EXPECT_GE(First.Last, 3 * w);
        EXPECT_GE(Second.First, c.SecondLineCell * w);
        EXPECT_LT(Second.First, (c.SecondLineCell + 1) * w);
        EXPECT_LT(Second.Last, (c.SecondLineCell + 2) * w);
    }
}

TEST_F(GraphicsFont, ColourRunsFollowEachOther)
{
    for (int Flags : {int(DS_ALIGN_LEFT), DS_ALIGN_LEFT | DS_BLENDED})
    {
        SCOPED_TRACE(Flags);
        auto Img = Layout("|cffff0000RR|cff0000ffBB", Flags);
        ASSERT_TRUE(Img);
        EXPECT_EQ(Img->GetWidth(), 4 * w);
        sInk Left = InkIn(*Img, 0, h, 0, 2 * w), Right = InkIn(*Img, 0, h, 2 * w);
        EXPECT_GT(Left.Red, 0);
        EXPECT_EQ(Left.Blue, 0);
        EXPECT_GT(Right.Blue, 0);
        EXPECT_EQ(Right.Red, 0);
    }
}

TEST(GraphicsFontNone, WithoutAFontNothingIsMeasuredOrDrawn)
{
    cFont Font;
    EXPECT_FALSE(Font.Create("/nonexistent/cour.ttf", 14));
    EXPECT_EQ(Font.GetCharWidth('W'), 0);
    EXPECT_EQ(Font.GetCharHeight('W'), 0);
    EXPECT_EQ(Font.Draw("text", DS_ALIGN_LEFT, nullptr), nullptr);
    EXPECT_FALSE(Font.DrawString("text", DS_ALIGN_LEFT, nullptr));
}

const float HALF_BLACK[4] = {0, 0, 0, 0.5f};
const float BLACK[4] = {0, 0, 0, 1};

void TextScene(c2DGraphics& Gfx)
{
    cFont Font;
    ASSERT_TRUE(Font.Create(FONT.c_str(), 14));
    Gfx.PushMatrix();
    Gfx.SetPos(100, 100);
    EXPECT_TRUE(Font.DrawString("HHHH", DS_ALIGN_LEFT | DS_BLENDED, BLACK));
    Gfx.PopMatrix();
    Gfx.PushMatrix();
    Gfx.SetPos(100, 200);
    EXPECT_TRUE(Font.DrawString("HHHH", DS_ALIGN_LEFT | DS_BLENDED, HALF_BLACK));
    Gfx.PopMatrix();
    Gfx.PushMatrix();
    Gfx.SetPos(400, 300);
    EXPECT_TRUE(Font.DrawString("HHHH\nHH", DS_ALIGN_RIGHT | DS_BLENDED, BLACK));
    Gfx.PopMatrix();
    EXPECT_FALSE(Font.DrawString("", DS_ALIGN_LEFT, BLACK));
}

// The darkest red value and the ink's bounds within a screen region.
struct sScreenInk
{
    int Darkest = 255, Left = 9999, Right = -1, Top = 9999, Bottom = -1;
};

sScreenInk ScreenInk(const sFrame& f, int x0, int y0, int x1, int y1)
{
    sScreenInk Ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            Ink.Darkest = std::min(Ink.Darkest, f.R(x, y));
            if (f.R(x, y) < 200)
            {
                Ink.Left = std::min(Ink.Left, x);
                Ink.Right = std::max(Ink.Right, x);
                Ink.Top = std::min(Ink.Top, y);
                Ink.Bottom = std::max(Ink.Bottom, y);
            }
        }
    return Ink;
}

TEST_F(GraphicsFont, DrawStringPlacesTextAlikeInBothBackEnds)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("text", TextScene, Soft, GL));
    for (const sFrame* f : {&Soft, &GL})
    {
        SCOPED_TRACE(f == &GL ? "OpenGL" : "software");
        // Left aligned: the block's left edge and vertical middle on the position.
        sScreenInk Opaque = ScreenInk(*f, 50, 50, 300, 150);
        EXPECT_LT(Opaque.Darkest, 10);
        EXPECT_GE(Opaque.Left, 100);
        EXPECT_LT(Opaque.Left, 100 + w / 2);
        EXPECT_LE(Opaque.Right, 100 + 4 * w);
        EXPECT_GE(Opaque.Top, 100 - h / 2);
        EXPECT_LE(Opaque.Bottom, 100 + h / 2);
        EXPECT_LT(Opaque.Top, 100);
        EXPECT_GT(Opaque.Bottom, 100);
        // Half transparent, whatever the text's own colour.
        EXPECT_NEAR(ScreenInk(*f, 50, 150, 300, 250).Darkest, 127, 3);
        // Right aligned: the block is centred on the position and the short
        // line sits at its right edge.
        sScreenInk Block = ScreenInk(*f, 300, 250, 500, 350);
        EXPECT_GE(Block.Left, 400 - 2 * w);
        EXPECT_LE(Block.Right, 400 + 2 * w);
        EXPECT_GE(Block.Top, 300 - h);
        EXPECT_LE(Block.Bottom, 300 + h);
        sScreenInk Short = ScreenInk(*f, 300, 300, 500, 350);
        EXPECT_GE(Short.Left, 400);
    }
    EXPECT_TRUE(gfxtest::SameFrames(Soft, GL, 6));
}

const float RED[4] = {1, 0, 0, 1};

// A repeated text is drawn from the cache (its alpha still the call's);
// another colour or other flags render an image of their own.
void CachedTextScene(c2DGraphics& Gfx)
{
    cFont Font;
    ASSERT_TRUE(Font.Create(FONT.c_str(), 14));
    const struct
    {
        float x, y;
        int Flags;
        const float* pColour;
        size_t Cached; // entries after the call
    } Calls[] = {{100, 100, DS_ALIGN_LEFT | DS_BLENDED, BLACK, 1},
                 {100, 200, DS_ALIGN_LEFT | DS_BLENDED, HALF_BLACK, 1},
                 {100, 300, DS_ALIGN_LEFT | DS_BLENDED, RED, 2},
                 {100, 400, DS_ALIGN_LEFT | DS_BLENDED, BLACK, 2},
                 {400, 100, DS_ALIGN_RIGHT | DS_BLENDED, BLACK, 3}};
    for (const auto& c : Calls)
    {
        Gfx.PushMatrix();
        Gfx.SetPos(c.x, c.y);
        EXPECT_TRUE(Font.DrawString("HHHH", c.Flags, c.pColour));
        Gfx.PopMatrix();
        EXPECT_EQ(Font.CachedTexts(), c.Cached) << c.x << "," << c.y;
    }
    Font.ClearCache();
    EXPECT_EQ(Font.CachedTexts(), 0u);
}

TEST_F(GraphicsFont, RepeatedTextsComeFromTheCacheInBothBackEnds)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("cached_text", CachedTextScene, Soft, GL));
    for (const sFrame* f : {&Soft, &GL})
    {
        SCOPED_TRACE(f == &GL ? "OpenGL" : "software");
        EXPECT_LT(ScreenInk(*f, 50, 50, 300, 150).Darkest, 10);
        EXPECT_NEAR(ScreenInk(*f, 50, 150, 300, 250).Darkest, 127, 3);
        EXPECT_LT(ScreenInk(*f, 50, 350, 300, 450).Darkest, 10);
        // The red text is red, not the black one drawn before it.
        int Red = 0;
        for (int y = 280; y < 320; ++y)
            for (int x = 90; x < 200; ++x)
                Red += f->R(x, y) > 200 && f->G(x, y) < 60 && f->B(x, y) < 60;
        EXPECT_GT(Red, 20);
        sScreenInk Right = ScreenInk(*f, 300, 50, 500, 150);
        EXPECT_GE(Right.Left, 400 - 2 * w);
        EXPECT_LE(Right.Right, 400 + 2 * w);
    }
    EXPECT_TRUE(gfxtest::SameFrames(Soft, GL, 6));
}

// One font across windows of both back ends (the client's restart after
// a video change): each new screen draws the text afresh, never with an
// image cached without a texture or with a texture of a context gone.
TEST_F(GraphicsFont, CachedTextsFollowTheScreen)
{
    TV_REQUIRE_DISPLAY();
    auto Scene = [this](c2DGraphics& Gfx) {
        Gfx.PushMatrix();
        Gfx.SetPos(100, 100);
        EXPECT_TRUE(m_Font.DrawString("HHHH", DS_ALIGN_LEFT | DS_BLENDED, BLACK));
        Gfx.PopMatrix();
    };
    for (bool GL : {false, true, true, false})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        EXPECT_LT(ScreenInk(gfxtest::Render(GL, Scene), 50, 50, 300, 150).Darkest, 10);
        EXPECT_EQ(m_Font.CachedTexts(), 1u);
    }
}

TEST_F(GraphicsFont, TextCacheKeepsItsBound)
{
    TV_REQUIRE_DISPLAY();
    gfxtest::Render(false, [](c2DGraphics&) {
        cFont Font;
        ASSERT_TRUE(Font.Create(FONT.c_str(), 10));
        for (size_t i = 0; i < cFont::TEXT_CACHE_ENTRIES + 10; ++i)
            EXPECT_TRUE(Font.DrawString(std::to_string(i).c_str(), DS_ALIGN_LEFT, nullptr));
        EXPECT_EQ(Font.CachedTexts(), cFont::TEXT_CACHE_ENTRIES);
        // Long texts: the byte bound holds well before the count does.
        const std::string Long(400, 'W');
        for (int i = 0; i < 300; ++i)
            EXPECT_TRUE(Font.DrawString((std::to_string(i) + Long).c_str(), DS_ALIGN_LEFT, nullptr));
        EXPECT_LT(Font.CachedTexts(), 300u);
    });
}

// A cached text is drawn from the part of its image that has ink; the
// screen must be what the whole image leaves when drawn with the same hot
// spot: plain, faded, centred, rendered solid, and scaled and turned (in
// OpenGL the part keeps a pixel of margin for the smoothing, and a turned
// quad of another size may round one level apart; the software back end
// zooms the whole image).
void InkScene(c2DGraphics& Gfx, bool Whole)
{
    cFont Font;
    ASSERT_TRUE(Font.Create(FONT.c_str(), 14));
    const char* Text = "  Ink, and gaps  \n   jq";
    const struct
    {
        float x, y;
        int Flags;
        const float* pColour;
        float Scale, Turn;
    } Calls[] = {{100, 100, DS_ALIGN_LEFT | DS_BLENDED, BLACK, 1, 0},
                 {100, 200, DS_ALIGN_LEFT | DS_BLENDED, HALF_BLACK, 1, 0},
                 {500, 100, DS_ALIGN_CENTER | DS_BLENDED, BLACK, 1, 0},
                 {500, 200, DS_ALIGN_LEFT, BLACK, 1, 0},
                 {100, 350, DS_ALIGN_LEFT | DS_BLENDED, BLACK, 1.5f, 0},
                 {500, 400, DS_ALIGN_CENTER | DS_BLENDED, BLACK, 1, 20}};
    for (const auto& c : Calls)
    {
        Gfx.PushMatrix();
        Gfx.SetPos(c.x, c.y);
        Gfx.SetScale(c.Scale, c.Scale);
        Gfx.SetRotation(c.Turn, false);
        if (!Whole)
            EXPECT_TRUE(Font.DrawString(Text, c.Flags, c.pColour));
        else
        {
            std::unique_ptr<cImage> pImg(Font.Draw(Text, c.Flags, c.pColour));
            ASSERT_NE(pImg, nullptr);
            pImg->CreateTexture(true);
            const float Fade[4] = {1, 1, 1, c.pColour[3]};
            const int cx = (c.Flags & DS_ALIGN_CENTER) ? pImg->GetWidth() / 2 : 0;
            EXPECT_TRUE(pImg->Draw(nullptr, Fade, cx, pImg->GetHeight() / 2));
        }
        Gfx.PopMatrix();
    }
}

TEST_F(GraphicsFont, TextDrawnFromItsInkLeavesTheWholeImagesPixels)
{
    TV_REQUIRE_DISPLAY();
    for (bool GL : {false, true})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        const sFrame Part = Render(GL, [](c2DGraphics& Gfx) { InkScene(Gfx, false); });
        const sFrame Whole = Render(GL, [](c2DGraphics& Gfx) { InkScene(Gfx, true); });
        ASSERT_FALSE(Part.Px.empty());
        EXPECT_LT(ScreenInk(Part, 50, 50, 300, 150).Darkest, 10); // something was drawn
        EXPECT_TRUE(gfxtest::SameFrames(Part, Whole, 1));
    }
}
// In OpenGL the cached texts share the pages of an atlas; once every page
// is full the oldest is emptied and written again. A text drawn before
// that keeps its pixels, and one dropped with its page is drawn afresh.
TEST_F(GraphicsFont, TextsKeepTheirPixelsWhenTheAtlasPageIsReused)
{
    TV_REQUIRE_DISPLAY();
    // Texts as wide as a page allows: one to a shelf, so that every page
    // is full after a known count of them.
    const int Chars = (cTextAtlas::PAGE_SIDE - 2) / w;
    const int Texts = cTextAtlas::MAX_PAGES * (cTextAtlas::PAGE_SIDE / (h + 2)) + 1;
    auto Scene = [&](c2DGraphics& Gfx, bool Fill) {
        auto At = [&](float x, float y, const std::string& Str) {
            Gfx.PushMatrix();
            Gfx.SetPos(x, y);
            EXPECT_TRUE(m_Font.DrawString(Str.c_str(), DS_ALIGN_LEFT, BLACK));
            Gfx.PopMatrix();
        };
        At(100, 100, "HHHH");
        if (Fill)
            for (int i = 0; i < Texts; ++i)
                At(0, 500, std::to_string(i) + std::string(static_cast<size_t>(Chars) - std::to_string(i).size(), 'x'));
        At(100, 200, "HHHH");
        m_Font.ClearCache();
    };
    const sFrame Filled = Render(true, [&](c2DGraphics& Gfx) { Scene(Gfx, true); });
    const sFrame Plain = Render(true, [&](c2DGraphics& Gfx) { Scene(Gfx, false); });
    ASSERT_FALSE(Filled.Px.empty());
    ASSERT_FALSE(Plain.Px.empty());
    EXPECT_LT(ScreenInk(Plain, 50, 50, 300, 150).Darkest, 10);
    for (int y = 50; y < 250; ++y)
        for (int x = 50; x < 300; ++x)
            ASSERT_EQ(Filled.At(x, y), Plain.At(x, y)) << "(" << x << ", " << y << ")";
}
}

// A box with its text drawn as one picture in OpenGL (the chat board's
// lines) leaves the pixels the box and then the text leave, over a
// backdrop of many shades; where that cannot hold (an anti-aliased or
// translucent text, a box reaching out of the text's block, a position
// between pixels, a scaled one, the software back end) nothing is drawn
// and the caller draws the two.
TEST_F(GraphicsFont, TextOnItsBoxLeavesTheBoxesAndTheTextsPixels)
{
    TV_REQUIRE_DISPLAY();
    const float Shade[4] = {0.0f, 0.0f, 0.0f, 0.33f};
    const float Blue[4] = {0.1f, 0.2f, 0.9f, 0.6f};
    const float Opaque[4] = {0.9f, 0.8f, 0.1f, 1.0f};
    const float White[4] = {1, 1, 1, 1};
    // The chat board's bar: half a cell above and below the position.
    const Sint16 T = static_cast<Sint16>(-(h / 2)), B = static_cast<Sint16>(h / 2), H = static_cast<Sint16>(h);
    auto Cells = [&](int n) { return static_cast<Sint16>(n * w); };
    const struct
    {
        float x, y, Scale;
        const char* Str;
        int Flags;
        const float* pText;
        Sint16 x1, y1, x2, y2;
        const float* pBox;
        bool OneImage;
    } Calls[] = {
        {40, 40, 1, "a chat line, plain", DS_ALIGN_LEFT, White, 0, T, Cells(18), B, Shade, true},
        {40, 80, 1, "|cFFFF0000Red|r and white", DS_ALIGN_LEFT, White, 0, T, Cells(13), B, Blue, true},
        {400, 140, 1, "centred\ntwo lines", DS_ALIGN_CENTER, BLACK, Cells(-2), static_cast<Sint16>(-H), Cells(3), H,
         Opaque, true},
        {40, 200, 1, "a line\nand more", DS_ALIGN_LEFT, BLACK, 0, static_cast<Sint16>(-H), Cells(4), 0, Shade, true},
        {40, 260, 1, "smooth text", DS_ALIGN_LEFT | DS_BLENDED, BLACK, 0, T, Cells(11), B, Shade, false},
        {40, 300, 1, "faded text", DS_ALIGN_LEFT, HALF_BLACK, 0, T, Cells(10), B, Shade, false},
        {40, 340, 1, "box too wide", DS_ALIGN_LEFT, White, 0, T, Cells(13), B, Shade, false},
        {40, 380, 1, "box too high", DS_ALIGN_LEFT, White, 0, static_cast<Sint16>(-H), Cells(5), B, Shade, false},
        {40.5f, 420, 1, "between pixels", DS_ALIGN_LEFT, White, 0, T, Cells(5), B, Shade, false},
        {40, 460, 2, "scaled", DS_ALIGN_LEFT, White, 0, T, Cells(5), B, Shade, false},
    };
    // Four bands of distinct shades under every call.
    SDL_Surface* pBack = SDL_Create32Surface(800, 600);
    ASSERT_NE(pBack, nullptr);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            putpixel(pBack, x, y, SDL_MapRGBA(pBack->format, x & 0xFF, (x + 3 * y) & 0xFF, (y * 7) & 0xFF, 255));
    auto Scene = [&](c2DGraphics& Gfx, bool Combined) {
        cImage Back;
        Back.SetSurf(SDL_ConvertSurface(pBack, pBack->format, pBack->flags));
        if (Gfx.UsingOGL())
        {
            ASSERT_TRUE(Back.CreateTexture(true));
        }
        Back.Draw(nullptr, nullptr, 0, 0);
        cFont Font;
        ASSERT_TRUE(Font.Create(FONT.c_str(), 14));
        for (const auto& c : Calls)
        {
            Gfx.PushMatrix();
            Gfx.SetPos(c.x, c.y);
            Gfx.SetScale(c.Scale, c.Scale);
            bool Drawn = false;
            if (Combined)
            {
                Drawn = Font.DrawStringOnBox(c.Str, c.Flags, c.pText, c.x1, c.y1, c.x2, c.y2, c.pBox);
                EXPECT_EQ(Drawn, c.OneImage && Gfx.UsingOGL()) << c.Str;
            }
            if (!Drawn)
            {
                Gfx.DrawFillBox(c.x1, c.y1, c.x2, c.y2, c.pBox);
                EXPECT_TRUE(Font.DrawString(c.Str, c.Flags, c.pText));
            }
            Gfx.PopMatrix();
        }
    };
    for (bool GL : {false, true})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        const sFrame One = Render(GL, [&](c2DGraphics& Gfx) { Scene(Gfx, true); });
        const sFrame Two = Render(GL, [&](c2DGraphics& Gfx) { Scene(Gfx, false); });
        ASSERT_FALSE(One.Px.empty());
        EXPECT_TRUE(gfxtest::SameFrames(One, Two, 0));
    }
    SDL_FreeSurface(pBack);
}
