// The script image: copying, its function, symbol, label and string tables,
// and preparing its code for the interpreter.
#include "DeDazazoZar/Script.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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
    static const sOp Missing = []
    {
        sOp Op;
        Op.type = OP_TYPE_COUNT;
        return Op;
    }();
    return &Missing;
}

}  // namespace

cScript::cScript(const cScript& Other)
    : m_Name(Other.m_Name), m_GlobalData(Other.m_GlobalData), m_ScriptHeader(Other.m_ScriptHeader),
      m_StringTable(Other.m_StringTable), m_FuncTable(Other.m_FuncTable),
      m_SymbolTable(Other.m_SymbolTable), m_LabelTable(Other.m_LabelTable),
      m_HostAPICallTable(Other.m_HostAPICallTable), m_HostAPIFunc(Other.m_HostAPIFunc),
      m_HostBindSerial(Other.m_HostBindSerial), m_FastForms(Other.m_FastForms), m_FastCalls(Other.m_FastCalls),
      m_QuickForms(Other.m_QuickForms)
{
    CopyInstructions(Other.m_InstrStream);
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
    CopyInstructions(Other.m_InstrStream);
    m_StringTable = Other.m_StringTable;
    m_FuncTable = Other.m_FuncTable;
    m_SymbolTable = Other.m_SymbolTable;
    m_LabelTable = Other.m_LabelTable;
    m_HostAPICallTable = Other.m_HostAPICallTable;
    m_HostAPIFunc = Other.m_HostAPIFunc;
    m_HostBindSerial = Other.m_HostBindSerial;
    m_FastForms = Other.m_FastForms;
    m_FastCalls = Other.m_FastCalls;
    m_QuickForms = Other.m_QuickForms;
    ResetIndices();
    return *this;
}

bool cScript::AdmitReport(Uint32 Now, std::string& Summary)
{
    if (!m_LimitReports)
        return true;
    Summary = TakeHeldReports(Now);
    m_Reports.Roll(Now);
    return m_Reports.Take();
}

std::string cScript::TakeHeldReports(Uint32 Now)
{
    if (!m_LimitReports || !m_Reports.Over(Now) || m_Reports.Held() == 0)
        return std::string();
    const Uint32 Held = m_Reports.Roll(Now);
    return "Script " + m_Name + ": " + std::to_string(Held) + " more warnings and errors left out of the log\n";
}

void cScript::TakeLoadedImage(cScript& Loaded)
{
    // A loaded image has not run, so its global slots, prepared code and
    // host bindings are still empty, and its name indexes are rebuilt on need.
    m_Code.clear();
    m_Name = Loaded.m_Name;
    m_GlobalData = Loaded.m_GlobalData;
    m_ScriptHeader = Loaded.m_ScriptHeader;
    m_InstrStream.swap(Loaded.m_InstrStream);
    m_Operands.swap(Loaded.m_Operands);
    m_StringTable.swap(Loaded.m_StringTable);
    m_FuncTable.swap(Loaded.m_FuncTable);
    m_SymbolTable.swap(Loaded.m_SymbolTable);
    m_LabelTable.swap(Loaded.m_LabelTable);
    m_HostAPICallTable.swap(Loaded.m_HostAPICallTable);
    m_HostAPIFunc.swap(Loaded.m_HostAPIFunc);
    m_HostBindSerial = Loaded.m_HostBindSerial;
    ResetIndices();
}

void cScript::CopyInstructions(const std::vector<sInstr>& Other)
{
    m_InstrStream.clear();
    m_Operands.Clear();
    size_t Operands = 0;
    for (const sInstr& In : Other)
        if (!In.oplist.IsPacked())
            Operands += In.oplist.size();
    m_Operands.Reserve(Operands);
    m_InstrStream.resize(Other.size());
    for (size_t i = 0; i < Other.size(); ++i)
    {
        sInstr& In = m_InstrStream[i];
        In.opcode = Other[i].opcode;
        if (Other[i].oplist.IsPacked())
        {
            In.oplist = Other[i].oplist;
            continue;
        }
        PlaceOperands(In, Other[i].oplist.size());
        for (size_t j = 0; j < In.oplist.size(); ++j)
            In.oplist[j] = Other[i].oplist[j];
    }
}

