#include "Clipboard.h"

#include <SDL/SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/Util.h"

namespace
{
// Gap between two looks at SDL's queue while waiting for a selection owner.
constexpr Uint32 SCRAP_POLL_MS = 5;
// Read length for whole properties, in 32-bit units (a quarter of the
// largest int): the filter hands on all of our own cut buffer.
constexpr long SCRAP_WHOLE_PROPERTY = 0x1FFFFFFF;
// Bytes of the length word in front of data of any type but text.
constexpr int SCRAP_LENGTH_WORD = 4;

// Set once by init_scrap on the main thread before the filter is installed;
// read-only afterwards.
Display* SDL_Display = nullptr;
Window SDL_Window = None;
void (*Lock_Display)() = nullptr;
void (*Unlock_Display)() = nullptr;

// The X atom for a type code. Call with the display locked.
Atom convert_format(int type)
{
    if (type == SCRAP_TEXT)
        return XA_STRING;
    char Name[32];
    std::snprintf(Name, sizeof Name, "%s%08lx", "SDL_scrap_0x", static_cast<unsigned long>(static_cast<Uint32>(type)));
    return XInternAtom(SDL_Display, Name, False);
}

// Another window owns PRIMARY. Call with the display locked.
bool OwnedByOther()
{
    return XGetSelectionOwner(SDL_Display, XA_PRIMARY) != SDL_Window;
}

// One event taken from SDL's queue while waiting, with its own copy of a
// window-manager message (the queue's copy may be reused meanwhile).
struct sTakenEvent
{
    SDL_Event Event;
    SDL_SysWMmsg Msg;
};

bool IsOurSelectionNotify(const SDL_Event& Event)
{
    if (Event.type != SDL_SYSWMEVENT || !Event.syswm.msg || Event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = Event.syswm.msg->event.xevent;
    return x.type == SelectionNotify && x.xselection.requestor == SDL_Window;
}

// Waits up to SCRAP_WAIT_MS for the owner's SelectionNotify and returns the
// property it names (None when it refused or never answered). Every other
// event taken from SDL's queue meanwhile is put back in its order.
Atom WaitForSelectionNotify()
{
    std::vector<sTakenEvent> Taken;
    bool Answered = false;
    Atom Property = None;
    SDL_Event Event;
    const Uint32 Start = GetTime();
    while (!Answered && GetTime() - Start < SCRAP_WAIT_MS)
    {
        SDL_PumpEvents();  // a no-op when SDL's event thread pumps
        while (!Answered && SDL_PeepEvents(&Event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        {
            if (IsOurSelectionNotify(Event))
            {
                Answered = true;
                Property = Event.syswm.msg->event.xevent.xselection.property;
                break;
            }
            Taken.push_back({Event, {}});
            if (Event.type == SDL_SYSWMEVENT && Event.syswm.msg)
                Taken.back().Msg = *Event.syswm.msg;
        }
        if (!Answered)
            SDL_Delay(SCRAP_POLL_MS);
    }

    // Holding the display lock keeps SDL's event thread from queueing more
    // while what is left in the queue goes behind what was taken.
    Lock_Display();
    while (SDL_PeepEvents(&Event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
    {
        Taken.push_back({Event, {}});
        if (Event.type == SDL_SYSWMEVENT && Event.syswm.msg)
            Taken.back().Msg = *Event.syswm.msg;
    }
    for (sTakenEvent& t : Taken)
    {
        if (t.Event.type == SDL_SYSWMEVENT && t.Event.syswm.msg)
            t.Event.syswm.msg = &t.Msg;  // the queue copies the message in
        SDL_PeepEvents(&t.Event, 1, SDL_ADDEVENT, 0);
    }
    Unlock_Display();
    return Property;
}

// Fills *dst from Size bytes of a property of type Format in the returned
// form; *dstlen stays 0 when there is nothing to hand back.
void ReturnedForm(Atom Format, const unsigned char* pData, unsigned long Size, int* dstlen, char** dst)
{
    if (Format == XA_STRING)
    {
        // The text ends at its zero byte or at the property's end.
        const void* pZero = std::memchr(pData, 0, Size);
        size_t Len = pZero ? static_cast<size_t>(static_cast<const unsigned char*>(pZero) - pData) : Size;
        char* pOut = static_cast<char*>(std::realloc(*dst, Len + 1));
        if (!pOut)
            return;
        for (size_t i = 0; i < Len; ++i)
            pOut[i] = pData[i] == '\n' ? '\r' : static_cast<char>(pData[i]);
        pOut[Len] = '\0';
        *dst = pOut;
        *dstlen = static_cast<int>(Len + 1);
        return;
    }
    if (Size < static_cast<unsigned long>(SCRAP_LENGTH_WORD))
        return;
    Uint32 Word;
    std::memcpy(&Word, pData, sizeof Word);
    // The length word is the writer's claim; the property's size is the fact.
    unsigned long Len = Size - SCRAP_LENGTH_WORD;
    if (Word < Len)
        Len = Word;
    if (Len == 0)
        return;
    char* pOut = static_cast<char*>(std::realloc(*dst, Len));
    if (!pOut)
        return;
    std::memcpy(pOut, pData + SCRAP_LENGTH_WORD, Len);
    *dst = pOut;
    *dstlen = static_cast<int>(Len);
}
}  // namespace

int init_scrap()
{
    SDL_SetError("SDL is not running on known window manager");
    SDL_SysWMinfo Info;
    std::memset(&Info, 0, sizeof Info);
    // The oldest SDL release whose window-manager information carries
    // everything used here.
    Info.version.major = 1;
    Info.version.minor = 2;
    Info.version.patch = 13;
    if (SDL_GetWMInfo(&Info) != 1)
        return -1;
    if (Info.subsystem != SDL_SYSWM_X11)
    {
        SDL_SetError("SDL is not running on X11");
        return -1;
    }
    SDL_Display = Info.info.x11.display;
    SDL_Window = Info.info.x11.window;
    Lock_Display = Info.info.x11.lock_func;
    Unlock_Display = Info.info.x11.unlock_func;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SetEventFilter(clipboard_filter);
    return 0;
}

void put_scrap(int type, int srclen, const char* src)
{
    if (!SDL_Display || srclen < 0 || (srclen > 0 && !src))
        return;
    const bool Text = type == SCRAP_TEXT;
    const size_t Extra = Text ? 1 : SCRAP_LENGTH_WORD;
    const size_t Len = static_cast<size_t>(srclen) + Extra;
    if (Len > static_cast<size_t>(0x7FFFFFFF))
        return;
    unsigned char* pData = static_cast<unsigned char*>(std::malloc(Len));
    if (!pData)
        return;
    if (Text)
    {
        for (int i = 0; i < srclen; ++i)
            pData[i] = src[i] == '\r' ? '\n' : static_cast<unsigned char>(src[i]);
        pData[srclen] = 0;
    }
    else
    {
        Uint32 Word = static_cast<Uint32>(srclen);
        std::memcpy(pData, &Word, sizeof Word);
        if (srclen > 0)
            std::memcpy(pData + SCRAP_LENGTH_WORD, src, srclen);
    }

    Lock_Display();
    XChangeProperty(SDL_Display, DefaultRootWindow(SDL_Display), XA_CUT_BUFFER0, convert_format(type), 8,
                    PropModeReplace, pData, static_cast<int>(Len));
    std::free(pData);
    if (OwnedByOther())
        XSetSelectionOwner(SDL_Display, XA_PRIMARY, SDL_Window, CurrentTime);
    XFlush(SDL_Display);
    Unlock_Display();
}

void get_scrap(int type, int* dstlen, char** dst)
{
    *dstlen = 0;
    if (!SDL_Display)
        return;

    Lock_Display();
    const Atom Format = convert_format(type);
    const Window Owner = XGetSelectionOwner(SDL_Display, XA_PRIMARY);
    Unlock_Display();

    Window Source = DefaultRootWindow(SDL_Display);
    Atom Property = XA_CUT_BUFFER0;
    if (Owner != None && Owner != SDL_Window)
    {
        Lock_Display();
        const Atom Selection = XInternAtom(SDL_Display, "SDL_SELECTION", False);
        XConvertSelection(SDL_Display, XA_PRIMARY, Format, Selection, SDL_Window, CurrentTime);
        XFlush(SDL_Display);
        Unlock_Display();
        // A refusal or no answer leaves an older paste in the property: it
        // must not be read as this one.
        if (WaitForSelectionNotify() != Selection)
            return;
        Source = SDL_Window;
        Property = Selection;
    }

    Lock_Display();
    Atom Type = None;
    int Bits = 0;
    unsigned long Items = 0, After = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(SDL_Display, Source, Property, 0, SCRAP_MAX_BYTES / 4, False, Format, &Type, &Bits,
                           &Items, &After, &pData) == Success)
    {
        // Only 8-bit data have Items bytes behind pData.
        if (Type == Format && Bits == 8 && pData)
            ReturnedForm(Format, pData, Items, dstlen, dst);
        if (pData)
            XFree(pData);
    }
    Unlock_Display();
}

int lost_scrap()
{
    if (!SDL_Display)
        return 0;
    Lock_Display();
    const bool Lost = OwnedByOther();
    Unlock_Display();
    return Lost ? 1 : 0;
}

int clipboard_filter(const SDL_Event* event)
{
    if (event->type != SDL_SYSWMEVENT || !event->syswm.msg || event->syswm.msg->subsystem != SDL_SYSWM_X11)
        return 1;
    const XEvent& x = event->syswm.msg->event.xevent;
    if (x.type != SelectionRequest)
        return 1;
    const XSelectionRequestEvent& Req = x.xselectionrequest;

    XEvent Answer;
    std::memset(&Answer, 0, sizeof Answer);
    Answer.xselection.type = SelectionNotify;
    Answer.xselection.display = Req.display;
    Answer.xselection.selection = Req.selection;
    Answer.xselection.requestor = Req.requestor;
    Answer.xselection.time = Req.time;
    Answer.xselection.target = None;
    Answer.xselection.property = None;

    Atom Type = None;
    int Bits = 0;
    unsigned long Items = 0, After = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(Req.display, DefaultRootWindow(Req.display), XA_CUT_BUFFER0, 0, SCRAP_WHOLE_PROPERTY,
                           False, Req.target, &Type, &Bits, &Items, &After, &pData) == Success)
    {
        if (Type == Req.target && pData)
        {
            // Our stored text ends in a zero byte that other programs must
            // not receive.
            if (Type == XA_STRING && Bits == 8 && Items > 0 && pData[Items - 1] == 0)
                --Items;
            XChangeProperty(Req.display, Req.requestor, Req.property, Type, Bits, PropModeReplace, pData,
                            static_cast<int>(Items));
            Answer.xselection.target = Req.target;
            Answer.xselection.property = Req.property;
        }
        if (pData)
            XFree(pData);
    }
    XSendEvent(Req.display, Req.requestor, False, 0, &Answer);
    XSync(Req.display, False);
    return 1;
}
