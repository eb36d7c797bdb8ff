#include "DeDazazoZar/Script.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "framework/Logger.h"

namespace ZOLT
{

namespace
{

bool EqualNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Stands in for an operand an instruction lacks: resolves to nothing.
const sOp* MissingOperand()
{
    static const sOp Missing = [] {
        sOp Op;
        Op.type = OP_TYPE_COUNT;
        return Op;
    }();
    return &Missing;
}

// Smallest encodings, used to refuse counts the remaining bytes cannot hold.
constexpr Uint32 MIN_VALUE_BYTES = 7;       // type, empty text, OffsetIndex
constexpr Uint32 MIN_INSTR_BYTES = 6;       // opcode, operand count
constexpr Uint32 MIN_FUNC_BYTES = 19;       // function record with an empty name

// Why the reader refused a structurally bad file (null for a plain short
// read, which is not logged).
thread_local const char* t_RejectReason = nullptr;

bool Reject(const char* Reason)
{
    t_RejectReason = Reason;
    return false;
}

// A 16-bit-length text, without the serializer's log line on a short read.
bool GetShortString(cSerializer& s, std::string& v)
{
    Uint16 Count;
    if (!s.Get(Count) || Count > s.GetLength())
        return false;
    v.assign(Count, '\0');
    return Count == 0 || s.GetRaw(&v[0], Count);
}

bool GetChain(cSerializer& s, sElement& e, int Depth);

bool GetValue(cSerializer& s, sOp& v, int Depth)
{
    v.Free();
    if (Depth > ZES_MAX_NESTING)
        return Reject("values nested too deeply");
    Uint8 Type;
    if (!s.Get(Type))
        return false;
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
        if (Count > s.GetLength() / MIN_VALUE_BYTES)
            return false;
        v = sArray(Count);
        for (sOp& e : v.pArrayLiteral->Elements)
            if (!GetValue(s, e, Depth + 1))
                return false;
        break;
    }
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
    {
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
        v.type = Type;
        v.IntLiteral = Payload;
        break;
    }
    }
    return s.Get(v.OffsetIndex);
}

bool GetChain(cSerializer& s, sElement& e, int Depth)
{
    e.Free();
    if (Depth > ZES_MAX_NESTING)
        return Reject("index chain nested too deeply");
    Uint8 Type;
    if (!s.Get(e.StackIndex) || !s.Get(Type))
        return false;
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
        if (!PutChain(s, e.pNested ? *e.pNested : Empty))
            return false;
    }
    else if (!s.Put(e.Index))
        return false;
    bool HasNext = e.pNext != nullptr;
    if (!s.Put(HasNext))
        return false;
    return !HasNext || PutChain(s, *e.pNext);
}

} // namespace

cScript::cScript(const cScript& Other)
    : m_Name(Other.m_Name),
      m_GlobalData(Other.m_GlobalData),
      m_ScriptHeader(Other.m_ScriptHeader),
      m_InstrStream(Other.m_InstrStream),
      m_StringTable(Other.m_StringTable),
      m_FuncTable(Other.m_FuncTable),
      m_SymbolTable(Other.m_SymbolTable),
      m_LabelTable(Other.m_LabelTable),
      m_HostAPICallTable(Other.m_HostAPICallTable),
      m_HostAPIFunc(Other.m_HostAPIFunc),
      m_HostBindSerial(Other.m_HostBindSerial)
{
    // m_Code points into Other's instructions: prepared again on need.
}

cScript& cScript::operator=(const cScript& Other)
{
    if (this == &Other)
        return *this;
    m_Code.clear();
    m_Name = Other.m_Name;
    m_GlobalData = Other.m_GlobalData;
    m_ScriptHeader = Other.m_ScriptHeader;
    m_InstrStream = Other.m_InstrStream;
    m_StringTable = Other.m_StringTable;
    m_FuncTable = Other.m_FuncTable;
    m_SymbolTable = Other.m_SymbolTable;
    m_LabelTable = Other.m_LabelTable;
    m_HostAPICallTable = Other.m_HostAPICallTable;
    m_HostAPIFunc = Other.m_HostAPIFunc;
    m_HostBindSerial = Other.m_HostBindSerial;
    ResetIndices();
    return *this;
}