void cScript::UnpackOperands()
{
    size_t Operands = 0;
    for (const sInstr& In : m_InstrStream)
        if (In.oplist.IsPacked())
            Operands += In.oplist.size();
    if (Operands == 0)
        return;
    m_Operands.Reserve(Operands);
    for (sInstr& In : m_InstrStream)
        if (In.oplist.IsPacked())
            In.oplist.UnpackTo(m_Operands.Take(In.oplist.size()));
}

void cScript::RefillOperands(sInstr& Instr)
{
    for (sOp& Op : Instr.oplist)
        Op = sOp();
}

void cScript::Free()
{
    m_Code.clear();
    m_GlobalData.SetStackSize(0);
    m_GlobalData.ResetStack();
    m_InstrStream.clear();
    m_Operands.Clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_LabelTable.clear();
    m_HostAPICallTable.clear();
    m_HostAPIFunc.clear();
    m_HostBindSerial = 0;
    ResetIndices();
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
    case OP_TYPE_REG: C.Kind = OPK_REG; break;
    case OP_TYPE_ELEMENT:
    {
        // One index, constant or a plain variable: the common a[i]; and
        // a[i][k] with a constant k, a record's field.
        const sElement* e = Op.pElementLiteral;
        C.Kind = OPK_GENERIC;
        const sElement* Field = e ? e->pNext : nullptr;
        const bool Record = Field && !Field->pNext && Field->ElementType == sElement::TYPE_NONE;
        // a[i][j] with j a local too: the nested arrays' usual walk.
        const bool Nested = Field && !Field->pNext && Field->ElementType == sElement::TYPE_STACK_INDEX &&
                            Field->Index < 0 && e->ElementType == sElement::TYPE_STACK_INDEX;
        if (Nested)
        {
            C.Kind = OPK_ELEM2_VV;
            C.SubKind = VarKind(e->StackIndex, Globals);
            C.Index = e->StackIndex;
            C.SubKind2 = VarKind(e->Index, Globals);
            C.Index2 = e->Index;
            C.Index3 = Field->Index;
        }
        else if (e && (!e->pNext || Record) && e->ElementType != sElement::TYPE_NESTED_ELEMENT)
        {
            C.SubKind = VarKind(e->StackIndex, Globals);
            C.Index = e->StackIndex;
            C.Index2 = e->Index;
            if (e->ElementType == sElement::TYPE_NONE)
                C.Kind = Record ? OPK_ELEM2_CONST : OPK_ELEM_CONST;
            else
            {
                C.Kind = Record ? OPK_ELEM2_VAR : OPK_ELEM_VAR;
                C.SubKind2 = VarKind(e->Index, Globals);
            }
            if (Record)
                C.Index3 = Field->Index;
        }
        C.QuickIndex = C.SubKind == OPK_GLOBAL ? -1 : C.Index;
        break;
    }
    case OP_TYPE_REG_ELEMENT:
    case OP_TYPE_REL_STACK_INDEX:
    case OP_TYPE_REF_POINT:
    case OP_TYPE_REF_STACK: C.Kind = OPK_GENERIC; break;
    default: C.Kind = Op.type < OP_TYPE_COUNT ? OPK_CONST : OPK_NONE; break;
    }
    return C;
}

}  // namespace

