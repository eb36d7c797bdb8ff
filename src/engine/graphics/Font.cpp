#include "Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics.h"
#include "Image.h"
#include "Surface.h"

int cFont::ms_NumFonts = 0;

namespace
{
// The pixels of s with any alpha, grown by one pixel on each side within
// the image; the whole image when it has no alpha, empty when nothing shows.
SDL_Rect InkBox(SDL_Surface* s)
{
    const SDL_PixelFormat* f = s->format;
    SDL_Rect Whole = {0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)};
    if (!f->Amask || f->BytesPerPixel != 4 || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0))
        return Whole;
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int y = 0; y < s->h; ++y)
    {
        const Uint32* pRow = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if (pRow[x] & f->Amask)
            {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    if (x1 < 0)
        return SDL_Rect{0, 0, 0, 0};
    x0 = std::max(x0 - 1, 0);
    y0 = std::max(y0 - 1, 0);
    x1 = std::min(x1 + 1, s->w - 1);
    y1 = std::min(y1 + 1, s->h - 1);
    return SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0 + 1),
                    static_cast<Uint16>(y1 - y0 + 1)};
}

// The size of the block cFont::Draw makes of Str: its lines of w-wide
// characters (colour codes take no room), at least one character wide.
void BlockSize(const std::string& Str, const float* pColour, int w, int h, int& Width, int& Height)
{
    int Lines = 1, x = 0;
    Width = w;
    for (const TextColour::sColouredText& Piece : TextColour::SplitColouredText(Str, pColour))
        for (char c : Piece.Str)
        {
            if (c == '\n')
            {
                Width = std::max(Width, x);
                x = 0;
                ++Lines;
            }
            else
                x += w;
        }
    Width = std::max(Width, x);
    Height = Lines * h;
}

// Fills the transparent pixels of Box on the 32-bit surface s with Colour
// (bytes rounded as OpenGL rounds the box's colour), leaving the text's.
void FillUnder(SDL_Surface* s, const SDL_Rect& Box, const float* Colour)
{
    auto Byte = [](float f) { return static_cast<Uint8>(std::lround(std::min(std::max(f, 0.0f), 1.0f) * 255.0f)); };
    const Uint32 Fill = SDL_MapRGBA(s->format, Byte(Colour[0]), Byte(Colour[1]), Byte(Colour[2]), Byte(Colour[3]));
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0)
        return;
    for (int y = Box.y; y < Box.y + Box.h; ++y)
    {
        Uint32* pRow = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = Box.x; x < Box.x + Box.w; ++x)
            if (!(pRow[x] & s->format->Amask))
                pRow[x] = Fill;
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
}

// Str's size as SDL_ttf measures it; 0 by 0 without a font or text.
void Measure(TTF_Font* pFont, const char* Str, int& w, int& h)
{
    if (!pFont || !*Str || TTF_SizeText(pFont, Str, &w, &h) != 0)
        w = h = 0;
}
}

cFont::cFont()
{
    if (ms_NumFonts++ == 0)
        TTF_Init();
}

cFont::~cFont()
{
    Free();
    if (--ms_NumFonts < 1)
        TTF_Quit();
}

bool cFont::Create(const char* File, int Size)
{
    Free();
    m_pFont = File ? TTF_OpenFont(File, Size) : nullptr;
    return m_pFont != nullptr;
}

void cFont::Free()
{
    ClearCache();
    if (m_pFont)
        TTF_CloseFont(m_pFont);
    m_pFont = nullptr;
}

int cFont::GetCharWidth(char c) const
{
    const char Str[2] = {c, '\0'};
    int w, h;
    Measure(m_pFont, Str, w, h);
    return w;
}

int cFont::GetCharHeight(char c) const
{
    const char Str[2] = {c, '\0'};
    int w, h;
    Measure(m_pFont, Str, w, h);
    return h;
}

