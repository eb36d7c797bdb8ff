#include "DeDazazoZar/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "DeDazazoZar/Limits.h"

namespace ZOLT
{

namespace
{

// The running count of ReleasedBytes; per thread, as each thread runs its
// own machines.
thread_local size_t t_ReleasedBytes = 0;

bool IsOwnedType(Uint8 Type)
{
    return Type >= OP_TYPE_STRING && Type <= OP_TYPE_REG_ELEMENT;
}

// Records of released texts (the std::string itself; its characters are
// released as before), kept for the next texts made on this thread: a
// run releases and makes short texts all the time (the texts a callee's
// locals kept from its last call, temporaries), and a record taken from
// here costs a fraction of the allocator's round trip. Nothing a script
// can see or count changes: the characters' room is made and released
// exactly as without it.
// Under the address sanitizer every record goes back at once, so that a
// text used after its release is still reported.
class cTextRecords
{
public:
    cTextRecords() = default;
    cTextRecords(const cTextRecords&) = delete;
    cTextRecords& operator=(const cTextRecords&) = delete;
    // Texts released after this (other thread-local or static values)
    // go straight back to the allocator.
    ~cTextRecords()
    {
        m_Limit = 0;
        while (m_Count > 0)
            ::operator delete(m_Spare[--m_Count]);
    }
    void* Take() { return m_Count > 0 ? m_Spare[--m_Count] : ::operator new(sizeof(std::string)); }
    void Give(void* p)
    {
        if (m_Count < m_Limit)
            m_Spare[m_Count++] = p;
        else
            ::operator delete(p);
    }

private:
    static constexpr int SPARE = 64;
    void* m_Spare[SPARE];
    int m_Count = 0;
#ifdef TV_ADDRESS_SANITIZER
    int m_Limit = 0;
#else
    int m_Limit = SPARE;
#endif
};
thread_local cTextRecords t_TextRecords;

template <typename... Args>
std::string* NewText(Args&&... Values)
{
    void* p = t_TextRecords.Take();
    try
    {
        return new (p) std::string(std::forward<Args>(Values)...);
    }
    catch (...)
    {
        t_TextRecords.Give(p);
        throw;
    }
}

void DeleteText(std::string* p)
{
    p->~basic_string();
    t_TextRecords.Give(p);
}

void AddFootprint(const sOp& v, int Level, sFootprint& Out)
{
    if (v.type == OP_TYPE_STRING)
        Out.Bytes += sizeof(std::string) + v.pStringLiteral->capacity();
    else if (v.type == OP_TYPE_ARRAY)
    {
        if (Level > Out.Depth)
            Out.Depth = Level;
        const std::vector<sOp>& E = v.pArrayLiteral->Elements;
        Out.Bytes += sizeof(sArray) + E.capacity() * sizeof(sOp);
        if (Level > MAX_ARRAY_NESTING)
            return;
        for (const sOp& e : E)
            if (e.IsOwned())
                AddFootprint(e, Level + 1, Out);
    }
    else if (v.type == OP_TYPE_ELEMENT || v.type == OP_TYPE_REG_ELEMENT)
        Out.Bytes += sizeof(sElement);
}

} // namespace

size_t ReleasedBytes()
{
    return t_ReleasedBytes;
}

sFootprint Footprint(const sOp& Value)
{
    sFootprint Out;
    AddFootprint(Value, 1, Out);
    return Out;
}

Sint32 TextToInt32(const char* Text)
{
    // strtol saturates at long's range, which holds the 32-bit range.
    long v = Text ? std::strtol(Text, nullptr, 10) : 0;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<Sint32>(v);
}

float DoubleToFloat(double v)
{
    if (std::isnan(v))
        return static_cast<float>(v);
    if (v > FLT_MAX)
        return HUGE_VALF;
    if (v < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(v);
}

Sint32 FloatToInt32(double v)
{
    if (std::isnan(v))
        return INT32_MIN;
    double t = std::trunc(v);
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        return INT32_MIN;
    return static_cast<Sint32>(t);
}

sOp::sOp(const char* v) : sOp()
{
    type = OP_TYPE_STRING;
    pStringLiteral = NewText(v ? v : "");
}

sOp::sOp(const std::string& v) : sOp()
{
    type = OP_TYPE_STRING;
    pStringLiteral = NewText(v);
}

sOp::sOp(const sArray& v) : sOp()
{
    type = OP_TYPE_ARRAY;
    pArrayLiteral = new sArray(v);
}

sOp::sOp(sArray&& v) : sOp()
{
    type = OP_TYPE_ARRAY;
    pArrayLiteral = new sArray(std::move(v));
}

sOp::sOp(const sOp& Other) : sOp()
{
    CopyFrom(Other);
}

sOp::sOp(sOp&& Other) noexcept : type(Other.type), OffsetIndex(Other.OffsetIndex)
{
    RefPLiteral = Other.RefPLiteral; // widest member: moves the pointer too
    if (IsOwnedType(type))
        pStringLiteral = Other.pStringLiteral;
    Other.type = OP_TYPE_INT;
    Other.RefPLiteral = {0, 0};
}

void sOp::FreeOwned()
{
    switch (type)
    {
    case OP_TYPE_STRING:
        t_ReleasedBytes += pStringLiteral->capacity();
        DeleteText(pStringLiteral);
        break;
    case OP_TYPE_ARRAY:
        t_ReleasedBytes += pArrayLiteral->Elements.capacity() * sizeof(sOp);
        delete pArrayLiteral;
        break;
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT: delete pElementLiteral; break;
    default: break;
    }
}

void sOp::CopyFrom(const sOp& Src)
{
    // this holds no owned data here.
    switch (Src.type)
    {
    case OP_TYPE_STRING:
        pStringLiteral = Src.pStringLiteral ? NewText(*Src.pStringLiteral) : NewText();
        break;
    case OP_TYPE_ARRAY:
        pArrayLiteral = Src.pArrayLiteral ? new sArray(*Src.pArrayLiteral) : new sArray();
        break;
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
        pElementLiteral = Src.pElementLiteral ? new sElement(*Src.pElementLiteral) : new sElement();
        break;
    default:
        RefPLiteral = Src.RefPLiteral;
        break;
    }
    type = Src.type;
    OffsetIndex = Src.OffsetIndex;
}

sOp& sOp::Assign(const sOp& Src)
{
    if (this == &Src)
        return *this;
    if (type == Src.type && IsOwnedType(type))
    {
        // Same owned type: keep our object, but build the new contents
        // completely before the old ones go, because Src may lie inside
        // this value (a = a[0]) or this value inside Src (a[0] = a).
        Sint32 Offset = Src.OffsetIndex;
        switch (type)
        {
        case OP_TYPE_STRING:
            *pStringLiteral = *Src.pStringLiteral;
            break;
        case OP_TYPE_ARRAY:
        {
            std::vector<sOp> Copy(Src.pArrayLiteral->Elements);
            pArrayLiteral->Elements.swap(Copy);
            break;
        }
        default:
        {
            sElement Copy(*Src.pElementLiteral);
            *pElementLiteral = Copy;
            break;
        }
        }
        OffsetIndex = Offset;
        return *this;
    }
    if (IsOwnedType(Src.type))
    {
        if (!IsOwnedType(type))
        {
            // Src cannot lie inside a value that owns nothing.
            CopyFrom(Src);
            return *this;
        }
        sOp Copy(Src);
        *this = std::move(Copy);
        return *this;
    }
    // Plain source: take its fields before releasing anything it may lie in.
    Uint8 Type = Src.type;
    sRefLoc Payload = Src.RefPLiteral;
    Sint32 Offset = Src.OffsetIndex;
    Free();
    type = Type;
    RefPLiteral = Payload;
    OffsetIndex = Offset;
    return *this;
}

sOp& sOp::operator=(sOp&& Src) noexcept
{
    if (this == &Src)
        return *this;
    // Detach Src first: it may lie inside what Free releases.
    sOp Taken(static_cast<sOp&&>(Src));
    Free();
    type = Taken.type;
    OffsetIndex = Taken.OffsetIndex;
    RefPLiteral = Taken.RefPLiteral;
    if (IsOwnedType(type))
        pStringLiteral = Taken.pStringLiteral;
    Taken.type = OP_TYPE_INT;
    Taken.RefPLiteral = {0, 0};
    return *this;
}

sOp& sOp::operator=(const char* v)
{
    return *this = std::string(v ? v : "");
}

sOp& sOp::operator=(const std::string& v)
{
    if (type == OP_TYPE_STRING)
    {
        *pStringLiteral = v;
        return *this;
    }
    std::string* p = NewText(v); // v may lie inside this value
    Free();
    type = OP_TYPE_STRING;
    pStringLiteral = p;
    return *this;
}

sOp& sOp::operator=(const sArray& v)
{
    if (type == OP_TYPE_ARRAY)
    {
        *pArrayLiteral = v;
        return *this;
    }
    sArray* p = new sArray(v);
    Free();
    type = OP_TYPE_ARRAY;
    pArrayLiteral = p;
    return *this;
}

sOp& sOp::operator=(sArray&& v)
{
    if (type == OP_TYPE_ARRAY)
    {
        // v may be this very array or lie inside it: take it whole first.
        sArray Taken(std::move(v));
        pArrayLiteral->Elements.swap(Taken.Elements);
        return *this;
    }
    sArray* p = new sArray(std::move(v));
    Free();
    type = OP_TYPE_ARRAY;
    pArrayLiteral = p;
    return *this;
}

bool sOp::IsTrue() const
{
    switch (type)
    {
    case OP_TYPE_FLOAT: return FloatLiteral != 0.0f; // NaN is true
    case OP_TYPE_STRING: return !pStringLiteral->empty();
    case OP_TYPE_ARRAY: return !pArrayLiteral->Elements.empty();
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT: return pElementLiteral != nullptr;
    case OP_TYPE_REF_POINT: return true; // a reference always names something
    default: return IntLiteral != 0;
    }
}

bool sOp::IsConstant() const
{
    switch (type)
    {
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
    case OP_TYPE_REF_POINT:
    case OP_TYPE_REF_STACK:
    case OP_TYPE_ABS_STACK_INDEX:
    case OP_TYPE_REL_STACK_INDEX:
    case OP_TYPE_REG:
    case OP_TYPE_VAR:
    case OP_TYPE_ARRAY_INDEX_ABS:
    case OP_TYPE_ARRAY_INDEX_VAR:
        return false;
    default:
        return true;
    }
}

Sint32 sOp::ToInt32() const
{
    switch (type)
    {
    case OP_TYPE_INT: return IntLiteral;
    case OP_TYPE_FLOAT: return FloatToInt32(FloatLiteral);
    case OP_TYPE_STRING:
        return TextToInt32(pStringLiteral->c_str());
    default: return 0;
    }
}

float sOp::ToFloat() const
{
    switch (type)
    {
    case OP_TYPE_FLOAT: return FloatLiteral;
    case OP_TYPE_INT: return static_cast<float>(IntLiteral);
    case OP_TYPE_STRING: return DoubleToFloat(std::strtod(pStringLiteral->c_str(), nullptr));
    default: return 0.0f;
    }
}

void sOp::AppendTo(std::string& Out) const
{
    char Buf[64];
    switch (type)
    {
    case OP_TYPE_INT:
    {
        // The text "%i" gives, without the formatter (text building runs
        // this for every number it appends).
        const std::to_chars_result r = std::to_chars(Buf, Buf + sizeof(Buf), IntLiteral);
        Out.append(Buf, r.ptr);
        break;
    }
    case OP_TYPE_FLOAT:
    {
        // Large floats print every integer digit: size the buffer to fit.
        int n = std::snprintf(Buf, sizeof(Buf), "%f", static_cast<double>(FloatLiteral));
        if (n >= 0 && static_cast<size_t>(n) < sizeof(Buf))
            Out += Buf;
        else if (n > 0)
        {
            std::string Big(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(&Big[0], Big.size(), "%f", static_cast<double>(FloatLiteral));
            Big.resize(static_cast<size_t>(n));
            Out += Big;
        }
        break;
    }
    case OP_TYPE_STRING:
        Out += *pStringLiteral;
        break;
    case OP_TYPE_ARRAY:
    {
        Out += "{";
        const std::vector<sOp>& E = pArrayLiteral->Elements;
        for (size_t i = 0; i < E.size(); ++i)
        {
            if (Out.size() > MAX_TEXT_SIZE)
                return; // the caller refuses a text this long
            Out += ' ';
            E[i].AppendTo(Out);
            if (i + 1 < E.size())
                Out += ',';
        }
        Out += " }";
        break;
    }
    default:
        break;
    }
}

std::string sOp::ToString() const
{
    std::string Out;
    AppendTo(Out);
    return Out;
}

bool sOp::operator==(const sOp& Other) const
{
    if (type != Other.type)
        return false;
    switch (type)
    {
    case OP_TYPE_STRING: return *pStringLiteral == *Other.pStringLiteral;
    case OP_TYPE_ARRAY: return *pArrayLiteral == *Other.pArrayLiteral;
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT: return *pElementLiteral == *Other.pElementLiteral;
    case OP_TYPE_REF_POINT:
        // A reference is a location; equal locations name the same value.
        return RefPLiteral.Kind == Other.RefPLiteral.Kind && RefPLiteral.Index == Other.RefPLiteral.Index &&
               (RefPLiteral.Kind != sRefLoc::REF_ELEMENT || OffsetIndex == Other.OffsetIndex);
    default: return IntLiteral == Other.IntLiteral;
    }
}

sArray& sArray::operator=(const sArray& Other)
{
    if (this != &Other)
    {
        std::vector<sOp> Copy(Other.Elements); // Other may lie inside this array
        Elements.swap(Copy);
    }
    return *this;
}

bool sArray::operator==(const sArray& Other) const
{
    if (Elements.size() != Other.Elements.size())
        return false;
    for (size_t i = 0; i < Elements.size(); ++i)
        if (Elements[i] != Other.Elements[i])
            return false;
    return true;
}

sElement::sElement(const sElement& Other)
    : ElementType(Other.ElementType), pNext(nullptr), StackIndex(Other.StackIndex), Index(0)
{
    if (ElementType == TYPE_NESTED_ELEMENT)
        pNested = Other.pNested ? new sElement(*Other.pNested) : nullptr;
    else
        Index = Other.Index;
    if (Other.pNext)
        pNext = new sElement(*Other.pNext);
}

sElement& sElement::operator=(const sElement& Other)
{
    if (this == &Other)
        return *this;
    sElement Copy(Other);
    Free();
    ElementType = Copy.ElementType;
    StackIndex = Copy.StackIndex;
    pNext = Copy.pNext;
    if (ElementType == TYPE_NESTED_ELEMENT)
        pNested = Copy.pNested;
    else
        Index = Copy.Index;
    Copy.pNext = nullptr;
    Copy.ElementType = TYPE_NONE;
    return *this;
}

void sElement::Free()
{
    if (ElementType == TYPE_NESTED_ELEMENT)
        delete pNested;
    delete pNext;
    pNext = nullptr;
    ElementType = TYPE_NONE;
    Index = 0;
}

bool sElement::operator==(const sElement& Other) const
{
    if (StackIndex != Other.StackIndex || ElementType != Other.ElementType)
        return false;
    if (ElementType == TYPE_NESTED_ELEMENT)
    {
        if ((pNested == nullptr) != (Other.pNested == nullptr))
            return false;
        if (pNested && *pNested != *Other.pNested)
            return false;
    }
    else if (Index != Other.Index)
        return false;
    if ((pNext == nullptr) != (Other.pNext == nullptr))
        return false;
    return pNext == nullptr || *pNext == *Other.pNext;
}

void strupr(char* Text)
{
    if (!Text)
        return;
    for (; *Text; ++Text)
        *Text = static_cast<char>(std::toupper(static_cast<unsigned char>(*Text)));
}

void strupr(std::string& Text)
{
    for (char& c : Text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void cOperandPool::AddBlock(size_t Capacity)
{
    if (!m_Blocks.empty())
        m_Blocks.back().Used = static_cast<size_t>(m_pNext - m_Blocks.back().pOps);
    sOp* p = static_cast<sOp*>(::operator new(Capacity * sizeof(sOp)));
    m_Blocks.push_back(sBlock{p, 0});
    m_pNext = p;
    m_pEnd = p + Capacity;
    m_Held += Capacity;
}

void cOperandPool::Clear()
{
    if (!m_Blocks.empty())
        m_Blocks.back().Used = static_cast<size_t>(m_pNext - m_Blocks.back().pOps);
    for (sBlock& Block : m_Blocks)
    {
        for (size_t i = 0; i < Block.Used; ++i)
            Block.pOps[i].~sOp();
        ::operator delete(Block.pOps);
    }
    m_Blocks.clear();
    m_pNext = m_pEnd = nullptr;
    m_Held = 0;
}

} // namespace ZOLT