namespace
{

// Where a quick form reaches an operand: its position among the letters
// of TV_ZOLT_QUICK_SOURCES (L K G R E), or -1 when no quick form does.
// Reach grows to the deepest local the operand names.
int QuickOperand(const sCodeOp& O, Sint32& Reach)
{
    auto Local = [&Reach](Sint32 Index)
    {
        if (Index < -MAX_STACK_SLOTS)
            return false;  // beyond every stack: the ordinary handler reports it
        Reach = std::max(Reach, -Index);
        return true;
    };
    switch (O.Kind)
    {
    case OPK_LOCAL: return Local(O.Index) ? 0 : -1;
    case OPK_CONST: return O.pOp->type == OP_TYPE_INT || O.pOp->type == OP_TYPE_FLOAT ? 1 : -1;
    case OPK_GLOBAL: return 2;
    case OPK_REG: return 3;
    // The array a local or a global (reached as QuickArray reaches it).
    case OPK_ELEM_CONST:
    case OPK_ELEM2_CONST: return O.SubKind == OPK_GLOBAL || (O.SubKind == OPK_LOCAL && Local(O.Index)) ? 4 : -1;
    case OPK_ELEM_VAR:
    case OPK_ELEM2_VAR:
        return (O.SubKind == OPK_GLOBAL || (O.SubKind == OPK_LOCAL && Local(O.Index))) && O.SubKind2 == OPK_LOCAL &&
                       Local(O.Index2)
                   ? 4
                   : -1;
    default: return -1;
    }
}

// The first quick form (source L) of each opcode with a local
// destination, and with an element destination.
Uint8 QuickFamily(Uint16 Opcode, bool Element)
{
    switch (Opcode)
    {
    case INSTR_MOV: return Element ? QUICK_MOV_EL : QUICK_MOV_LL;
    case INSTR_ADD: return Element ? QUICK_ADD_EL : QUICK_ADD_LL;
    case INSTR_SUB: return Element ? QUICK_SUB_EL : QUICK_SUB_LL;
    case INSTR_MUL: return Element ? QUICK_MUL_EL : QUICK_MUL_LL;
    case INSTR_DIV: return Element ? QUICK_NONE : QUICK_DIV_LL;
    case INSTR_MOD: return Element ? QUICK_NONE : QUICK_MOD_LL;
    case INSTR_RE: return Element ? QUICK_NONE : QUICK_RE_LL;
    case INSTR_RNE: return Element ? QUICK_NONE : QUICK_RNE_LL;
    case INSTR_RG: return Element ? QUICK_NONE : QUICK_RG_LL;
    case INSTR_RL: return Element ? QUICK_NONE : QUICK_RL_LL;
    case INSTR_RGE: return Element ? QUICK_NONE : QUICK_RGE_LL;
    case INSTR_RLE: return Element ? QUICK_NONE : QUICK_RLE_LL;
    case INSTR_JE: return Element ? QUICK_NONE : QUICK_JE_LL;
    case INSTR_JNE: return Element ? QUICK_NONE : QUICK_JNE_LL;
    case INSTR_JG: return Element ? QUICK_NONE : QUICK_JG_LL;
    case INSTR_JL: return Element ? QUICK_NONE : QUICK_JL_LL;
    case INSTR_JGE: return Element ? QUICK_NONE : QUICK_JGE_LL;
    case INSTR_JLE: return Element ? QUICK_NONE : QUICK_JLE_LL;
    default: return QUICK_NONE;
    }
}

}  // namespace

bool SameRecord(const sCodeOp& x, const sCodeOp& y)
{
    if (x.Kind != y.Kind || x.SubKind != OPK_LOCAL || y.SubKind != OPK_LOCAL || x.Index != y.Index)
        return false;
    switch (x.Kind)
    {
    case OPK_ELEM_CONST: return true;
    case OPK_ELEM2_CONST: return x.Index2 == y.Index2;
    case OPK_ELEM2_VAR: return x.SubKind2 == OPK_LOCAL && y.SubKind2 == OPK_LOCAL && x.Index2 == y.Index2;
    default: return false;
    }
}

Sint32 RecordField(const sCodeOp& x)
{
    return x.Kind == OPK_ELEM_CONST ? x.Index2 : x.Index3;
}