cImage* cFont::Draw(const std::string& Str, int Flags, const float* pColour)
{
    const int w = GetCharWidth('W'), h = GetCharHeight('W');
    if (Str.empty() || w <= 0 || h <= 0)
        return nullptr;

    std::vector<sText> Runs;
    int x = 0, y = 0;
    for (const TextColour::sColouredText& Piece : TextColour::SplitColouredText(Str, pColour))
    {
        Runs.push_back({x, y, Piece.Colour, std::string()});
        for (char c : Piece.Str)
        {
            if (c == '\n')
            {
                y += h;
                x = 0;
                Runs.push_back({x, y, Piece.Colour, std::string()});
            }
            else
            {
                Runs.back().Str += c;
                x += w;
            }
        }
    }

    int BlockWidth, BlockHeight;
    BlockSize(Str, pColour, w, h, BlockWidth, BlockHeight);
    SDL_Surface* pBlock = SDL_Create32Surface(BlockWidth, BlockHeight);
    if (!pBlock)
        return nullptr;
    for (const sText& Run : Runs)
    {
        if (Run.Str.empty())
            continue;
        SDL_Color c = {static_cast<Uint8>(Run.Colour.r * 255.0f), static_cast<Uint8>(Run.Colour.g * 255.0f),
                       static_cast<Uint8>(Run.Colour.b * 255.0f), 0};
        SDL_Surface* pRun = (Flags & DS_BLENDED) ? TTF_RenderText_Blended(m_pFont, Run.Str.c_str(), c)
                                                 : TTF_RenderText_Solid(m_pFont, Run.Str.c_str(), c);
        if (!pRun)
            continue;
        int Place = Run.x;
        if (Flags & (DS_ALIGN_CENTER | DS_ALIGN_RIGHT))
        {
            int LineWidth = 0;
            for (const sText& Other : Runs)
            {
                if (Other.y != Run.y)
                    continue;
                int RunWidth, RunHeight;
                Measure(m_pFont, Other.Str.c_str(), RunWidth, RunHeight);
                LineWidth += RunWidth;
            }
            if (Flags & DS_ALIGN_RIGHT)
                Place = Run.x + BlockWidth - LineWidth;
            else
                Place = Run.x + (BlockWidth - LineWidth) / 2;
        }
        // Copied with its alpha: the block starts transparent, and an alpha
        // blit would keep the block's alpha of 0.
        SDL_SetAlpha(pRun, 0, SDL_ALPHA_OPAQUE);
        SDL_Rect To = {static_cast<Sint16>(Place), static_cast<Sint16>(Run.y), 0, 0};
        SDL_BlitSurface(pRun, nullptr, pBlock, &To);
        SDL_FreeSurface(pRun);
    }

    cImage* pImage = new cImage;
    pImage->SetSurf(pBlock);
    return pImage;
}

void cFont::ClearCache()
{
    m_CacheIndex.clear();
    m_Cache.clear();
    m_CacheBytes = 0;
    m_Atlas.Free();
}

void cFont::EvictPage(int Page)
{
    for (auto It = m_Cache.begin(); It != m_Cache.end();)
    {
        if (It->Page != Page)
        {
            ++It;
            continue;
        }
        m_CacheBytes -= It->Bytes;
        m_CacheIndex.erase(It->Key);
        It = m_Cache.erase(It);
    }
}

void cFont::MakeKey(const char* Str, int Flags, const float* pColour)
{
    static const float White[3] = {1.0f, 1.0f, 1.0f};
    m_Key.assign(Str);
    m_Key += '\0';
    m_Key += static_cast<char>(Flags & (DS_ALIGN_LEFT | DS_ALIGN_CENTER | DS_ALIGN_RIGHT | DS_BLENDED));
    m_Key.append(reinterpret_cast<const char*>(pColour ? pColour : White), 3 * sizeof(float));
}

void cFont::Evict()
{
    // The newest entry stays, even alone past the byte bound: it is about
    // to be drawn, and the next miss lets it go.
    while (m_Cache.size() > 1 && (m_Cache.size() > TEXT_CACHE_ENTRIES || m_CacheBytes > TEXT_CACHE_BYTES))
    {
        m_CacheBytes -= m_Cache.back().Bytes;
        m_CacheIndex.erase(m_Cache.back().Key);
        m_Cache.pop_back();
    }
}

bool cFont::DrawString(const char* Str, int Flags, const float* pColour)
{
    if (!Str || !*Str || !m_pFont)
        return false;
    MakeKey(Str, Flags, pColour);
    const sCachedText* pEntry = Cached(Str, Flags, pColour, nullptr, SDL_Rect{0, 0, 0, 0});
    return pEntry && DrawImage(*pEntry->pImage, pEntry->Ink, Flags, pColour);
}

