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
        // Kept as the base pointer: T is not built yet, so the cast to T
        // (which adjusts for a base that is not T's first) waits for use.
        ms_pSingleton = this;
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
        return *static_cast<T*>(ms_pSingleton);
    }
    static T* GetSingletonPointer() { return static_cast<T*>(ms_pSingleton); }

private:
    static inline cSingleton<T>* ms_pSingleton = nullptr;
};

#endif
