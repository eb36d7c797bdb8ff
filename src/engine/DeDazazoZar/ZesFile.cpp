// The ZES file: reading and writing a script image, and the serializer
// encoders of the script types the file uses.
#include "DeDazazoZar/SafeFile.h"
#include "DeDazazoZar/Script.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "framework/Logger.h"

namespace ZOLT
{

namespace
{

// Smallest encodings, used to refuse counts the remaining bytes cannot hold.
constexpr Uint32 MIN_VALUE_BYTES = 7;       // type, empty text, OffsetIndex
// The opcode as Uint16 plus the operand count as Uint32, as GetInstrHead reads them, make 6 bytes.
// With 60 bytes left, a stream may claim at most 10 instructions.
constexpr Uint32 MIN_INSTR_BYTES = 6;       // opcode, operand count
// The function count is capped by the remaining bytes divided by this before the function table is
// resized.
constexpr Uint32 MIN_FUNC_BYTES = 19;       // function record with an empty name

// Why the reader refused a structurally bad file (null for a plain short
// read, which is not logged).
thread_local const char* t_RejectReason = nullptr;

// Returns false so a check can read as return Reject(...). The reason is thread_local, so loads on
// different threads keep their own, and LoadFromMemory logs it once the read fails.
bool Reject(const char* Reason)
{
    t_RejectReason = Reason;
    return false;
}

// A 16-bit-length text, without the serializer's log line on a short read.
bool GetShortString(cSerializer& s, std::string& v)
{
    // The length is checked against the bytes left before the text is sized, so a damaged length
    // cannot force a large allocation, and a zero length reads no bytes.
    Uint16 Count;
    if (!s.Get(Count) || Count > s.GetLength())
        return false;
    v.assign(Count, '\0');
    return Count == 0 || s.GetRaw(&v[0], Count);
}

// Declared ahead because values and index chains contain each other, so the two readers recurse
// into one another.
bool GetChain(cSerializer& s, sElement& e, int Depth);
bool GetValue(cSerializer& s, sOp& v, int Depth);

// An instruction's opcode and operand count, the count checked against
// the limit and the bytes left.
bool GetInstrHead(cSerializer& s, Uint16& Opcode, Uint32& Count)
{
    if (!s.Get(Opcode) || !s.Get(Count))
        return false;
    // Too many operands is a logged rejection, while a count the remaining bytes cannot hold fails
    // as a plain short read: with 70 bytes left, at most 10 operands pass.
    if (Count > ZES_MAX_OPERANDS)
        return Reject("too many operands in an instruction");
    return Count <= s.GetLength() / MIN_VALUE_BYTES;
}

bool GetValue(cSerializer& s, sOp& v, int Depth)
{
    // Earlier content is freed first, since the read buffer and operand lists are reused from one
    // value to the next.
    v.Free();
    if (Depth > ZES_MAX_NESTING)
        return Reject("values nested too deeply");
    Uint8 Type;
    if (!s.Get(Type))
        return false;
    // Types outside the known range and the two reference kinds are not accepted as file content.
    if (Type >= OP_TYPE_COUNT || Type == OP_TYPE_REF_POINT || Type == OP_TYPE_REF_STACK)
        return Reject("invalid operand type");
    switch (Type)
    {
    case OP_TYPE_FLOAT:
    {
        float f;
        if (!s.Get(f))
            return false;
        v = f;
        break;
    }
    case OP_TYPE_STRING:
    {
        std::string Text;
        if (!GetShortString(s, Text))
            return false;
        v = Text;
        break;
    }
    case OP_TYPE_ARRAY:
    {
        Uint32 Count;
        if (!s.Get(Count))
            return false;
        // Every element takes at least MIN_VALUE_BYTES, so the count is bounded by the input
        // before sArray allocates it.
        if (Count > s.GetLength() / MIN_VALUE_BYTES)
            return false;
        v = sArray(Count);
        // Elements are read one level deeper. A failure leaves v holding a partly read array,
        // which its later Free releases.
        for (sOp& e : v.pArrayLiteral->Elements)
            if (!GetValue(s, e, Depth + 1))
                return false;
        break;
    }
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
    {
        // The chain is attached to v before it is read, so a failed read leaves nothing without an
        // owner.
        sElement* pChain = new sElement();
        v.type = Type;
        v.pElementLiteral = pChain; // owned by v from here on
        if (!GetChain(s, *pChain, Depth + 1))
            return false;
        break;
    }
    default:
    {
        Sint32 Payload;
        if (!s.Get(Payload))
            return false;
        // Every other type carries a Sint32 payload in IntLiteral.
        v.type = Type;
        v.IntLiteral = Payload;
        break;
    }
    }
    // OffsetIndex follows the payload for every type, matching what SerializePut writes.
    return s.Get(v.OffsetIndex);
}

bool GetChain(cSerializer& s, sElement& e, int Depth)
{
    e.Free();
    // Depth grows along pNext links as well as nested ones, so a long flat chain also counts
    // toward ZES_MAX_NESTING.
    if (Depth > ZES_MAX_NESTING)
        return Reject("index chain nested too deeply");
    Uint8 Type;
    if (!s.Get(e.StackIndex) || !s.Get(Type))
        return false;
    // Element types run up to TYPE_NESTED_ELEMENT, and anything above it is refused.
    if (Type > sElement::TYPE_NESTED_ELEMENT)
        return Reject("invalid array index type");
    if (Type == sElement::TYPE_NESTED_ELEMENT)
    {
        e.ElementType = Type;
        e.pNested = new sElement();
        if (!GetChain(s, *e.pNested, Depth + 1))
            return false;
    }
    else
    {
        e.ElementType = Type;
        if (!s.Get(e.Index))
            return false;
    }
    bool HasNext;
    if (!s.Get(HasNext))
        return false;
    if (HasNext)
    {
        e.pNext = new sElement();
        return GetChain(s, *e.pNext, Depth + 1);
    }
    return true;
}

bool PutChain(cSerializer& s, const sElement& e)
{
    if (!s.Put(e.StackIndex) || !s.Put(e.ElementType))
        return false;
    if (e.ElementType == sElement::TYPE_NESTED_ELEMENT)
    {
        sElement Empty;
        // A nested element without a chain is written as an empty one, because the reader always
        // expects a chain after that type.
        if (!PutChain(s, e.pNested ? *e.pNested : Empty))
            return false;
    }
    else if (!s.Put(e.Index))
        return false;
    bool HasNext = e.pNext != nullptr;
    if (!s.Put(HasNext))
        return false;
    // The next link follows only after a true HasNext, which is what GetChain expects.
    return !HasNext || PutChain(s, *e.pNext);
}

// Bytes taken out of the serializer at a time while an image is saved:
// one buffer grown in steps to a large image's whole file held it up to
// twice over while it moved.
constexpr Uint32 SAVE_PIECE_BYTES = 1u << 20;

// The file's bytes into Out. Drain(Out) is called whenever Out holds
// SAVE_PIECE_BYTES or more, to take them out.
template <class D>
bool PutImage(const cScript& Script, cSerializer& Out, D&& Drain)
{
    // The order is header, instruction count as Uint32, instructions, host-call names, then
    // function table; LoadFromMemory reads in the same order.
    if (!Out.Put(Script.m_ScriptHeader) || !Out.Put(static_cast<Uint32>(Script.m_InstrStream.size())))
        return false;
    for (const sInstr& Instr : Script.m_InstrStream)
    {
        if (!Out.Put(Instr))
            return false;
        // Drain is called only between instructions, so a final part below SAVE_PIECE_BYTES stays
        // in Out for the caller.
        if (Out.GetLength() >= SAVE_PIECE_BYTES)
            Drain(Out);
    }
    const std::vector<std::string>& Host = Script.m_HostAPICallTable;
    if (!Out.PutRange(Host.begin(), Host.end(), Host.size()))
        return false;
    return Out.PutRange(Script.m_FuncTable.begin(), Script.m_FuncTable.end(), Script.m_FuncTable.size());
}

} // namespace

bool cScript::Serialize(cSerializer& Out) const
{
    // A drain that does nothing keeps the whole image in Out.
    return PutImage(*this, Out, [](cSerializer&) {});
}

bool cScript::SaveToFile(const char* Path) const
{
    // The whole image is encoded before the file is opened, so one that
    // cannot be encoded leaves an older file as it was.
    std::vector<std::string> Pieces;
    cSerializer Out;
    // Each drain copies Out's held bytes into a new piece and takes them out of Out, so Out stays
    // near one piece in size.
    const bool Encoded = PutImage(*this, Out, [&Pieces](cSerializer& Full) {
        Pieces.emplace_back(Full.Peek(), Full.GetLength());
        Full.GetRaw(nullptr, static_cast<int>(Full.GetLength()));
    });
    if (!Encoded)
    {
        g_Logger << "Couldn't save ZES file " << (Path ? Path : "") << ": the image cannot be encoded\n";
        return false;
    }
    // Opening with trunc empties an existing file. A null Path becomes an empty name, which fails
    // to open and is logged below.
    std::ofstream File(Path ? Path : "", std::ios::binary | std::ios::trunc);
    // Writes stop at the first stream failure, and the last part still held in Out is written
    // after the pieces.
    for (const std::string& Piece : Pieces)
        if (File)
            File.write(Piece.data(), static_cast<std::streamsize>(Piece.size()));
    if (File)
        File.write(Out.Peek(), Out.GetLength());
    if (File)
        File.close();
    // A failure during close also shows in the stream state, so it is reported here too.
    if (!File)
    {
        g_Logger << "Couldn't save ZES file " << (Path ? Path : "") << "\n";
        return false;
    }
    return true;
}

bool cScript::LoadFromFile(const char* Path)
{
    // Freed first so that a failed read leaves the script empty rather than holding an older
    // image.
    Free();
    std::string Data, Why;
    // ZES_MAX_FILE_SIZE bounds the read, and Why carries the reason into the log line.
    if (!ReadRegularFile(Path, ZES_MAX_FILE_SIZE, Data, &Why))
    {
        g_Logger << "Couldn't load ZES file " << (Path ? Path : "") << ": " << Why << "\n";
        return false;
    }
    return LoadFromMemory(Data.data(), static_cast<Uint32>(Data.size()));
}

bool cScript::LoadFromMemory(const char* Data, Uint32 Size)
{
    Free();
    cSerializer In;
    // Empty input adds nothing, and the header read below then fails.
    if (Size > 0 && !In.PutRaw(Data, static_cast<int>(Size)))
        return false;
    sScriptHeader Header;
    if (!In.Get(Header))
        return false;
    char Id[5] = {0};
    // The ID is copied into a zero-filled 5-byte buffer so that both the comparison and the log
    // stop after its 4 bytes.
    std::memcpy(Id, Header.ID, 4);
    if (std::strcmp(Id, "ZOLT") != 0)
    {
        g_Logger << "Couldn't load ZES file: Not an executable ZOLT file (Needed: \"ZOLT\", got: \"" << Id << "\")\n";
        return false;
    }
    if (Header.VersionMajor != ZES_VERSION_MAJOR)
    {
        g_Logger << "Couldn't load ZES file: Incompatible version\n";
        return false;
    }
    if (Header.StackSize > MAX_STACK_SLOTS)
    {
        g_Logger << "Couldn't load ZES file: stack size " << Header.StackSize << " is above the limit of "
                 << MAX_STACK_SLOTS << "\n";
        return false;
    }
    if (Header.GlobalDataSize < 0 || Header.GlobalDataSize > ZES_MAX_GLOBALS)
    {
        g_Logger << "Couldn't load ZES file: global data size " << Header.GlobalDataSize << " is outside 0 to "
                 << ZES_MAX_GLOBALS << "\n";
        return false;
    }
    // The header is kept before the body is read, and any failure below clears it again through
    // Free.
    m_ScriptHeader = Header;

    // Cleared so that a reason left by an earlier load on this thread is not logged for this one.
    t_RejectReason = nullptr;
    bool Ok = false;
    // do-while(false) lets every failed step break out to the single cleanup after the loop.
    do
    {
        Uint32 Count;
        if (!In.Get(Count) || Count > In.GetLength() / MIN_INSTR_BYTES)
            break;
        m_InstrStream.resize(Count);
        bool Good = true;
        // An instruction's operands are read here first: packed into its
        // record when they fit, as the compiler's image has them, else
        // moved to the image's pool.
        sOp Read[MAX_INSTR_OPERANDS];
        for (sInstr& Instr : m_InstrStream)
        {
            Uint32 Operands;
            Good = GetInstrHead(In, Instr.opcode, Operands);
            // Lists of up to MAX_INSTR_OPERANDS values are read into Read and packed into the
            // record when Pack accepts them, or else moved into pooled storage. Longer lists are
            // read straight into the pool.
            if (Good && Operands <= static_cast<Uint32>(MAX_INSTR_OPERANDS))
            {
                for (size_t i = 0; Good && i < Operands; ++i)
                    Good = GetValue(In, Read[i], 0);
                if (Good && !Instr.oplist.Pack(Read, Operands))
                {
                    PlaceOperands(Instr, Operands);
                    for (size_t i = 0; i < Operands; ++i)
                        Instr.oplist[i] = std::move(Read[i]);
                }
            }
            else if (Good)
            {
                PlaceOperands(Instr, Operands);
                for (size_t i = 0; Good && i < Operands; ++i)
                    Good = GetValue(In, Instr.oplist[i], 0);
            }
            if (!Good)
                break;
        }
        if (!Good)
            break;

        Uint16 Names;
        if (!In.Get(Names))
            break;
        // Each name's length is checked against the input by GetShortString.
        m_HostAPICallTable.resize(Names);
        for (std::string& Name : m_HostAPICallTable)
            if (!GetShortString(In, Name))
            {
                Good = false;
                break;
            }
        if (!Good)
            break;

        Uint16 Funcs;
        if (!In.Get(Funcs) || Funcs > In.GetLength() / MIN_FUNC_BYTES)
            break;
        m_FuncTable.resize(Funcs);
        for (Uint16 i = 0; i < Funcs && Good; ++i)
        {
            sFuncNode& F = m_FuncTable[i];
            if (!In.Get(F))
            {
                Good = false;
                break;
            }
            // A function must sit at its own index, start inside the instruction stream, and have
            // a frame of params plus locals plus one: paramcount 2 and localdatasize 3 require
            // stackframesize 6.
            if (F.index != i)
                Good = Reject("function number out of order");
            else if (F.entrypoint >= m_InstrStream.size())
                Good = Reject("function entry point outside the instructions");
            else if (F.localdatasize > ZES_MAX_LOCALS)
                Good = Reject("too many local variables in a function");
            else if (F.stackframesize != F.paramcount + F.localdatasize + 1)
                Good = Reject("inconsistent function frame size");
        }
        Ok = Good;
    } while (false);

    if (!Ok)
    {
        // Structural rejections are logged with their reason, while plain short reads leave no
        // reason and are not logged.
        if (t_RejectReason)
            g_Logger << "Couldn't load ZES file: " << t_RejectReason << "\n";
        t_RejectReason = nullptr;
        Free();
        return false;
    }
    return true;
}

} // namespace ZOLT