void cScript::Free()
{
    m_Code.clear();
    m_GlobalData.SetStackSize(0);
    m_GlobalData.ResetStack();
    m_InstrStream.clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_LabelTable.clear();
    m_HostAPICallTable.clear();
    m_HostAPIFunc.clear();
    m_HostBindSerial = 0;
    ResetIndices();
}

bool cScript::Serialize(cSerializer& Out) const
{
    if (!Out.Put(m_ScriptHeader) || !Out.Put(m_InstrStream))
        return false;
    if (!Out.PutRange(m_HostAPICallTable.begin(), m_HostAPICallTable.end(), m_HostAPICallTable.size()))
        return false;
    return Out.PutRange(m_FuncTable.begin(), m_FuncTable.end(), m_FuncTable.size());
}

bool cScript::SaveToFile(const char* Path) const
{
    cSerializer Out;
    if (!Serialize(Out))
    {
        g_Logger << "Couldn't save ZES file " << (Path ? Path : "") << ": the image cannot be encoded\n";
        return false;
    }
    std::ofstream File(Path ? Path : "", std::ios::binary | std::ios::trunc);
    if (File)
        File.write(Out.Peek(), Out.GetLength());
    if (File)
        File.close();
    if (!File)
    {
        g_Logger << "Couldn't save ZES file " << (Path ? Path : "") << "\n";
        return false;
    }
    return true;
}

bool cScript::LoadFromFile(const char* Path)
{
    Free();
    std::ifstream File(Path ? Path : "", std::ios::binary | std::ios::ate);
    if (!File)
        return false;
    std::streamoff Size = File.tellg();
    if (Size < 0)
        return false;
    if (static_cast<Uint64>(Size) > ZES_MAX_FILE_SIZE)
    {
        g_Logger << "Couldn't load ZES file: file too large (" << static_cast<Uint64>(Size) << " bytes)\n";
        return false;
    }
    std::vector<char> Data(static_cast<size_t>(Size));
    File.seekg(0);
    if (Size > 0 && !File.read(Data.data(), Size))
        return false;
    return LoadFromMemory(Data.data(), static_cast<Uint32>(Size));
}

bool cScript::LoadFromMemory(const char* Data, Uint32 Size)
{
    Free();
    cSerializer In;
    if (Size > 0 && !In.PutRaw(Data, static_cast<int>(Size)))
        return false;
    sScriptHeader Header;
    if (!In.Get(Header))
        return false;
    char Id[5] = {0};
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
    m_ScriptHeader = Header;

    t_RejectReason = nullptr;
    bool Ok = false;
    do
    {
        Uint32 Count;
        if (!In.Get(Count) || Count > In.GetLength() / MIN_INSTR_BYTES)
            break;
        m_InstrStream.resize(Count);
        bool Good = true;
        for (sInstr& Instr : m_InstrStream)
            if (!In.Get(Instr))
            {
                Good = false;
                break;
            }
        if (!Good)
            break;

        Uint16 Names;
        if (!In.Get(Names))
            break;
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
        if (t_RejectReason)
            g_Logger << "Couldn't load ZES file: " << t_RejectReason << "\n";
        t_RejectReason = nullptr;
        Free();
        return false;
    }
    return true;
}

int cScript::AddString(const char* Text, std::list<std::string>& List)
{
    int i = 0;
    for (const std::string& s : List)
    {
        if (s == Text)
            return i;
        ++i;
    }
    List.emplace_back(Text);
    return i;
}

int cScript::AddString(const char* Text, std::vector<std::string>& List)
{
    if (&List == &m_HostAPICallTable)
    {
        SyncHostCallIndex();
        auto It = m_HostCallIndex.Map.find(Text);
        if (It != m_HostCallIndex.Map.end())
            return It->second;
    }
    else
    {
        for (size_t i = 0; i < List.size(); ++i)
            if (List[i] == Text)
                return static_cast<int>(i);
    }
    List.emplace_back(Text);
    return static_cast<int>(List.size() - 1);
}

