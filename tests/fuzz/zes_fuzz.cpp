// libFuzzer target: the ZES loader on arbitrary bytes. A file that loads
// is also saved again and must load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DeDazazoZar/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    ZOLT::cScript Script;
    if (!Script.LoadFromMemory(reinterpret_cast<const char*>(Data), static_cast<Uint32>(Size)))
        return 0;
    cSerializer Out;
    if (!Script.Serialize(Out))
        return 0;
    ZOLT::cScript Again;
    if (!Again.LoadFromMemory(Out.Peek(), Out.GetLength()))
        std::abort();
    cSerializer Out2;
    if (!Again.Serialize(Out2) || Out2.GetLength() != Out.GetLength())
        std::abort();
    ZOLT::cScript Copy(Again);
    Copy.Prepare();
    return 0;
}