using namespace ZOLT;

bool SerializePut(cSerializer& s, const sScriptHeader& v)
{
    // Fields are written in the order SerializeGet reads them, with the ID as 4 raw bytes and no
    // terminator.
    return s.PutRaw(v.ID, 4) && s.Put(v.VersionMajor) && s.Put(v.VersionMinor) && s.Put(v.StackSize) &&
           s.Put(v.GlobalDataSize) && s.Put(v.IsMainFuncPresent) && s.Put(v.MainFuncIndex);
}

bool SerializeGet(cSerializer& s, sScriptHeader& v)
{
    return s.GetRaw(v.ID, 4) && s.Get(v.VersionMajor) && s.Get(v.VersionMinor) && s.Get(v.StackSize) &&
           s.Get(v.GlobalDataSize) && s.Get(v.IsMainFuncPresent) && s.Get(v.MainFuncIndex);
}

bool SerializePut(cSerializer& s, const sElement& v)
{
    return PutChain(s, v);
}

bool SerializeGet(cSerializer& s, sElement& v)
{
    // Reading starts at depth 0, so ZES_MAX_NESTING counts from the top of the chain.
    return GetChain(s, v, 0);
}

bool SerializePut(cSerializer& s, const sOp& v)
{
    if (!s.Put(v.type))
        return false;
    bool Ok;
    switch (v.type)
    {
    case OP_TYPE_FLOAT: Ok = s.Put(v.FloatLiteral); break;
    // A missing string is written as empty text.
    case OP_TYPE_STRING: Ok = s.Put(v.pStringLiteral ? *v.pStringLiteral : std::string()); break;
    case OP_TYPE_ARRAY:
    {
        // The element count is written as Uint32, followed by each element through this same
        // encoder.
        Ok = s.Put(static_cast<Uint32>(v.pArrayLiteral->Elements.size()));
        for (size_t i = 0; Ok && i < v.pArrayLiteral->Elements.size(); ++i)
            Ok = SerializePut(s, v.pArrayLiteral->Elements[i]);
        break;
    }
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
    {
        sElement Empty;
        // A missing chain is written as an empty one, so the reader, which always reads a chain
        // for these types, stays in step.
        Ok = PutChain(s, v.pElementLiteral ? *v.pElementLiteral : Empty);
        break;
    }
    default: Ok = s.Put(v.IntLiteral); break;
    }
    return Ok && s.Put(v.OffsetIndex);
}