void cScript::Quicken(Sint32 i)
{
    sCode& C = m_Code[i];
    C.Quick = QUICK_NONE;
    if (!m_QuickForms)
        return;
    const sCode* Taken = C.Target >= 0 ? &m_Code[C.Target != i ? C.Target : i + 1] : nullptr;
    if (C.Opcode == INSTR_JMP)
    {
        if (Taken)
            C.Quick = QUICK_JMP;
        C.pQuickTaken = Taken;
        return;
    }
    if (C.Opcode == INSTR_CALLHOST)
    {
        C.Quick = QUICK_CALLHOST;
        return;
    }
    const bool Jump = C.Opcode >= INSTR_JE && C.Opcode <= INSTR_JLE;
    if (C.OpCount < 1 || (Jump && !Taken))
        return;
    Sint32 Reach = 0;
    const int Dest = QuickOperand(C.Ops[0], Reach);
    int Source = C.OpCount >= 2 ? QuickOperand(C.Ops[1], Reach) : 0;
    // A literal text moved into a local or _RetVal: the quick Mov's text
    // way takes it (Q_TEXT_L).
    if (Source < 0 && C.Opcode == INSTR_MOV && (Dest == 0 || Dest == 3) && C.Ops[1].Kind == OPK_CONST &&
        C.Ops[1].pOp->type == OP_TYPE_STRING)
        Source = 1;
    if (Dest < 0 || Source < 0)
        return;
    Uint8 Quick = QUICK_NONE;
    if (C.OpCount == 1 || C.Opcode == INSTR_LAND || C.Opcode == INSTR_LOR)
    {
        if (Dest == 0 && Source == 0)
            switch (C.Opcode)
            {
            case INSTR_NEG: Quick = QUICK_NEG_L; break;
            case INSTR_LNOT: Quick = QUICK_LNOT_L; break;
            case INSTR_LAND: Quick = QUICK_LAND_LL; break;
            case INSTR_LOR: Quick = QUICK_LOR_LL; break;
            default: break;
            }
        if (C.Opcode == INSTR_PUSH && (Dest <= 1 || Dest == 4))
            Quick = Dest == 0 ? QUICK_PUSH_L : Dest == 1 ? QUICK_PUSH_K : QUICK_PUSH_E;
        else if (C.Opcode == INSTR_PUSHR &&
                 (Dest == 0 || (Dest == 4 && (C.Ops[0].SubKind == OPK_LOCAL || C.Ops[0].SubKind == OPK_GLOBAL))))
            Quick = Dest == 0 ? QUICK_PUSHR_L : QUICK_PUSHR_E;
    }
    else if (Dest == 3)
    {
        if (C.Opcode == INSTR_MOV)
            Quick = static_cast<Uint8>(QUICK_MOV_RL + Source);
    }
    else if (Dest == 0 || Dest == 4)
    {
        const Uint8 Family = QuickFamily(C.Opcode, Dest == 4);
        if (Family != QUICK_NONE)
            Quick = static_cast<Uint8>(Family + Source);
        if ((Quick == QUICK_DIV_LK || Quick == QUICK_MOD_LK) && C.Ops[1].pOp->type == OP_TYPE_INT &&
            C.Ops[1].pOp->IntLiteral != 0 && C.Ops[1].pOp->IntLiteral != -1)
            Quick = Quick == QUICK_DIV_LK ? QUICK_DIV_LD : QUICK_MOD_LD;
        if (Family != QUICK_NONE && Dest == 4 && Source == 4 && SameRecord(C.Ops[0], C.Ops[1]))
        {
            // The element families' N forms follow one another in family order.
            Quick = static_cast<Uint8>(QUICK_MOV_FN + (Family - QUICK_MOV_EL) / (QUICK_ADD_EL - QUICK_MOV_EL));
            C.Field[0] = RecordField(C.Ops[0]);
            C.Field[1] = RecordField(C.Ops[1]);
        }
    }
    // Deeper locals than the stack's guard slots would be read beyond them
    // in a frame too close to slot 0.
    if (Quick == QUICK_NONE || Reach > STACK_GUARD_SLOTS)
        return;
    for (int k = 0; k < 2; ++k)
        if (C.Ops[k].Kind == OPK_LOCAL)
            C.QuickOff[k] = static_cast<long>(C.Ops[k].Index) * static_cast<long>(sizeof(sOp));
    C.QuickReach = Reach;
    C.pQuickTaken = Taken;
    C.Quick = Quick;
}

