#ifndef TV_GRAPHICS_TEXTATLAS_H
#define TV_GRAPHICS_TEXTATLAS_H

#include <SDL/SDL.h>

#include <functional>
#include <vector>

class cImage;

// OpenGL back end: a font's rendered texts side by side in a few large
// textures, so that the texts of a frame share a texture and reach OpenGL
// in few draw calls (Mesa's software renderer pays dearly for each change
// of texture). Texts go on shelves of their own height, left to right;
// when every page is full the oldest is emptied for reuse. Main thread
// only; the context that made the pages must be current.
class cTextAtlas
{
public:
    // Width and height of one page, in pixels.
    static constexpr int PAGE_SIDE = 1024;
    // Pages at most: 16 MiB of texture, as much as the text cache keeps.
    static constexpr int MAX_PAGES = 4;

    cTextAtlas() = default;
    ~cTextAtlas() { Free(); }
    cTextAtlas(const cTextAtlas&) = delete;
    cTextAtlas& operator=(const cTextAtlas&) = delete;

    // Copies Image's surface onto a page and points Image at it; the page's
    // number, or -1 when the image does not fit a page or cannot be
    // copied (it keeps no texture then). Before a page is emptied for it,
    // Evicted is called with that page's number: every image on it must
    // let go of its texture.
    int Place(cImage& Image, const std::function<void(int)>& Evicted);
    // Deletes the pages' textures.
    void Free();
    // Drops the pages without deleting them: their context is gone.
    void Forget() { m_Pages.clear(); m_Oldest = 0; }

private:
    struct sShelf
    {
        int y, h, x; // top, height, and where the next text goes
    };
    struct sPage
    {
        Uint32 Handle = 0;
        std::vector<sShelf> Shelves;
        int Top = 0; // where the next shelf goes
    };
    // Room for a w x h block on page p: its top left, or false.
    bool Room(sPage& p, int w, int h, int& x, int& y);
    // A new page, or false when none can be made.
    bool AddPage();
    // A page with room for a w x h block and the block's top left; -1
    // when no page can hold it, -2 when every page is full.
    int FindRoom(int w, int h, int& x, int& y);

    std::vector<sPage> m_Pages;
    int m_Oldest = 0; // the page emptied next when all are full
};

#endif
