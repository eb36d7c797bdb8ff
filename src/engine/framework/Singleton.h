#ifndef TV_FRAMEWORK_SINGLETON_H
#define TV_FRAMEWORK_SINGLETON_H

#include "Assert.h"

// One process-wide object of T. T derives from cSingleton<T>; the pointer
// is set and cleared on the thread that builds and destroys the object.
template <class T>
class cSingleton
{
public:
    cSingleton()
    {
        TV_ASSERT(!ms_pSingleton);
        // static_cast adjusts for cSingleton<T> not being T's first base.
        ms_pSingleton = static_cast<T*>(this);
    }
    virtual ~cSingleton()
    {
        TV_ASSERT(ms_pSingleton);
        ms_pSingleton = nullptr;
    }
    cSingleton(const cSingleton&) = delete;
    cSingleton& operator=(const cSingleton&) = delete;

    static T& GetSingleton()
    {
        TV_ASSERT(ms_pSingleton);
        return *ms_pSingleton;
    }
    static T* GetSingletonPointer() { return ms_pSingleton; }

private:
    static inline T* ms_pSingleton = nullptr;
};

#endif