int cScript::AddFunc(const char* Name, unsigned EntryPoint)
{
    if (GetFuncByName(Name))
        return -1;
    sFuncNode F;
    F.index = static_cast<Sint32>(m_FuncTable.size());
    F.name = Name;
    F.entrypoint = EntryPoint;
    m_FuncTable.push_back(F);
    m_Code.clear();
    return F.index;
}

bool cScript::SetFuncInfo(const char* Name, Uint8 ParamCount, unsigned LocalDataSize)
{
    sFuncNode* F = GetFuncByName(Name);
    if (!F)
    {
        // Cannot happen from the assembler (it names the function it just
        // added); answered as a failure rather than ending the program.
        g_Logger << "Unable to find function " << Name;
        return false;
    }
    F->paramcount = ParamCount;
    F->localdatasize = LocalDataSize;
    F->stackframesize = ParamCount + LocalDataSize + 1;
    return true;
}

std::string cScript::UpperKey(const char* Name)
{
    std::string Key = Name;
    for (char& c : Key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Key;
}

std::string cScript::ScopeKey(const char* Ident, bool Global, long FuncIndex)
{
    std::string Key = Global ? std::string("G") : std::to_string(FuncIndex);
    Key += ':';
    Key += Ident ? Ident : "";
    return Key;
}

void cScript::ResetIndices()
{
    m_FuncIndex.Reset();
    m_SymbolIndex.Reset();
    m_LabelIndex.Reset();
    m_HostCallIndex.Reset();
}

void cScript::SyncFuncIndex()
{
    if (m_FuncIndex.Count > m_FuncTable.size())
        m_FuncIndex.Reset();
    for (; m_FuncIndex.Count < m_FuncTable.size(); ++m_FuncIndex.Count)
        m_FuncIndex.Map.emplace(UpperKey(m_FuncTable[m_FuncIndex.Count].name.c_str()),
                                static_cast<Sint32>(m_FuncIndex.Count));
}

void cScript::SyncSymbolIndex()
{
    if (m_SymbolIndex.Count > m_SymbolTable.size())
        m_SymbolIndex.Reset();
    for (; m_SymbolIndex.Count < m_SymbolTable.size(); ++m_SymbolIndex.Count)
    {
        const sSymbolNode& S = m_SymbolTable[m_SymbolIndex.Count];
        m_SymbolIndex.Map.emplace(ScopeKey(S.ident.c_str(), S.stackindex >= 0, S.funcindex),
                                  static_cast<Sint32>(m_SymbolIndex.Count));
    }
}

void cScript::SyncLabelIndex()
{
    if (m_LabelIndex.Count > m_LabelTable.size())
        m_LabelIndex.Reset();
    for (; m_LabelIndex.Count < m_LabelTable.size(); ++m_LabelIndex.Count)
    {
        const sLabelNode& L = m_LabelTable[m_LabelIndex.Count];
        m_LabelIndex.Map.emplace(ScopeKey(L.ident.c_str(), false, L.funcindex),
                                 static_cast<Sint32>(m_LabelIndex.Count));
    }
}

void cScript::SyncHostCallIndex()
{
    if (m_HostCallIndex.Count > m_HostAPICallTable.size())
        m_HostCallIndex.Reset();
    for (; m_HostCallIndex.Count < m_HostAPICallTable.size(); ++m_HostCallIndex.Count)
        m_HostCallIndex.Map.emplace(m_HostAPICallTable[m_HostCallIndex.Count],
                                    static_cast<Sint32>(m_HostCallIndex.Count));
}

sFuncNode* cScript::GetFuncByName(const char* Name)
{
    if (!Name)
        return nullptr;
    SyncFuncIndex();
    auto It = m_FuncIndex.Map.find(UpperKey(Name));
    return It == m_FuncIndex.Map.end() ? nullptr : &m_FuncTable[It->second];
}

const sFuncNode* cScript::GetFuncByName(const char* Name) const
{
    // A plain walk: a const image is never changed, not even its index.
    if (!Name)
        return nullptr;
    for (const sFuncNode& F : m_FuncTable)
        if (EqualNoCase(F.name, Name))
            return &F;
    return nullptr;
}

int cScript::AddSymbol(const char* Ident, long Size, long StackIndex, long FuncIndex)
{
    SyncSymbolIndex();
    if (m_SymbolIndex.Map.count(ScopeKey(Ident, StackIndex >= 0, FuncIndex)))
        return -1;
    sSymbolNode S;
    S.index = static_cast<Sint32>(m_SymbolTable.size());
    S.ident = Ident;
    S.size = static_cast<Sint32>(Size);
    S.stackindex = static_cast<Sint32>(StackIndex);
    S.funcindex = static_cast<Sint32>(FuncIndex);
    m_SymbolTable.push_back(S);
    return S.index;
}

sSymbolNode* cScript::GetSymbolByIdent(const char* Ident, long FuncIndex)
{
    SyncSymbolIndex();
    auto It = m_SymbolIndex.Map.find(ScopeKey(Ident, false, FuncIndex));
    if (It == m_SymbolIndex.Map.end())
        It = m_SymbolIndex.Map.find(ScopeKey(Ident, true, FuncIndex));
    return It == m_SymbolIndex.Map.end() ? nullptr : &m_SymbolTable[It->second];
}

long cScript::GetStackIndexByIdent(const char* Ident, long FuncIndex)
{
    sSymbolNode* S = GetSymbolByIdent(Ident, FuncIndex);
    return S ? S->stackindex : 0;
}

long cScript::GetSizeByIdent(const char* Ident, long FuncIndex)
{
    sSymbolNode* S = GetSymbolByIdent(Ident, FuncIndex);
    return S ? S->size : 0;
}

int cScript::AddLabel(const char* Ident, long TargetIndex, long FuncIndex)
{
    if (GetLabelByIdent(Ident, FuncIndex))
        return -1;
    sLabelNode L;
    L.index = static_cast<Sint32>(m_LabelTable.size());
    L.ident = Ident;
    L.targetindex = static_cast<Sint32>(TargetIndex);
    L.funcindex = static_cast<Sint32>(FuncIndex);
    m_LabelTable.push_back(L);
    return L.index;
}

sLabelNode* cScript::GetLabelByIdent(const char* Ident, long FuncIndex)
{
    SyncLabelIndex();
    auto It = m_LabelIndex.Map.find(ScopeKey(Ident, false, FuncIndex));
    return It == m_LabelIndex.Map.end() ? nullptr : &m_LabelTable[It->second];
}

namespace
{

// How variable StackIndex is reached: frame-relative, a global, or an
// absolute slot past the globals.
Uint8 VarKind(Sint32 StackIndex, Sint32 Globals)
{
    if (StackIndex < 0)
        return OPK_LOCAL;
    return StackIndex < Globals ? OPK_GLOBAL : OPK_ABS;
}

sCodeOp Decode(const sOp& Op, Sint32 Globals)
{
    sCodeOp C;
    C.pOp = &Op;
    switch (Op.type)
    {
    case OP_TYPE_ABS_STACK_INDEX:
        C.Kind = VarKind(Op.StackIndex, Globals);
        C.Index = Op.StackIndex;
        break;
    case OP_TYPE_REG:
        C.Kind = OPK_REG;
        break;
    case OP_TYPE_ELEMENT:
    {
        // One index, constant or a plain variable: the common a[i].
        const sElement* e = Op.pElementLiteral;
        C.Kind = OPK_GENERIC;
        if (e && !e->pNext && e->ElementType != sElement::TYPE_NESTED_ELEMENT)
        {
            C.SubKind = VarKind(e->StackIndex, Globals);
            C.Index = e->StackIndex;
            C.Index2 = e->Index;
            if (e->ElementType == sElement::TYPE_NONE)
                C.Kind = OPK_ELEM_CONST;
            else
            {
                C.Kind = OPK_ELEM_VAR;
                C.SubKind2 = VarKind(e->Index, Globals);
            }
        }
        break;
    }
    case OP_TYPE_REG_ELEMENT:
    case OP_TYPE_REL_STACK_INDEX:
    case OP_TYPE_REF_POINT:
    case OP_TYPE_REF_STACK:
        C.Kind = OPK_GENERIC;
        break;
    default:
        C.Kind = Op.type < OP_TYPE_COUNT ? OPK_CONST : OPK_NONE;
        break;
    }
    return C;
}

} // namespace

void cScript::Prepare()
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    const Sint32 Globals = m_ScriptHeader.GlobalDataSize < 0 ? 0 : m_ScriptHeader.GlobalDataSize;
    m_Code.assign(m_InstrStream.size() + 1, sCode());
    m_Code.back().Opcode = CODE_END;
    for (Sint32 i = 0; i < N; ++i)
    {
        const sInstr& In = m_InstrStream[i];
        sCode& C = m_Code[i];
        if (In.opcode >= INSTR_COUNT)
            continue; // does nothing
        C.Opcode = static_cast<Uint8>(In.opcode);
        Uint8 Need = g_InstrOperandCount[In.opcode];
        C.OpCount = Need;
        if (In.oplist.size() < Need)
        {
            // Every operand it lacks resolves to nothing, and so does the
            // instruction as a whole (Exit and Pop still act).
            for (Uint8 j = 0; j < Need; ++j)
                C.Ops[j].pOp = MissingOperand();
            continue;
        }
        for (Uint8 j = 0; j < Need; ++j)
            C.Ops[j] = Decode(In.oplist[j], Globals);
        switch (In.opcode)
        {
        case INSTR_JMP:
        case INSTR_JE:
        case INSTR_JNE:
        case INSTR_JG:
        case INSTR_JL:
        case INSTR_JGE:
        case INSTR_JLE:
        {
            const sOp& L = In.oplist[Need - 1];
            if (L.type == OP_TYPE_INSTR_INDEX && L.InstrIndex >= 0 && L.InstrIndex < N)
                C.Target = L.InstrIndex;
            break;
        }
        case INSTR_CALL:
        {
            const sOp& F = In.oplist[0];
            if (F.type == OP_TYPE_FUNC_INDEX && GetFunc(F.FuncIndex) &&
                m_FuncTable[F.FuncIndex].entrypoint < static_cast<Uint32>(N))
            {
                // The callee's entry and frame shape travel with the call.
                const sFuncNode& Callee = m_FuncTable[F.FuncIndex];
                C.Target = F.FuncIndex;
                C.Ops[1].Index = static_cast<Sint32>(Callee.entrypoint);
                C.Ops[1].Index2 = static_cast<Sint32>(std::min<Uint32>(Callee.localdatasize, 0x7FFFFFFF));
                C.Ops[2].Index = Callee.paramcount;
            }
            break;
        }
        case INSTR_CALLHOST:
        {
            const sOp& H = In.oplist[0];
            if (H.type == OP_TYPE_HOST_API_CALL_INDEX && H.HostAPICallIndex >= 0 &&
                static_cast<size_t>(H.HostAPICallIndex) < m_HostAPICallTable.size())
                C.Target = H.HostAPICallIndex;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace ZOLT

using namespace ZOLT;

bool SerializePut(cSerializer& s, const sScriptHeader& v)
{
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
    case OP_TYPE_STRING: Ok = s.Put(v.pStringLiteral ? *v.pStringLiteral : std::string()); break;
    case OP_TYPE_ARRAY:
    {
        Ok = s.Put(static_cast<Uint32>(v.pArrayLiteral->Elements.size()));
        for (size_t i = 0; Ok && i < v.pArrayLiteral->Elements.size(); ++i)
            Ok = SerializePut(s, v.pArrayLiteral->Elements[i]);
        break;
    }
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
    {
        sElement Empty;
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
    return s.Put(v.opcode) && s.Put(v.oplist);
}

bool SerializeGet(cSerializer& s, sInstr& v)
{
    v.Free();
    Uint32 Count;
    if (!s.Get(v.opcode) || !s.Get(Count))
        return false;
    if (Count > ZES_MAX_OPERANDS)
        return Reject("too many operands in an instruction");
    if (Count > s.GetLength() / MIN_VALUE_BYTES)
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
    return s.Get(v.index) && GetShortString(s, v.name) && s.Get(v.entrypoint) && s.Get(v.paramcount) &&
           s.Get(v.localdatasize) && s.Get(v.stackframesize);
}
