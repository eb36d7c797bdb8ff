#ifndef TV_ZOLT_VALUE_H
#define TV_ZOLT_VALUE_H

#include <SDL/SDL.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The one tagged value of the ZOLT runtime: data (integer, float, text,
// array) and instruction operand (stack addresses, instruction, function
// and host-call numbers, references), told apart by the type code.
namespace ZOLT
{

enum OP_TYPES : Uint8
{
    OP_TYPE_INT = 0,                  // IntLiteral: signed 32-bit integer
    OP_TYPE_FLOAT = 1,                // FloatLiteral: single float
    OP_TYPE_STRING_INDEX = 2,         // StringTableIndex: declared, behaves as a plain payload
    OP_TYPE_STRING = 3,               // pStringLiteral: owned text
    OP_TYPE_ARRAY = 4,                // pArrayLiteral: owned array
    OP_TYPE_ELEMENT = 5,              // pElementLiteral: element of the array in a variable
    OP_TYPE_REG_ELEMENT = 6,          // pElementLiteral: element of the array in _RetVal
    OP_TYPE_REF_POINT = 7,            // RefPLiteral: reference by location (run time only)
    OP_TYPE_REF_STACK = 8,            // RefSLiteral: reference to a stack slot by absolute index (run time only)
    OP_TYPE_ABS_STACK_INDEX = 9,      // StackIndex: a variable; negative counts from the frame
    OP_TYPE_REL_STACK_INDEX = 10,     // StackIndex + integer in slot OffsetIndex
    OP_TYPE_INSTR_INDEX = 11,         // InstrIndex: jump target or return address
    OP_TYPE_FUNC_INDEX = 12,          // FuncIndex: Call operand, or frame marker (OffsetIndex = caller's frame)
    OP_TYPE_HOST_API_CALL_INDEX = 13, // HostAPICallIndex: index into the host-call table
    OP_TYPE_REG = 14,                 // Reg: the register _RetVal
    OP_TYPE_JUMP_TARGET_INDEX = 15,   // the compiler's label number; never in an image
    OP_TYPE_STACK_BASE_MARKER = 16,   // declared, never produced
    OP_TYPE_VAR = 17,                 // the compiler's variable (symbol index); never in an image
    OP_TYPE_ARRAY_INDEX_ABS = 18,     // declared, never produced
    OP_TYPE_ARRAY_INDEX_VAR = 19,     // declared, never produced
    OP_TYPE_COUNT = 20                // first code that is no type
};

struct sArray;
struct sElement;

// Where a reference by location (OP_TYPE_REF_POINT) leads. It is never a
// raw address: it is re-resolved against the running instance on every
// use, with every index bounds-checked, so a reference can outlive the
// array it named (resize, reassignment, release) without ever touching
// freed memory.
struct sRefLoc
{
    enum REF_KIND : Sint32
    {
        REF_GLOBAL = 0,  // Index: slot of the script's shared global data
        REF_RETVAL = 1,  // the instance's _RetVal
        REF_ELEMENT = 2, // Index: number of a PushR instruction whose element
                         // operand is walked again; the frame it was taken
                         // in is kept in the value's OffsetIndex
    };
    Sint32 Kind;
    Sint32 Index;
};

// A value. Laid out as type, OffsetIndex, payload so the record is 16
// bytes on a 64-bit machine; the payload union holds an owned pointer for
// types 3 to 6 and a 32-bit quantity for all others.
struct sOp
{
    Uint8 type;
    Sint32 OffsetIndex; // second index: only types 10 and 12 (and 7's frame) read it
    union
    {
        Sint32 IntLiteral;
        float FloatLiteral;
        Sint32 StringTableIndex;
        std::string* pStringLiteral; // owned
        sArray* pArrayLiteral;       // owned
        sElement* pElementLiteral;   // owned chain
        sRefLoc RefPLiteral;
        Sint32 RefSLiteral;
        Sint32 StackIndex;
        Sint32 InstrIndex;
        Sint32 FuncIndex;
        Sint32 HostAPICallIndex;
        Sint32 Reg;
    };

