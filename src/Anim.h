#ifndef TV_WORLD_ANIM_H
#define TV_WORLD_ANIM_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <vector>

#include "framework/Geometry.h"
#include "framework/Singleton.h"

// Animations: known everywhere by name. The client keeps the animations
// themselves (frames cut from images, attachment points, linked
// animations) in cAnimList; the server keeps only each entity's
// animation name, length and elapsed time in its cAnimInstance.

#ifdef TAVRUNE_CLIENT
class cImage;
#endif

// Fixed underlying type: scripts set the type, and a value outside the
// list must stay a defined value that GetFrameNum can refuse.
enum Anim_Type : int
{
    ANIM_TYPE_NORMAL = 0, // frames once from first to last
    ANIM_TYPE_PENDEL = 1  // forth and back
};

// An attachment point of a frame.
struct sAnimLink
{
    Uint32 id = 0;         // the point's number
    Point2D p;             // its position in the frame
    float Rotation = 0.0f;
};

struct sAnimFrame
{
    Sint16 x = 0, y = 0, w = 0, h = 0; // rectangle in the image
    Sint16 off_x = 0, off_y = 0;       // drawing offset
#ifdef TAVRUNE_CLIENT
    cImage* pImage = nullptr; // from the image cache, not owned
#endif
    std::list<sAnimLink> Links;
    Uint32 Specials = 0; // free bits that scripts set per frame
};

class cAnim;

// Another animation drawn together with one; ordered by ZOrder alone.
struct sLinkedAnim
{
    cAnim* pAnim;
    int ZOrder;
    float Rotation;

    sLinkedAnim(cAnim* Anim, int Order, float Rot) : pAnim(Anim), ZOrder(Order), Rotation(Rot) {}
    bool operator<(const sLinkedAnim& Other) const { return ZOrder < Other.ZOrder; }
};

class cAnim
{
public:
    explicit cAnim(const std::string& Name) : m_Name(Name) {}
    // Copies and assignments take name, type, frames and length; the
    // linked animations stay with the original.
    cAnim(const cAnim& Other);
    cAnim& operator=(const cAnim& Other);

    // Drops the frames and makes NumFrames empty ones (none when negative).
    void InitAnim(short NumFrames, float Length, Anim_Type Type);
    void Free() { m_Frames.clear(); }

    int GetNumFrames() const { return static_cast<int>(m_Frames.size()); }
    const std::string& GetName() const { return m_Name; }
    Anim_Type GetType() const { return m_Type; }
    float GetLength() const { return m_Length; }
    // Unchecked, like a vector's: callers index with GetFrameNum's result.
    sAnimFrame& operator[](int i) { return m_Frames[i]; }
    const sAnimFrame& operator[](int i) const { return m_Frames[i]; }
#ifdef TAVRUNE_CLIENT
    std::list<sLinkedAnim>& GetLinks() { return m_Links; }
#endif

private:
    std::vector<sAnimFrame> m_Frames;
    Anim_Type m_Type = ANIM_TYPE_NORMAL;
    float m_Length = 0.0f; // ms for one pass through the frames
    std::string m_Name;
#ifdef TAVRUNE_CLIENT
    std::list<sLinkedAnim> m_Links;
#endif
};

// Client build only; the server builds no registry and passes none.
class cAnimList;

// The animation an entity plays. Copies share the animation but never own
// it: only the instance that was given ownership deletes it.
class cAnimInstance
{
public:
    cAnimInstance() = default;
    cAnimInstance(const cAnimInstance& Other);
    cAnimInstance& operator=(const cAnimInstance& Other);
    ~cAnimInstance();

    // Binds pAnim and takes its length; the elapsed time stays. With Own
    // the instance deletes the animation when it lets go of it.
    void SetAnim(cAnim* pAnim, bool Own = false);
    // Stores the name; binds the list's animation of that name when there
    // is one, otherwise unbinds and zeroes length and elapsed time.
    void SetAnim(const std::string& Name, cAnimList* pList);

    void SetLength(float Length) { m_AnimLength = Length; }
    void SetElapsed(float Elapsed) { m_AnimElapsed = Elapsed; }
    void SetTime(float Length, float Elapsed)
    {
        m_AnimLength = Length;
        m_AnimElapsed = Elapsed;
    }
    float GetLength() const { return m_AnimLength; }
    float GetElapsed() const { return m_AnimElapsed; }
    cAnim* GetAnim() { return m_pAnim; }
    const cAnim* GetAnim() const { return m_pAnim; }
    const std::string& GetName() const { return m_Name; }

    // Advances the elapsed time; with Sequence the animation loops,
    // without it the elapsed time drops to 0 once it reaches the length.
    void Update(float Elapsed, bool Sequence);
    // The frame to draw, or -1 (with a log line saying why).
    int GetFrameNum() const;

#ifdef TAVRUNE_CLIENT
    // Draws the current frame at the renderer's transform, tinted by Colour
    // (bytes R, G, B, A in memory), with its links behind and in front;
    // pCenter (may be null) is the hot spot. True when the frame's image
    // was drawn; a failure is a log line.
    bool DrawAnimation(bool Mirror, Uint32 Colour, const std::list<sLinkedAnim>* pAnimLinks,
                       Point2D* pCenter) const;
    // The linked animations of the current frame: Close those of ZOrder 0
    // or less, Far those of 0 or more; pAnimLinks (may be null) adds links
    // for this one draw.
    void DrawLinks(bool Mirror, Uint32 Colour, bool Close, bool Far,
                   const std::list<sLinkedAnim>* pAnimLinks) const;
#endif

    // Animation, length, elapsed time and ownership; the name takes no part.
    bool operator==(const cAnimInstance& Other) const;
    bool operator!=(const cAnimInstance& Other) const { return !(*this == Other); }

private:
    void Release();
#ifdef TAVRUNE_CLIENT
    // Depth counts the links above this instance; nesting stops at a limit.
    bool DrawAnimation(bool Mirror, Uint32 Colour, const std::list<sLinkedAnim>* pAnimLinks,
                       Point2D* pCenter, int Depth) const;
    void DrawLinks(bool Mirror, Uint32 Colour, bool Close, bool Far,
                   const std::list<sLinkedAnim>* pAnimLinks, int Depth) const;
#endif

    cAnim* m_pAnim = nullptr;  // null when not bound
    std::string m_Name;        // kept even when no animation is bound
    float m_AnimLength = 0.0f; // ms
    float m_AnimElapsed = 0.0f; // ms
    bool m_Allocated = false;  // this instance deletes m_pAnim
};

#ifdef TAVRUNE_CLIENT
// The client's animations, filled by its scripts. Animations keep their
// addresses while listed; entities and links point at them, so one is not
// removed while something plays it.
class cAnimList : public cSingleton<cAnimList>
{
public:
    cAnimList() = default;
    ~cAnimList() override { Free(); }

    // Appends a new animation; null when the name exists.
    cAnim* AddAnim(const char* Name);
    cAnim* GetAnim(const char* Name);
    // end() for a null or absent name.
    std::list<cAnim>::iterator GetAnimIte(const char* Name);
    void RemoveAnim(const char* Name);
    void Free() { m_AnimList.clear(); }

    std::list<cAnim>::iterator begin() { return m_AnimList.begin(); }
    std::list<cAnim>::iterator end() { return m_AnimList.end(); }

private:
    std::list<cAnim> m_AnimList; // in the order added
};
#endif

#endif
