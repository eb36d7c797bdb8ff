// libFuzzer target: arbitrary bytes as the payload of an entity announcement
// (first byte odd) or an entity update (even), read as a client reads them
// and applied to an entity. The reader must stay within the bytes, report
// its parts truthfully, and what it read must encode and read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Protocol.h"

namespace
{
// Texts a client would accept in a state block (animation and level names).
constexpr size_t MAX_NAME = 64;

void Check(cWireReader& In)
{
    sEntityState State;
    const bool Whole = GetEntityState(In, State);
    const Uint8 Sent = State.Flags & ENTITY_PARTS;
    if ((State.Complete & ~Sent) != 0 || (Whole && State.Complete != Sent))
        std::abort();

    cEntity Entity;
    ApplyEntityState(Entity, State, ENTITY_EVERYTHING, nullptr);

    // Now 0 on both sides keeps the timed colour's times as they came.
    cSerializer Again;
    if (!PutEntityState(Again, Entity, State.Complete, 0))
        std::abort();
    cWireReader Back(Again, MAX_NAME, 0);
    sEntityState Copy;
    if (!GetEntityState(Back, Copy) || Copy.Complete != (State.Complete & ENTITY_PARTS) || Back.GetLength() != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static cMapManager* pMaps = [] {
        auto* p = new cMapManager;
        p->GetLevels().emplace_back("L1");
        return p;
    }();
    (void)pMaps;
    if (Size == 0)
        return 0;

    cSerializer Payload;
    Payload.PutRaw(reinterpret_cast<const char*>(Data + 1), static_cast<int>(Size - 1));
    cWireReader In(Payload, MAX_NAME, 0);
    Uint32 ID;
    if (Data[0] & 1)
    {
        Uint8 Type;
        Sint32 Player;
        bool Follows = false;
        if (GetAddEntity(In, ID, Type, Player, Follows) && Follows)
            Check(In);
    }
    else if (In.Get(ID))
        Check(In);
    return 0;
}