    sOp() : type(OP_TYPE_INT), OffsetIndex(0) { RefPLiteral = {0, 0}; }
    // Integers are 32-bit: a wider argument wraps (two's complement).
    sOp(int v) : sOp() { IntLiteral = v; }
    sOp(long v) : sOp() { IntLiteral = static_cast<Sint32>(static_cast<Uint32>(v)); }
    sOp(float v) : sOp() { type = OP_TYPE_FLOAT; FloatLiteral = v; }
    sOp(double v) : sOp(static_cast<float>(v)) {}
    sOp(const char* v);
    sOp(const std::string& v);
    sOp(const sArray& v);
    sOp(sArray&& v);
    sOp(const sOp& Other);
    sOp(sOp&& Other) noexcept;
    ~sOp() { Free(); }

    // Releases an owned text, array or chain; the value becomes the
    // integer 0. OffsetIndex is kept.
    void Free()
    {
        if (IsOwned())
            FreeOwned();
        type = OP_TYPE_INT;
        RefPLiteral = {0, 0};
    }

    // Deep assignment; safe when either side lies inside the other. Plain
    // values (nothing owned on either side) are copied inline.
    sOp& operator=(const sOp& Src)
    {
        if (!IsOwned() && !Src.IsOwned())
        {
            // Numbers copy only their 32 bits: the payload was most likely
            // just written as 32 bits, and a wider read spanning it would
            // stall the processor. OffsetIndex and the payload's upper half
            // mean something only from type 7 on.
            type = Src.type;
            IntLiteral = Src.IntLiteral;
            if (Src.type >= OP_TYPE_REF_POINT)
            {
                RefPLiteral.Index = Src.RefPLiteral.Index;
                OffsetIndex = Src.OffsetIndex;
            }
            return *this;
        }
        return Assign(Src);
    }
    sOp& operator=(sOp&& Src) noexcept;
    // Typed assignments; none touches OffsetIndex.
    sOp& operator=(int v) { Free(); IntLiteral = v; return *this; }
    sOp& operator=(long v) { Free(); IntLiteral = static_cast<Sint32>(static_cast<Uint32>(v)); return *this; }
    sOp& operator=(float v) { Free(); type = OP_TYPE_FLOAT; FloatLiteral = v; return *this; }
    sOp& operator=(double v) { return *this = static_cast<float>(v); }
    sOp& operator=(const char* v);
    sOp& operator=(const std::string& v);
    sOp& operator=(const sArray& v);
    sOp& operator=(sArray&& v);

    bool IsTrue() const;
    bool ToBool() const { return IsTrue(); }
    // False for the types that name storage (5-10, 14, 17-19).
    bool IsConstant() const;
    bool IsLValue() const { return !IsConstant(); }
    bool IsNumber() const { return type == OP_TYPE_INT || type == OP_TYPE_FLOAT; }
    bool IsNull() const { return type == OP_TYPE_INT && IntLiteral == 0; }
    // Holds an owned text, array or index chain (types 3 to 6).
    bool IsOwned() const { return static_cast<Uint8>(type - OP_TYPE_STRING) <= OP_TYPE_REG_ELEMENT - OP_TYPE_STRING; }
    // Makes the value a plain one of that type and 32-bit payload.
    void SetPlain(Uint8 Type, Sint32 Payload)
    {
        Free();
        type = Type;
        IntLiteral = Payload;
    }

    // Conversions. ToInt's result always fits 32 bits.
    long ToInt() const { return type == OP_TYPE_INT ? IntLiteral : ToInt32(); }  // inline: host functions read integers
    Sint32 ToInt32() const;
    float ToFloat() const;
    std::string ToString() const;
    // Appends ToString() to Out without building a temporary text. An
    // array stops adding elements once Out is longer than MAX_TEXT_SIZE,
    // so the text of any value stays bounded; callers test the length.
    void AppendTo(std::string& Out) const;

    bool operator==(const sOp& Other) const;
    bool operator!=(const sOp& Other) const { return !(*this == Other); }

private:
    sOp& Assign(const sOp& Src);
    void FreeOwned();
    // Makes this (freshly freed or constructed) value an owned copy of Src.
    void CopyFrom(const sOp& Src);
};

using sValue = sOp;

// Float to 32-bit integer, truncating toward zero; out of range or NaN
// gives INT32_MIN (defined, unlike the plain cast).
Sint32 FloatToInt32(double v);
// Decimal text to a 32-bit integer as atoi reads it (blanks, sign, digits),
// saturating to the 32-bit range when the number lies beyond it: the one
// rule of the compiler, the assembler and the run-time conversion.
Sint32 TextToInt32(const char* Text);
// Double to float; beyond float's range gives an infinity (defined, unlike
// the plain cast).
float DoubleToFloat(double v);

struct sArray
{
    std::vector<sOp> Elements;

