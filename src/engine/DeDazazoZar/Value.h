#ifndef TV_ZOLT_VALUE_H
#define TV_ZOLT_VALUE_H

#include <SDL/SDL.h>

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

// The operands of one instruction, kept inside it: an image's operands
// lie in the one block of its instruction stream, with no heap block per
// instruction to allocate, free and chase. A longer list (a ZES file may
// carry more than any instruction takes) spills to the heap. Addresses of
// operands stay put while the list is neither grown nor moved.
class cOpList
{
public:
    // Operands held in place: the widest instruction of the set takes 3.
    static constexpr Uint32 INLINE_OPERANDS = 3;

    cOpList() noexcept : m_Size(0), m_Capacity(INLINE_OPERANDS) {}
    cOpList(std::initializer_list<sOp> Ops) : cOpList() { Append(Ops.begin(), Ops.size()); }
    cOpList(const std::vector<sOp>& Ops) : cOpList() { Append(Ops.data(), Ops.size()); }
    cOpList(const cOpList& Other) : cOpList() { Append(Other.data(), Other.size()); }
    cOpList(cOpList&& Other) noexcept : cOpList() { Take(Other); }
    ~cOpList() { Release(); }
    cOpList& operator=(const cOpList& Other)
    {
        if (this != &Other)
        {
            clear();
            Append(Other.data(), Other.size());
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

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    sOp* data() { return m_Capacity > INLINE_OPERANDS ? m_pHeap : std::launder(reinterpret_cast<sOp*>(m_Inline)); }
    const sOp* data() const
    {
        return m_Capacity > INLINE_OPERANDS ? m_pHeap : std::launder(reinterpret_cast<const sOp*>(m_Inline));
    }
    sOp& operator[](size_t i) { return data()[i]; }
    const sOp& operator[](size_t i) const { return data()[i]; }
    sOp* begin() { return data(); }
    sOp* end() { return data() + m_Size; }
    const sOp* begin() const { return data(); }
    const sOp* end() const { return data() + m_Size; }
    sOp& back() { return data()[m_Size - 1]; }
    const sOp& back() const { return data()[m_Size - 1]; }

    void clear()
    {
        sOp* p = data();
        for (Uint32 i = 0; i < m_Size; ++i)
            p[i].~sOp();
        m_Size = 0;
    }
    void reserve(size_t n)
    {
        if (n > m_Capacity)
            Grow(n);
    }
    void resize(size_t n)
    {
        while (m_Size > n)
            data()[--m_Size].~sOp();
        reserve(n);
        while (m_Size < n)
            emplace_back();
    }
    template <typename... Args>
    sOp& emplace_back(Args&&... Values)
    {
        if (m_Size == m_Capacity)
        {
            // Built first: the value may come from this very list.
            sOp Op(std::forward<Args>(Values)...);
            Grow(2 * static_cast<size_t>(m_Capacity));
            return *new (data() + m_Size++) sOp(std::move(Op));
        }
        return *new (data() + m_Size++) sOp(std::forward<Args>(Values)...);
    }
    void push_back(const sOp& Op) { emplace_back(Op); }
    void push_back(sOp&& Op) { emplace_back(std::move(Op)); }

    bool operator==(const cOpList& Other) const
    {
        if (m_Size != Other.m_Size)
            return false;
        for (Uint32 i = 0; i < m_Size; ++i)
            if (!((*this)[i] == Other[i]))
                return false;
        return true;
    }
    bool operator!=(const cOpList& Other) const { return !(*this == Other); }

private:
    void Append(const sOp* pOps, size_t n)
    {
        reserve(m_Size + n);
        for (size_t i = 0; i < n; ++i)
            emplace_back(pOps[i]);
    }
    // Moves Other's operands here (this list is empty and inline).
    void Take(cOpList& Other) noexcept
    {
        if (Other.m_Capacity > INLINE_OPERANDS)
        {
            m_pHeap = Other.m_pHeap;
            m_Capacity = Other.m_Capacity;
            m_Size = Other.m_Size;
            Other.m_Capacity = INLINE_OPERANDS;
            Other.m_Size = 0;
            return;
        }
        sOp* p = reinterpret_cast<sOp*>(m_Inline);
        for (Uint32 i = 0; i < Other.m_Size; ++i)
            new (p + i) sOp(std::move(Other[i]));
        m_Size = Other.m_Size;
        Other.clear();
    }
    void Release() noexcept
    {
        clear();
        if (m_Capacity > INLINE_OPERANDS)
            ::operator delete(m_pHeap);
        m_Capacity = INLINE_OPERANDS;
    }
    void Grow(size_t n)
    {
        sOp* pNew = static_cast<sOp*>(::operator new(n * sizeof(sOp)));
        sOp* pOld = data();
        for (Uint32 i = 0; i < m_Size; ++i)
        {
            new (pNew + i) sOp(std::move(pOld[i]));
            pOld[i].~sOp();
        }
        if (m_Capacity > INLINE_OPERANDS)
            ::operator delete(m_pHeap);
        m_pHeap = pNew;
        m_Capacity = static_cast<Uint32>(n);
    }

    Uint32 m_Size;
    Uint32 m_Capacity; // above INLINE_OPERANDS: the operands are in m_pHeap
    union
    {
        alignas(sOp) unsigned char m_Inline[INLINE_OPERANDS * sizeof(sOp)];
        sOp* m_pHeap;
    };
};

// One instruction of a script image.
struct sInstr
{
    Uint16 opcode = 0; // ZOLT::INSTRUCTIONS
    cOpList oplist;    // operands, owned

    void Free() { oplist.clear(); }
};

// Upper-cases ASCII a-z in place.
void strupr(char* Text);
void strupr(std::string& Text);

} // namespace ZOLT

#endif