bool SerializeGet(cSerializer& s, sOp& v)
{
    return GetValue(s, v, 0);
}

bool SerializePut(cSerializer& s, const sInstr& v)
{
    // The operand count is written as Uint32, which GetInstrHead checks against the limit and the
    // bytes left on reading.
    if (!s.Put(v.opcode) || !s.Put(static_cast<Uint32>(v.oplist.size())))
        return false;
    // A packed list is read without being unpacked.
    for (size_t i = 0; i < v.oplist.size(); ++i)
        if (!(v.oplist.IsPacked() ? s.Put(v.oplist.Get(i)) : s.Put(v.oplist[i])))
            return false;
    return true;
}

bool SerializeGet(cSerializer& s, sInstr& v)
{
    // Unlike LoadFromMemory, this reader never packs: every operand goes into the resized list.
    v.Free();
    Uint32 Count;
    if (!GetInstrHead(s, v.opcode, Count))
        return false;
    v.oplist.resize(Count);
    for (sOp& Op : v.oplist)
        if (!GetValue(s, Op, 0))
            return false;
    return true;
}

bool SerializePut(cSerializer& s, const sFuncNode& v)
{
    return s.Put(v.index) && s.Put(v.name) && s.Put(v.entrypoint) && s.Put(v.paramcount) && s.Put(v.localdatasize) &&
           s.Put(v.stackframesize);
}

bool SerializeGet(cSerializer& s, sFuncNode& v)
{
    // The name is read with GetShortString, so a short read is not logged by the serializer.
    return s.Get(v.index) && GetShortString(s, v.name) && s.Get(v.entrypoint) && s.Get(v.paramcount) &&
           s.Get(v.localdatasize) && s.Get(v.stackframesize);
}