    sArray() = default;
    explicit sArray(unsigned n) : Elements(n) {}
    sArray(const sArray&) = default;
    sArray(sArray&&) noexcept = default;
    sArray& operator=(const sArray& Other);
    sArray& operator=(sArray&&) noexcept = default;

    // Shrinking releases the removed elements; growing appends integer 0s.
    void SetSize(unsigned n) { Elements.resize(n); }
    unsigned Size() const { return static_cast<unsigned>(Elements.size()); }

    bool operator==(const sArray& Other) const;
    bool operator!=(const sArray& Other) const { return !(*this == Other); }
};

using sVector = sArray;

// What a value holds: the bytes of its texts and arrays (their capacity,
// nested values included) and its array nesting (0 for a non-array, 1 for
// an array of plain values). The walk stops below MAX_ARRAY_NESTING + 1
// levels, so a deeper value shows that depth and part of its bytes.
struct sFootprint
{
    size_t Bytes = 0;
    int Depth = 0;
};
sFootprint Footprint(const sOp& Value);
// Bytes of texts and arrays released on this thread so far (a running
// count that only grows): a memory measurement is repeated only when
// enough may have been released since the last one.
size_t ReleasedBytes();

// One index of an array-element operand; a[i][j] is a chain of two nodes.
struct sElement
{
    enum ELEMENT_TYPE : Uint8
    {
        TYPE_NONE = 0,          // Index is the constant index
        TYPE_STACK_INDEX = 1,   // Index is the stack index of the index variable
        TYPE_NESTED_ELEMENT = 2 // pNested names the array element holding the index
    };

    Uint8 ElementType = TYPE_NONE;
    sElement* pNext = nullptr; // owned: the next dimension
    Sint32 StackIndex = 0;     // first node: stack index of the array (or nested base)
    union
    {
        Sint32 Index;
        sElement* pNested; // owned
    };

    sElement() : Index(0) {}
    sElement(const sElement& Other);
    sElement& operator=(const sElement& Other);
    ~sElement() { Free(); }

    void Free();
    bool operator==(const sElement& Other) const;
    bool operator!=(const sElement& Other) const { return !(*this == Other); }
};

// Operands of a whole image, side by side in a few large blocks: no heap
// block per instruction, and a block never moves, so an operand's address
// holds while the pool lives (prepared code keeps such addresses).
class cOperandPool
{
public:
    cOperandPool() = default;
    cOperandPool(const cOperandPool&) = delete;
    cOperandPool& operator=(const cOperandPool&) = delete;
    ~cOperandPool() { Clear(); }