void cScript::Prepare()
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    const Sint32 Globals = m_ScriptHeader.GlobalDataSize < 0 ? 0 : m_ScriptHeader.GlobalDataSize;
    UnpackOperands();
    m_Code.assign(m_InstrStream.size() + 1, sCode());
    m_Code.back().Opcode = CODE_END;
    for (Sint32 i = 0; i <= N; ++i)
        m_Code[i].Self = i;
    for (Sint32 i = 0; i < N; ++i)
    {
        const sInstr& In = m_InstrStream[i];
        sCode& C = m_Code[i];
        if (In.opcode >= INSTR_COUNT)
            continue;  // does nothing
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
        if (In.opcode == INSTR_MOV && C.Ops[0].Kind == OPK_REG && C.Ops[1].Kind == OPK_REG)
        {
            // Mov _RetVal, _RetVal (what "return f(x)" ends with) changes
            // nothing and reports nothing: it does nothing at once.
            C = sCode();
            C.Self = i;
            continue;
        }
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
                // The callee's entry and frame shape travel with the call,
                // in operand slots Call itself does not use.
                static_assert(MAX_INSTR_OPERANDS >= 3, "a prepared Call needs Ops[1] and Ops[2]");
                const sFuncNode& Callee = m_FuncTable[F.FuncIndex];
                C.Target = F.FuncIndex;
                C.Ops[1].Index = static_cast<Sint32>(Callee.entrypoint);
                C.Ops[1].Index2 = static_cast<Sint32>(std::min<Uint32>(Callee.localdatasize, 0x7FFFFFFF));
                C.Ops[2].Index = Callee.paramcount;
                // The frame marker's shape word (locals << 8 | parameters).
                C.Ops[2].Index2 = static_cast<Sint32>((static_cast<Uint32>(C.Ops[1].Index2) << 8) | Callee.paramcount);
            }
            break;
        }
        case INSTR_PUSHR:
        {
            // A record passed by reference (a[i] or a[k] of a local or a
            // global array at a local index or a constant): the element's
            // shape again in the operand slot PushR does not use, which a
            // by-reference parameter's every use tests instead of the
            // operand's kinds.
            static_assert(MAX_INSTR_OPERANDS >= 2, "a prepared PushR needs Ops[1]");
            const sCodeOp& e = C.Ops[0];
            if ((e.SubKind == OPK_LOCAL || e.SubKind == OPK_GLOBAL) &&
                (e.Kind == OPK_ELEM_CONST || (e.Kind == OPK_ELEM_VAR && e.SubKind2 == OPK_LOCAL)))
                C.Ops[1] = e;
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
        default: break;
        }
        Quicken(i);
    }
    for (sCode& C : m_Code)
        if (C.pQuickTaken)
            C.pQuickFar = &m_Code[GoOn(m_Code, N, C.pQuickTaken->Self)];
    m_Constants.clear();
    if (m_FastForms)
        PrepareFastForms();
    ShareRecords();
    PairQuickForms();
}

static_assert(QUICK_ADD_LK == QUICK_ADD_LL + 1 && QUICK_ADD_LG == QUICK_ADD_LL + 2 &&
                  QUICK_MOV_LG == QUICK_MOV_LL + 2 && QUICK_PAIR_ADD_GL == QUICK_PAIR_ADD_LL + 4 &&
                  QUICK_PAIR_ADD_LI == QUICK_PAIR_ADD_LL + 3 && QUICK_PAIR_SUB_LL == QUICK_PAIR_ADD_LL + 12 &&
                  QUICK_PAIR_MOD_EI + 1 == QUICK_PAIR_MOV_JL && QUICK_PAIR_ADD_JL == QUICK_PAIR_MOV_JL + 5 &&
                  QUICK_ADD_LL == QUICK_MOV_LL + 5 && QUICK_MUL_LE + 1 == QUICK_DIV_LL,
              "quick sources in the order L, K, G; pairs by family, Mov source, Op source (L, K, G, I); "
              "jump pairs as the quick families");

