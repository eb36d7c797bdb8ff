#include "Font.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Graphics.h"
#include "Image.h"
#include "Surface.h"

int cFont::ms_NumFonts = 0;

namespace
{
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
    int BlockWidth = w, x = 0, y = 0;
    for (const TextColour::sColouredText& Piece : TextColour::SplitColouredText(Str, pColour))
    {
        Runs.push_back({x, y, Piece.Colour, std::string()});
        for (char c : Piece.Str)
        {
            if (c == '\n')
            {
                y += h;
                BlockWidth = std::max(BlockWidth, x);
                x = 0;
                Runs.push_back({x, y, Piece.Colour, std::string()});
            }
            else
            {
                Runs.back().Str += c;
                x += w;
            }
        }
        BlockWidth = std::max(BlockWidth, x);
    }

    SDL_Surface* pBlock = SDL_Create32Surface(BlockWidth, Runs.back().y + h);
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
    if (m_CacheSerial != c2DGraphics::GetInitSerial())
    {
        // Made for another screen: the textures went with its context (or
        // were never made, in the software back end).
        for (sCachedText& Entry : m_Cache)
            Entry.pImage->ForgetTexture();
        ClearCache();
        m_CacheSerial = c2DGraphics::GetInitSerial();
    }
    MakeKey(Str, Flags, pColour);
    cImage* pImage = nullptr;
    auto Found = m_CacheIndex.find(m_Key);
    if (Found != m_CacheIndex.end())
    {
        m_Cache.splice(m_Cache.begin(), m_Cache, Found->second);
        pImage = m_Cache.front().pImage.get();
    }
    else
    {
        std::unique_ptr<cImage> pNew(Draw(Str, Flags, pColour));
        if (!pNew)
            return false;
        pNew->CreateTexture(true);
        const size_t Bytes = static_cast<size_t>(pNew->GetSurf()->pitch) * static_cast<size_t>(pNew->GetHeight());
        m_Cache.push_front({m_Key, std::move(pNew), Bytes});
        m_CacheIndex.emplace(m_Key, m_Cache.begin());
        m_CacheBytes += Bytes;
        pImage = m_Cache.front().pImage.get();
        Evict();
    }
    return DrawImage(*pImage, Flags, pColour);
}

bool cFont::DrawImage(const cImage& Image, int Flags, const float* pColour)
{
    const float Colour[4] = {1.0f, 1.0f, 1.0f, pColour ? pColour[3] : 1.0f};
    if (Flags & (DS_ALIGN_CENTER | DS_ALIGN_RIGHT))
        return Image.Draw(nullptr, Colour);
    return Image.Draw(nullptr, Colour, 0, Image.GetHeight() / 2);
}