    void swap(cOperandPool& Other) noexcept
    {
        m_Blocks.swap(Other.m_Blocks);
        std::swap(m_pNext, Other.m_pNext);
        std::swap(m_pEnd, Other.m_pEnd);
        std::swap(m_Held, Other.m_Held);
    }
    // Room for Count more operands in one block, taken at once (a known
    // count, so the block need not grow in steps).
    void Reserve(size_t Count)
    {
        if (static_cast<size_t>(m_pEnd - m_pNext) < Count)
            AddBlock(Count);
    }
    // Count default operands, side by side.
    sOp* Take(size_t Count)
    {
        if (static_cast<size_t>(m_pEnd - m_pNext) < Count)
            AddBlock(std::max(std::max(Count, MIN_BLOCK_OPERANDS), m_Held));
        sOp* p = m_pNext;
        for (size_t i = 0; i < Count; ++i)
            new (p + i) sOp();
        m_pNext += Count;
        return p;
    }
    // Releases every operand taken.
    void Clear();

private:
    struct sBlock
    {
        sOp* pOps;
        size_t Used;  // but for the last block, whose operands end at m_pNext
    };
    // Operands of the smallest block (4 KiB): a small script's fit one.
    static constexpr size_t MIN_BLOCK_OPERANDS = 256;
    // Starts a block of Capacity operands. Each new block is at least as
    // large as all before it (see Take): few blocks, and none moved to
    // make room.
    void AddBlock(size_t Capacity);
    std::vector<sBlock> m_Blocks;
    sOp* m_pNext = nullptr;  // the last block's first free operand
    sOp* m_pEnd = nullptr;   // the last block's end
    size_t m_Held = 0;       // operands of all blocks
};

// The operands of one instruction. An image's lists are packed or lent.
// A packed list holds up to three plain operands (a type below 16 with a
// 32-bit payload, nothing owned, no second index: variables, numbers,
// jump targets, function and host-call numbers, _RetVal) in the record
// itself, as their types and payloads, so most instructions of an image
// take no operand memory at all; cScript::Prepare unpacks them into the
// pool before the interpreter takes their addresses. A lent list's
// operands lie in its script's operand pool (cScript::PlaceOperands); a
// list made on its own (a copied instruction, one built by hand) owns a
// heap block. Reaching a packed list's operands by reference (data,
// operator[], begin, ...) unpacks it into a block of its own first; Get
// reads a value without that. A lent list that grows, or is assigned,
// moves to a block of its own. Addresses of operands stay put while the
// list is neither grown nor reassigned.
class cOpList
{
public:
    cOpList() noexcept : m_Size(0) { SetData(nullptr); }
    cOpList(std::initializer_list<sOp> Ops) : cOpList() { Append(Ops.begin(), Ops.size()); }
    cOpList(const std::vector<sOp>& Ops) : cOpList() { Append(Ops.data(), Ops.size()); }
    cOpList(const cOpList& Other) : cOpList()
    {
        if (Other.IsPacked())
            CopyBytes(Other);
        else
            Append(Other.Pointer(), Other.size());
    }
    cOpList(cOpList&& Other) noexcept : cOpList() { Take(Other); }
    // A lent list leaves its operands to the pool, which releases them.
    ~cOpList()
    {
        if (!IsLent())
            Release();
    }
    cOpList& operator=(const cOpList& Other)
    {
        if (this != &Other)
        {
            cOpList Copy(Other);
            Release();
            Take(Copy);
        }
        return *this;
    }
    cOpList& operator=(cOpList&& Other) noexcept
    {
        if (this != &Other)
        {
            Release();
            Take(Other);
        }
        return *this;
    }
    cOpList& operator=(std::initializer_list<sOp> Ops) { return *this = cOpList(Ops); }
    cOpList& operator=(const std::vector<sOp>& Ops) { return *this = cOpList(Ops); }

    size_t size() const { return IsPacked() ? (m_Size & PACKED_COUNT_MASK) : (m_Size & SIZE_MASK); }
    bool empty() const { return size() == 0; }
    sOp* data()
    {
        if (IsPacked())
            Unpack();
        return Pointer();
    }
    const sOp* data() const { return const_cast<cOpList*>(this)->data(); }
    sOp& operator[](size_t i) { return data()[i]; }
    const sOp& operator[](size_t i) const { return data()[i]; }
    sOp* begin() { return data(); }
    sOp* end() { return data() + size(); }
    const sOp* begin() const { return data(); }
    const sOp* end() const { return data() + size(); }
    sOp& back() { return data()[size() - 1]; }
    const sOp& back() const { return data()[size() - 1]; }