void cScript::PairQuickForms()
{
    // The operation families a pair takes, in TV_ZOLT_QUICK_PAIRS order.
    static constexpr Uint8 Families[] = {QUICK_ADD_LL, QUICK_SUB_LL, QUICK_MUL_LL, QUICK_DIV_LL, QUICK_MOD_LL};
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    for (Sint32 k = 0; k + 1 < N; ++k)
    {
        sCode& C = m_Code[k];
        const sCode& O = m_Code[k + 1];
        // Entries that run a fused form keep it: it does as much or more.
        if (C.RunsFast() || O.RunsFast() || C.Ops[0].Kind != OPK_LOCAL || O.Ops[0].Kind != OPK_LOCAL ||
            C.Ops[0].Index != O.Ops[0].Index)
            continue;
        int Move;
        switch (C.Quick)
        {
        case QUICK_MOV_LL: Move = 0; break;
        case QUICK_MOV_LG: Move = 1; break;
        case QUICK_MOV_LE: Move = 2; break;
        default: continue;
        }
        int Family = -1, Source = -1;
        for (int f = 0; f < static_cast<int>(CountOf(Families)); ++f)
            if (O.Quick >= Families[f] && O.Quick <= Families[f] + 2)  // sources L, K, G
            {
                Family = f;
                Source = O.Quick - Families[f];
            }
        if (O.Quick == QUICK_DIV_LD || O.Quick == QUICK_MOD_LD)
        {
            Family = O.Quick == QUICK_DIV_LD ? 3 : 4;
            Source = 3;
        }
        // An integer literal that Add, Sub and Mul always take.
        if (Family >= 0 && Family < 3 && Source == 1 && O.Ops[1].pOp->type == OP_TYPE_INT)
            Source = 3;
        if (Family < 0)
            continue;
        // Pairs in TV_ZOLT_QUICK_PAIRS order: by family, then Mov source,
        // then Op source.
        C.QuickPair = static_cast<Uint8>(QUICK_PAIR_ADD_LL + (Family * 3 + Move) * 4 + Source);
    }
    // A text compared by a temporary: Mov t, a; Rx t, b. An element b
    // that names t (its array or an index) would be read before the Mov
    // wrote t: that one takes the two instructions.
    auto NamesLocal = [](const sCodeOp& e, Sint32 t)
    {
        return (e.SubKind == OPK_LOCAL && e.Index == t) ||
               ((e.Kind == OPK_ELEM_VAR || e.Kind >= OPK_ELEM2_VAR) && e.SubKind2 == OPK_LOCAL && e.Index2 == t) ||
               (e.Kind == OPK_ELEM2_VV && e.Index3 == t);
    };
    for (Sint32 k = 0; m_QuickForms && k + 1 < N; ++k)
    {
        sCode& C = m_Code[k];
        const sCode& O = m_Code[k + 1];
        const sCodeOp& b = O.Ops[1];
        const bool Element = b.Kind >= OPK_ELEM_CONST && b.Kind <= OPK_ELEM2_VV && !NamesLocal(b, C.Ops[0].Index);
        C.TextRel = C.Opcode == INSTR_MOV && O.Opcode >= INSTR_RE && O.Opcode <= INSTR_RLE &&
                    C.Ops[0].Kind == OPK_LOCAL && O.Ops[0].Kind == OPK_LOCAL && C.Ops[0].Index == O.Ops[0].Index &&
                    (b.Kind == OPK_LOCAL || b.Kind == OPK_CONST || b.Kind == OPK_GLOBAL || b.Kind == OPK_ABS ||
                     b.Kind == OPK_REG || Element);
    }
    // A Mov, Add, Sub or Mul to a local and the Jmp after it.
    for (Sint32 k = 0; k + 1 < N; ++k)
    {
        sCode& C = m_Code[k];
        if (C.QuickPair || C.RunsFast() || C.Quick < QUICK_MOV_LL || C.Quick > QUICK_MUL_LE ||
            m_Code[k + 1].Quick != QUICK_JMP || !m_Code[k + 1].pQuickFar)
            continue;
        C.QuickPair = static_cast<Uint8>(QUICK_PAIR_MOV_JL + (C.Quick - QUICK_MOV_LL));
    }
}

