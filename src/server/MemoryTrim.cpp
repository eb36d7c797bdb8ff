#include "MemoryTrim.h"

#include <malloc.h>

void cMemoryTrim::GiveBack()
{
    // The allocator keeps what was freed for reuse, in an arena for every
    // thread that allocated (each peer's, each join's); an empty server
    // does not need it, and somebody arriving meanwhile keeps it.
    malloc_trim(0);
}