    // Whether the operands are a pool's (see Lend).
    bool IsLent() const { return (m_Size & LENT) != 0; }
    // Whether the operands are packed in the record (see Pack).
    bool IsPacked() const { return (m_Size & PACKED) != 0; }
    // Whether Op can be packed: a plain type below 16 whose value is its
    // type and 32-bit payload alone.
    static bool Packable(const sOp& Op)
    {
        return Op.type < 16 && !Op.IsOwned() && Op.type != OP_TYPE_REF_POINT && Op.OffsetIndex == 0 &&
               Op.RefPLiteral.Index == 0;
    }
    // Holds the Count operands at pOps packed, in place of its own; false
    // (and the list unchanged) when there are more than three or one is
    // not Packable.
    bool Pack(const sOp* pOps, size_t Count)
    {
        if (Count > MAX_PACKED)
            return false;
        Uint16 Types = 0;
        Sint32 Payloads[MAX_PACKED];
        for (size_t i = 0; i < Count; ++i)
        {
            if (!Packable(pOps[i]))
                return false;
            Types = static_cast<Uint16>(Types | pOps[i].type << (PACKED_TYPE_BITS * i));
            Payloads[i] = pOps[i].IntLiteral;
        }
        Release();
        PackPlain(Count, Types, Payloads);
        return true;
    }
    // A packed operand's type: PACKED_TYPE_BITS bits, the first operand's
    // lowest in PackPlain's Types.
    static constexpr int PACKED_TYPE_BITS = 4;
    static constexpr unsigned PACKED_TYPE_MASK = 15;
    // Pack for Count operands known to be Packable, given as their types
    // (PACKED_TYPE_BITS each, the first lowest) and payloads, into a list
    // that holds nothing (a record just made): the image builder's way.
    void PackPlain(size_t Count, Uint16 Types, const Sint32* pPayloads)
    {
        if (Count == 0 || Count > MAX_PACKED)
            return;
        m_Size = static_cast<Uint16>(PACKED | Count | Types << PACKED_TYPE_SHIFT);
        std::memcpy(m_Data, pPayloads, sizeof(Sint32) * Count);
    }
    // Operand i's value, read without unpacking.
    sOp Get(size_t i) const
    {
        if (!IsPacked())
            return Pointer()[i];
        sOp Op;
        Op.type = static_cast<Uint8>((m_Size >> (PACKED_TYPE_SHIFT + PACKED_TYPE_BITS * i)) & PACKED_TYPE_MASK);
        std::memcpy(&Op.IntLiteral, m_Data + sizeof(Sint32) * i, sizeof(Sint32));
        return Op;
    }
    // Operand i's 32-bit payload, read in place.
    Sint32 Payload(size_t i) const
    {
        if (!IsPacked())
            return Pointer()[i].IntLiteral;
        Sint32 Value;
        std::memcpy(&Value, m_Data + sizeof(Sint32) * i, sizeof(Sint32));
        return Value;
    }
    // Makes operand i the plain value of that type and 32-bit payload, in
    // place when the list is packed (Type below 16).
    void SetPlain(size_t i, Uint8 Type, Sint32 Payload)
    {
        if (IsPacked() && Type < 16)
        {
            const int Shift = PACKED_TYPE_SHIFT + PACKED_TYPE_BITS * static_cast<int>(i);
            m_Size = static_cast<Uint16>((m_Size & ~(PACKED_TYPE_MASK << Shift)) | Type << Shift);
            std::memcpy(m_Data + sizeof(Sint32) * i, &Payload, sizeof(Sint32));
        }
        else
            data()[i].SetPlain(Type, Payload);
    }
    // Shows Count operands at pOps, which stay their pool's; the list's
    // own are released first.
    void Lend(sOp* pOps, size_t Count)
    {
        Release();
        SetData(Count > 0 ? pOps : nullptr);
        m_Size = static_cast<Uint16>(Count > 0 ? (Count | LENT) : 0);
    }
    // A packed list's operands written to the size() default operands at
    // pOps (a pool's), which the list then shows as Lend does.
    void UnpackTo(sOp* pOps)
    {
        const size_t n = size();
        for (size_t i = 0; i < n; ++i)
            pOps[i] = Get(i);
        Lend(pOps, n);
    }

    void clear() { Release(); }
    void resize(size_t n)
    {
        while (size() > n)
            PopBack();
        while (size() < n)
            emplace_back();
    }
    template <typename... Args>
    sOp& emplace_back(Args&&... Values)
    {
        // Built first: the value may come from this very list.
        sOp Op(std::forward<Args>(Values)...);
        if (IsPacked())
            Unpack();
        const size_t n = size();
        if (IsLent() || n == Capacity(n))
            MoveTo(Capacity(n + 1));
        sOp* p = new (Pointer() + n) sOp(std::move(Op));
        ++m_Size;
        return *p;
    }
    void push_back(const sOp& Op) { emplace_back(Op); }
    void push_back(sOp&& Op) { emplace_back(std::move(Op)); }

