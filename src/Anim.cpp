/*
 * Holds animations, each with a frame count, a length and a type, and instances that play one. An
 * instance points at a cAnim, which it may or may not own, and advances an elapsed time that
 * GetFrameNum turns into a frame index. Release deletes the animation only when the instance owns
 * it. Assignment takes the other's pointer but not its owned flag. In the client build, cAnimList
 * keeps animations by name in a std::list, so pointers it hands out stay valid while others are
 * added or removed.
 */
#include "Anim.h"

#include <cmath>
#include <cstring>

#include "DeDazazoZar/Value.h"
#include "framework/Logger.h"

cAnim::cAnim(const cAnim& Other)
    : m_Frames(Other.m_Frames), m_Type(Other.m_Type), m_Length(Other.m_Length), m_Name(Other.m_Name)
{
}

cAnim& cAnim::operator=(const cAnim& Other)
{
    m_Name = Other.m_Name;
    m_Type = Other.m_Type;
    m_Frames = Other.m_Frames;
    m_Length = Other.m_Length;
    return *this;
}

// Clearing before resizing gives exactly NumFrames fresh frames; zero or a negative count leaves
// the animation with none.
void cAnim::InitAnim(short NumFrames, float Length, Anim_Type Type)
{
    m_Frames.clear();
    if (NumFrames > 0)
        m_Frames.resize(NumFrames);
    m_Length = Length;
    m_Type = Type;
}

cAnimInstance::cAnimInstance(const cAnimInstance& Other)
    : m_pAnim(Other.m_pAnim), m_Name(Other.m_Name), m_AnimLength(Other.m_AnimLength),
      m_AnimElapsed(Other.m_AnimElapsed)
{
}

cAnimInstance& cAnimInstance::operator=(const cAnimInstance& Other)
{
    if (this == &Other)
        return *this;
    // Taking the animation we own already keeps it owned: letting go of it
    // here would leave it to nobody.
    if (m_pAnim != Other.m_pAnim)
        Release();
    m_pAnim = Other.m_pAnim;
    m_Name = Other.m_Name;
    m_AnimLength = Other.m_AnimLength;
    m_AnimElapsed = Other.m_AnimElapsed;
    return *this;
}

cAnimInstance::~cAnimInstance()
{
    Release();
}

void cAnimInstance::Release()
{
    if (m_Allocated)
        delete m_pAnim;
    m_pAnim = nullptr;
    m_Allocated = false;
}

// Ownership sticks: setting the same pointer again keeps an owned animation owned even when Own is
// false. A different pointer releases the old one first, and null always clears the flag. The
// length is copied only from a non-null animation, so null keeps the previous length.
void cAnimInstance::SetAnim(cAnim* pAnim, bool Own)
{
    if (pAnim != m_pAnim)
        Release();
    m_pAnim = pAnim;
    m_Allocated = pAnim && (m_Allocated || Own);
    if (pAnim)
        m_AnimLength = pAnim->GetLength();
}

// The name is kept even when the lookup fails. The instance then holds nothing and its times are
// zeroed, so Update does nothing until an animation is set.
void cAnimInstance::SetAnim(const std::string& Name, cAnimList* pList)
{
    m_Name = Name;
#ifdef TAVRUNE_CLIENT
    if (pList)
    {
        if (cAnim* pAnim = pList->GetAnim(Name.c_str()))
        {
            SetAnim(pAnim);
            return;
        }
    }
#else
    (void)pList;
#endif
    Release();
    m_AnimLength = 0.0f;
    m_AnimElapsed = 0.0f;
}

// The negated comparisons make a NaN length stop here and leave a NaN elapsed time as it is.
// Example: with length 1.0, elapsed 0.75 and a step of 0.5, Sequence gives fmod(1.25, 1.0) = 0.25;
// without it, play restarts at 0.
void cAnimInstance::Update(float Elapsed, bool Sequence)
{
    if (!(m_AnimLength > 0.0f))
        return;
    m_AnimElapsed += Elapsed;
    if (!(m_AnimElapsed >= m_AnimLength))
        return;
    if (!Sequence)
    {
        m_AnimElapsed = 0.0f;
        return;
    }
    // One remainder instead of subtracting the length until below it: the
    // same result, but a tiny length or a huge elapsed time cannot hang
    // the frame. An infinite elapsed time has no place in the loop.
    m_AnimElapsed = std::fmod(m_AnimElapsed, m_AnimLength);
    if (!std::isfinite(m_AnimElapsed))
        m_AnimElapsed = 0.0f;
}

int cAnimInstance::GetFrameNum() const
{
    const float e = m_AnimElapsed;
    const float l = m_AnimLength;
    if (e >= l)
    {
        g_Logger << "Animation elapsed past end (" << e << " / " << l << ")\n";
        return -1;
    }
    if (!m_pAnim)
    {
        g_Logger << "There is no animation\n";
        return -1;
    }
    if (l <= 0.0f)
    {
        g_Logger << "No length at the animation\n";
        return -1;
    }
    // The elapsed time as a fraction of the length picks the frame; the clamps below keep the
    // result within 0 to n - 1.
    const int n = m_pAnim->GetNumFrames();
    const float q = e / l;
    int f;
    switch (m_pAnim->GetType())
    {
    case ANIM_TYPE_NORMAL:
        f = ZOLT::FloatToInt32(static_cast<float>(n) * q);
        break;
    case ANIM_TYPE_PENDEL:
        if (n < 3)
        {
            f = ZOLT::FloatToInt32(static_cast<float>(n) * q);
            break;
        }
        // Over 2n - 2 steps the frames play forward and then back without repeating the end
        // frames. With 4 frames, steps 0 to 5 map to 0, 1, 2, 3, 2, 1, so a step of 5 folds to 8 -
        // 5 - 2 = 1.
        f = ZOLT::FloatToInt32(static_cast<float>(2 * n - 2) * q);
        if (f >= n)
            f = 2 * n - f - 2;
        break;
    default:
        g_Logger << "Invalid animation type\n";
        return -1;
    }
    // A NaN elapsed time converts to the lowest integer and lands on 0.
    if (f < 0)
        f = 0;
    if (f >= n)
        f = n - 1;
    return f;
}

bool cAnimInstance::operator==(const cAnimInstance& Other) const
{
    return m_pAnim == Other.m_pAnim && m_AnimLength == Other.m_AnimLength &&
           m_AnimElapsed == Other.m_AnimElapsed && m_Allocated == Other.m_Allocated;
}

#ifdef TAVRUNE_CLIENT
// A null name, or one already present, yields null, so names stay unique. The pointer returned
// stays valid until that name is removed, since a std::list never moves its elements.
cAnim* cAnimList::AddAnim(const char* Name)
{
    if (!Name || GetAnim(Name))
        return nullptr;
    m_AnimList.emplace_back(std::string(Name));
    return &m_AnimList.back();
}

cAnim* cAnimList::GetAnim(const char* Name)
{
    auto it = GetAnimIte(Name);
    return it == m_AnimList.end() ? nullptr : &*it;
}

std::list<cAnim>::iterator cAnimList::GetAnimIte(const char* Name)
{
    if (!Name)
        return m_AnimList.end();
    for (auto it = m_AnimList.begin(); it != m_AnimList.end(); ++it)
        if (it->GetName() == Name)
            return it;
    return m_AnimList.end();
}

void cAnimList::RemoveAnim(const char* Name)
{
    auto it = GetAnimIte(Name);
    if (it != m_AnimList.end())
        m_AnimList.erase(it);
}
#endif