namespace
{

// The field operand entry C's running form reaches through its record
// (sCode::RecordRead), or null.
const sCodeOp* RecordOperand(const sCode& C)
{
    const bool Fast = C.RunsFast();
    const sCodeOp* o = nullptr;
    if (Fast && (C.Fast == FAST_CMPJ_Q || C.Fast == FAST_COND2_QS) && C.F[1].Seg == SEG_ELEM)
        o = C.F[1].pElem;
    else if (!Fast && C.Quick >= QUICK_MOV_EL && C.Quick <= QUICK_MUL_FE)
        o = &C.Ops[0];
    if (!o || o->SubKind != OPK_LOCAL ||
        (o->Kind != OPK_ELEM_CONST && o->Kind != OPK_ELEM2_CONST &&
         (o->Kind != OPK_ELEM2_VAR || o->SubKind2 != OPK_LOCAL)))
        return nullptr;
    return o;
}

// Whether entry P may hand the record of its field operand p to entry X
// reading x: one record, and no local on the way to it written by P (a
// quick form writes only the field; CMPJ_Q writes t, COND2_QS t and u).
bool HandsOn(const sCode& P, const sCodeOp& p, const sCode* X)
{
    const sCodeOp* x = X ? RecordOperand(*X) : nullptr;
    if (!x || !SameRecord(p, *x))
        return false;
    const bool Fast = P.RunsFast();
    if (!Fast)
        return true;
    for (const sFastOp* w : {&P.F[0], &P.F[3]})
    {
        if (w == &P.F[3] && P.Fast != FAST_COND2_QS)
            continue;
        if (w->Seg != SEG_LOCAL || w->Index == x->Index || (x->Kind == OPK_ELEM2_VAR && w->Index == x->Index2))
            return false;
    }
    return true;
}

}  // namespace

void cScript::ShareRecords()
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    for (Sint32 i = 0; i < N; ++i)
    {
        sCode& C = m_Code[i];
        const sCodeOp* o = RecordOperand(C);
        if (C.Quick == QUICK_PUSHR_E && !C.FastOverQuick)
        {
            // PushR a[i] right before a call: the record goes to the
            // callee's first form when that reads a field of the parameter
            // it lands in (the last one, below the return address and the
            // locals). The call writes only its frame, or ends the run.
            const sCode& Call = m_Code[i + 1];
            const sCode* X = Call.Opcode == INSTR_CALL && Call.Target >= 0 ? &m_Code[Call.Ops[1].Index] : nullptr;
            const sCodeOp* x = X ? RecordOperand(*X) : nullptr;
            if (x && x->Kind == OPK_ELEM_CONST && static_cast<long>(x->Index) == -(Call.Ops[1].Index2 + 3L))
                C.pShareNext = X;
        }
        if (!o)
            continue;
        C.Field[0] = RecordField(*o);
        const bool Fast = C.RunsFast();
        const sCode* Next = Fast ? C.pFastNext : &m_Code[i + 1];
        C.pShareNext = HandsOn(C, *o, Next) ? Next : nullptr;
        C.pShareTaken = Fast && HandsOn(C, *o, C.pFastTaken) ? C.pFastTaken : nullptr;
    }
    // Only the forms that hand a record on or are handed one take part
    // (an element destination becomes F); the others look their fields up
    // as before, at no cost of sharing.
    auto TakePart = [](sCode& C)
    {
        C.RecordRead = true;
        const bool Fast = C.RunsFast();
        if (!Fast && C.Quick >= QUICK_MOV_EL && C.Quick <= QUICK_MUL_EE)
            C.Quick = static_cast<Uint8>(C.Quick + (QUICK_MOV_FL - QUICK_MOV_EL));
    };
    for (Sint32 i = 0; i < N; ++i)
    {
        sCode& C = m_Code[i];
        for (const sCode* X : {C.pShareNext, C.pShareTaken})
            if (X)
            {
                TakePart(m_Code[X->Self]);
                if (C.Quick != QUICK_PUSHR_E || C.FastOverQuick)
                    TakePart(C);
            }
    }
    for (sCode& C : m_Code)
        if (C.Fast == FAST_CMPJ_Q && C.RecordRead)
            C.Fast = FAST_CMPJ_QF;
}

}  // namespace ZOLT