    bool operator==(const cOpList& Other) const
    {
        if (size() != Other.size())
            return false;
        for (size_t i = 0; i < size(); ++i)
            if (IsPacked() || Other.IsPacked() ? !(Get(i) == Other.Get(i)) : !(Pointer()[i] == Other.Pointer()[i]))
                return false;
        return true;
    }
    bool operator!=(const cOpList& Other) const { return !(*this == Other); }

private:
    // Above any count a ZES file or the instruction set allows (255).
    static constexpr Uint16 SIZE_MASK = 0x3FFF;
    static constexpr Uint16 LENT = 0x8000;
    static constexpr Uint16 PACKED = 0x4000;
    // A packed list: the count in the low two bits, then each operand's
    // type in four bits, its payload in the data bytes.
    static constexpr size_t MAX_PACKED = 3;
    static constexpr Uint16 PACKED_COUNT_MASK = 3;
    static constexpr int PACKED_TYPE_SHIFT = 2;
    // The block of an owned list holds the power of two at or above its
    // size, so the size alone tells when it must grow.
    static size_t Capacity(size_t n)
    {
        size_t c = n > 0 ? 1 : 0;
        while (c < n)
            c *= 2;
        return c;
    }
    // The operands of a list that is not packed.
    sOp* Pointer() const
    {
        sOp* p;
        std::memcpy(&p, m_Data, sizeof(p));
        return p;
    }
    void SetData(sOp* p) { std::memcpy(m_Data, &p, sizeof(p)); }
    void CopyBytes(const cOpList& Other)
    {
        std::memcpy(m_Data, Other.m_Data, sizeof(m_Data));
        m_Size = Other.m_Size;
    }
    // A packed list's operands moved to an owned block.
    void Unpack()
    {
        const size_t n = size();
        sOp* p = n > 0 ? static_cast<sOp*>(::operator new(Capacity(n) * sizeof(sOp))) : nullptr;
        for (size_t i = 0; i < n; ++i)
            new (p + i) sOp(Get(i));
        SetData(p);
        m_Size = static_cast<Uint16>(n);
    }
    // Copies n operands into an owned block (this list is empty).
    void Append(const sOp* pOps, size_t n)
    {
        if (n == 0)
            return;
        SetData(static_cast<sOp*>(::operator new(Capacity(n) * sizeof(sOp))));
        for (size_t i = 0; i < n; ++i)
        {
            new (Pointer() + i) sOp(pOps[i]);
            ++m_Size;
        }
    }
    // Moves Other's operands here (this list is empty).
    void Take(cOpList& Other) noexcept
    {
        CopyBytes(Other);
        Other.SetData(nullptr);
        Other.m_Size = 0;
    }
    // Owned operands are destroyed; lent ones are emptied in place, their
    // texts and arrays released, and left to the pool; packed ones need
    // nothing.
    void Release() noexcept
    {
        sOp* p = IsPacked() ? nullptr : Pointer();
        const size_t n = size();
        if (IsLent())
            for (size_t i = 0; i < n; ++i)
                p[i] = sOp();
        else if (p)
        {
            for (size_t i = 0; i < n; ++i)
                p[i].~sOp();
            ::operator delete(p);
        }
        SetData(nullptr);
        m_Size = 0;
    }
    void PopBack()
    {
        sOp& Last = data()[size() - 1];
        if (IsLent())
            Last = sOp();
        else
            Last.~sOp();
        --m_Size;
    }
    // The operands moved to an owned block of Capacity c (at or above the size).
    void MoveTo(size_t c)
    {
        sOp* pNew = static_cast<sOp*>(::operator new(c * sizeof(sOp)));
        sOp* pOld = Pointer();
        const size_t n = size();
        for (size_t i = 0; i < n; ++i)
            new (pNew + i) sOp(std::move(pOld[i]));
        Release();
        SetData(pNew);
        m_Size = static_cast<Uint16>(n);
    }

    // Operand count; LENT: the operands are a pool's; PACKED: the count
    // and the operands' types (see Pack).
    Uint16 m_Size;
    // The operands' address, or a packed list's payloads, as bytes so
    // that a record packs to 16 bytes.
    unsigned char m_Data[MAX_PACKED * sizeof(Sint32)];
};

// One instruction of a script image.
struct sInstr
{
    Uint16 opcode = 0; // ZOLT::INSTRUCTIONS
    cOpList oplist;    // operands: lent from the script's pool, or owned

    void Free() { oplist.clear(); }
};
static_assert(sizeof(sInstr) == 16, "an image holds one record per instruction: keep it small");

// Upper-cases ASCII a-z in place.
void strupr(char* Text);
void strupr(std::string& Text);

} // namespace ZOLT

#endif