bool cFont::DrawStringOnBox(const char* Str, int Flags, const float* pColour, Sint16 x1, Sint16 y1, Sint16 x2,
                            Sint16 y2, const float* pBox)
{
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    // An unscaled whole-pixel position, where the text lands pixel for
    // pixel; a box OpenGL draws (see Invisible in Graphics.cpp).
    if (!Str || !*Str || !m_pFont || !pBox || !(pBox[3] > 0.01f) || !pGfx || !pGfx->UsingOGL() ||
        !pGfx->PixelExact() || pGfx->GetScale().x != 1.0f || pGfx->GetScale().y != 1.0f || (Flags & DS_BLENDED) ||
        (pColour && pColour[3] != 1.0f))
        return false;
    // The block's size and where DrawImage puts its top left: the same
    // block as Draw's, so that the box can be placed in the block's pixels.
    const int w = GetCharWidth('W'), h = GetCharHeight('W');
    if (w <= 0 || h <= 0)
        return false;
    int Width, Height;
    BlockSize(Str, pColour, w, h, Width, Height);
    const int Left = (Flags & (DS_ALIGN_CENTER | DS_ALIGN_RIGHT)) ? Width / 2 : 0, Top = Height / 2;
    // The pixels OpenGL fills for the box, as DrawFillBox's quad covers them.
    const int bx1 = std::min(x1, x2) + Left, bx2 = std::max(x1, x2) + Left;
    const int by1 = std::min(y1, y2) + Top, by2 = std::max(y1, y2) + Top;
    if (bx1 < 0 || by1 < 0 || bx2 > Width || by2 > Height || bx1 >= bx2 || by1 >= by2)
        return false;
    const SDL_Rect Box = {static_cast<Sint16>(bx1), static_cast<Sint16>(by1), static_cast<Uint16>(bx2 - bx1),
                          static_cast<Uint16>(by2 - by1)};
    MakeKey(Str, Flags, pColour);
    m_Key += '\1';
    m_Key.append(reinterpret_cast<const char*>(pBox), 4 * sizeof(float));
    m_Key.append(reinterpret_cast<const char*>(&Box), sizeof Box);
    const sCachedText* pEntry = Cached(Str, Flags, pColour, pBox, Box);
    return pEntry && DrawImage(*pEntry->pImage, pEntry->Ink, Flags, pColour);
}

const cFont::sCachedText* cFont::Cached(const char* Str, int Flags, const float* pColour, const float* pBox,
                                        const SDL_Rect& Box)
{
    if (m_CacheSerial != c2DGraphics::GetInitSerial())
    {
        // Made for another screen: the textures went with its context (or
        // were never made, in the software back end).
        for (sCachedText& Entry : m_Cache)
            Entry.pImage->ForgetTexture();
        m_Atlas.Forget();
        ClearCache();
        m_CacheSerial = c2DGraphics::GetInitSerial();
    }
    auto Found = m_CacheIndex.find(m_Key);
    if (Found != m_CacheIndex.end())
    {
        m_Cache.splice(m_Cache.begin(), m_Cache, Found->second);
    }
    else
    {
        std::unique_ptr<cImage> pNew(Draw(Str, Flags, pColour));
        if (!pNew)
            return nullptr;
        if (pBox)
        {
            SDL_Surface* s = pNew->GetSurf();
            if (s->format->BytesPerPixel != 4 || !s->format->Amask || Box.x + Box.w > s->w || Box.y + Box.h > s->h)
                return nullptr;
            FillUnder(s, Box, pBox);
        }
        // In OpenGL on a page of the atlas, where the frame's texts share
        // one texture; one that fits no page gets a texture of its own.
        int Page = -1;
        c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
        if (pGfx && pGfx->UsingOGL())
            Page = m_Atlas.Place(*pNew, [this](int Full) { EvictPage(Full); });
        if (Page < 0)
            pNew->CreateTexture(true);
        const size_t Bytes = static_cast<size_t>(pNew->GetSurf()->pitch) * static_cast<size_t>(pNew->GetHeight());
        const SDL_Rect Ink = InkBox(pNew->GetSurf());
        m_Cache.push_front({m_Key, std::move(pNew), Bytes, Ink, Page});
        m_CacheIndex.emplace(m_Key, m_Cache.begin());
        m_CacheBytes += Bytes;
        Evict();
    }
    return &m_Cache.front();
}

bool cFont::DrawImage(const cImage& Image, const SDL_Rect& Ink, int Flags, const float* pColour)
{
    const float Colour[4] = {1.0f, 1.0f, 1.0f, pColour ? pColour[3] : 1.0f};
    // The hot spot in the image: its centre, or its left edge's middle.
    const int cx = (Flags & (DS_ALIGN_CENTER | DS_ALIGN_RIGHT)) ? Image.GetWidth() / 2 : 0;
    const int cy = Image.GetHeight() / 2;
    // In software a scaled or turned image is zoomed as a whole, and a part
    // of it would land by its own centre: there the whole image is drawn.
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    bool Part = pGfx && Ink.w > 0;
    if (Part && !pGfx->UsingOGL())
    {
        const Point2D Scale = pGfx->GetScale();
        Part = Scale.x == 1.0f && Scale.y == 1.0f && pGfx->GetRotation() == 0.0f;
    }
    if (!Part)
        return Image.Draw(nullptr, Colour, cx, cy);
    return Image.Draw(&Ink, Colour, cx - Ink.x, cy - Ink.y);
}
