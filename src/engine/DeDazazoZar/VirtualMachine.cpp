#include "DeDazazoZar/VirtualMachine.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "DeDazazoZar/HostAPI.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{

namespace
{

// Every Init and Free takes a new serial, process-wide, so a binding made
// against an older host registry (of this or another machine) is known to
// be stale and is made again before any host node is touched.
Uint32 g_NextHostSerial = 1;

inline bool IsRef(const sOp* p)
{
    return p->type == OP_TYPE_REF_POINT || p->type == OP_TYPE_REF_STACK;
}

// Operand resolution with the common cases inline: a local or global
// variable holding plain data, and literals. Everything else takes the
// full path of sScriptInstance.
inline sOp* Store(sScriptInstance* I, const sOp* Op)
{
    if (Op->type == OP_TYPE_ABS_STACK_INDEX)
    {
        Sint32 i = Op->StackIndex;
        sOp* s = I->Stack.GetAbsolute(i < 0 ? i + I->Stack.GetFrameIndex() : i);
        if (s)
        {
            if (!IsRef(s))
                return s;
            if (s->type == OP_TYPE_REF_POINT && s->RefPLiteral.Kind == sRefLoc::REF_GLOBAL)
            {
                sOp* g = I->pScript->m_GlobalData.GetAbsolute(s->RefPLiteral.Index);
                if (g && !IsRef(g))
                    return g;
            }
        }
    }
    return I->ResolveLValue(Op);
}

inline const sOp* Value(sScriptInstance* I, const sOp* Op)
{
    if (Op->type <= OP_TYPE_ARRAY) // literals read as themselves
        return Op;
    if (Op->type == OP_TYPE_ABS_STACK_INDEX)
    {
        Sint32 i = Op->StackIndex;
        const sOp* s = I->Stack.GetAbsolute(i < 0 ? i + I->Stack.GetFrameIndex() : i);
        if (s)
        {
            if (!IsRef(s))
                return s;
            if (s->type == OP_TYPE_REF_POINT && s->RefPLiteral.Kind == sRefLoc::REF_GLOBAL)
            {
                const sOp* g = I->pScript->m_GlobalData.GetAbsolute(s->RefPLiteral.Index);
                if (g && !IsRef(g))
                    return g;
            }
        }
    }
    return I->ResolveValue(Op);
}

inline Sint32 WrapAdd(Sint32 a, Sint32 b) { return static_cast<Sint32>(static_cast<Uint32>(a) + static_cast<Uint32>(b)); }
inline Sint32 WrapSub(Sint32 a, Sint32 b) { return static_cast<Sint32>(static_cast<Uint32>(a) - static_cast<Uint32>(b)); }
inline Sint32 WrapMul(Sint32 a, Sint32 b) { return static_cast<Sint32>(static_cast<Uint32>(a) * static_cast<Uint32>(b)); }

enum COMPARISON { CMP_E, CMP_NE, CMP_G, CMP_L, CMP_GE, CMP_LE };

int CompareText(const sOp& a, const sOp& b)
{
    if (b.type == OP_TYPE_STRING)
        return std::strcmp(a.pStringLiteral->c_str(), b.pStringLiteral->c_str());
    return std::strcmp(a.pStringLiteral->c_str(), b.ToString().c_str());
}

// The type of a decides and b is converted to it.
bool Compare(int Kind, const sOp& a, const sOp& b)
{
    bool Comparable = a.type == b.type || (a.IsNumber() && b.IsNumber());
    switch (Kind)
    {
    case CMP_E:
        if (!Comparable || a.ToBool() != b.ToBool())
            return false;
        switch (a.type)
        {
        case OP_TYPE_INT: return a.IntLiteral == b.ToInt32();
        case OP_TYPE_FLOAT: return a.FloatLiteral == b.ToFloat();
        case OP_TYPE_STRING: return CompareText(a, b) == 0;
        default: return false;
        }
    case CMP_NE:
        if (!Comparable)
            return true;
        switch (a.type)
        {
        case OP_TYPE_INT: return a.IntLiteral != b.ToInt32();
        case OP_TYPE_FLOAT: return !(a.FloatLiteral == b.ToFloat());
        case OP_TYPE_STRING: return CompareText(a, b) != 0;
        default: return false;
        }
    default:
        break;
    }
    int Order; // -1, 0, 1; 2 for unordered
    switch (a.type)
    {
    case OP_TYPE_INT:
    {
        Sint32 x = a.IntLiteral, y = b.ToInt32();
        Order = x < y ? -1 : x > y ? 1 : 0;
        break;
    }
    case OP_TYPE_FLOAT:
    {
        float x = a.FloatLiteral, y = b.ToFloat();
        Order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
        break;
    }
    case OP_TYPE_STRING:
    {
        int c = CompareText(a, b);
        Order = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
    }
    default: return false;
    }
    if (Order == 2)
        return false;
    switch (Kind)
    {
    case CMP_G: return Order > 0;
    case CMP_L: return Order < 0;
    case CMP_GE: return Order >= 0;
    default: return Order <= 0;
    }
}

const char* const WARN_ARITH[] = {
    nullptr,
    "Arithmetic addition operator (+) only available for numbers",
    "Arithmetic subtraction operator (-) only available for numbers",
    "Arithmetic multiply operator (*) only available for numbers",
    "Arithmetic division operator (/) only available for numbers",
    "Arithmetic modulus operator (%) only available for numbers",
    "Arithmetic exponential operator (^) only available for numbers",
    "Can only negate (!) numbers",
    "Can only increase (++) numbers",
    "Can only decrease (--) numbers",
    "Bitwise AND operator (&) only possible on Integers",
    "Bitwise OR operator (|) only possible on Integers",
    "Bitwise XOR operator (#) only possible on Integers",
    "Bitwise NOT operator (~) only possible on Integers",
    "Bitwise shift left operator (<<) only possible on Integers",
    "Bitwise shift right operator (>>) only possible on Integers",
};

} // namespace

cVirtualMachine::cVirtualMachine()
{
    for (INSTRUCTION_HANDLER& h : m_Instruction)
        h = nullptr;
    m_Instruction[INSTR_MOV] = &cVirtualMachine::Instruction_MOV;
    Init();
}

cVirtualMachine::~cVirtualMachine()
{
    Free();
}

bool cVirtualMachine::Init()
{
    Free();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ZOLT_HAPI::Register(*this);
    return true;
}

bool cVirtualMachine::Free()
{
    m_HostAPI.clear();
    m_InstanceList.clear();
    m_HostSerial = g_NextHostSerial++;
    return true;
}

void cVirtualMachine::AddNode(const char* Name, RETVAL_TYPE RetType, void* Func, const ARGUMENT_TYPE* pArgs,
                              size_t Count)
{
    sHostAPINode Node;
    Node.Name = Name ? Name : "";
    strupr(Node.Name);
    Node.RetType = RetType;
    switch (RetType)
    {
    case RETVAL_TYPE_VOID: Node.FuncVoid = reinterpret_cast<HOSTAPIFUNC>(Func); break;
    case RETVAL_TYPE_INT: Node.FuncInt = reinterpret_cast<HOSTAPIRINT>(Func); break;
    case RETVAL_TYPE_FLOAT: Node.FuncFloat = reinterpret_cast<HOSTAPIRFLT>(Func); break;
    case RETVAL_TYPE_STRING: Node.FuncString = reinterpret_cast<HOSTAPIRSTR>(Func); break;
    case RETVAL_TYPE_VALUE: Node.FuncValue = reinterpret_cast<HOSTAPIRVAL>(Func); break;
    }
    Node.ArgTypes.assign(pArgs, pArgs + Count);
    m_HostAPI.push_back(std::move(Node));
}

#define TV_ADD_HOST_VARIADIC(Method, Type, RetType)                                                   \
    void cVirtualMachine::Method(const char* Name, Type Func, long Count, ...)                       \
    {                                                                                                  \
        std::vector<ARGUMENT_TYPE> Args;                                                               \
        va_list List;                                                                                  \
        va_start(List, Count);                                                                         \
        for (long i = 0; i < Count; ++i)                                                               \
            Args.push_back(static_cast<ARGUMENT_TYPE>(va_arg(List, int)));                             \
        va_end(List);                                                                                  \
        AddNode(Name, RetType, reinterpret_cast<void*>(Func), Args.data(), Args.size());               \
    }                                                                                                  \
    void cVirtualMachine::AddHostFunc(const char* Name, Type Func, std::initializer_list<ARGUMENT_TYPE> Args) \
    {                                                                                                  \
        AddNode(Name, RetType, reinterpret_cast<void*>(Func), Args.begin(), Args.size());             \
    }

TV_ADD_HOST_VARIADIC(AddHostFuncVoid, HOSTAPIFUNC, RETVAL_TYPE_VOID)
TV_ADD_HOST_VARIADIC(AddHostFuncInt, HOSTAPIRINT, RETVAL_TYPE_INT)
TV_ADD_HOST_VARIADIC(AddHostFuncFloat, HOSTAPIRFLT, RETVAL_TYPE_FLOAT)
TV_ADD_HOST_VARIADIC(AddHostFuncString, HOSTAPIRSTR, RETVAL_TYPE_STRING)
TV_ADD_HOST_VARIADIC(AddHostFuncValue, HOSTAPIRVAL, RETVAL_TYPE_VALUE)
#undef TV_ADD_HOST_VARIADIC

std::list<sHostAPINode>::const_iterator cVirtualMachine::FindString(const std::list<sHostAPINode>& List,
                                                                    const char* Name)
{
    for (auto it = List.begin(); it != List.end(); ++it)
        if (it->Name == Name)
            return it;
    return List.end();
}

void cVirtualMachine::InitScript(cScript* pScript) const
{
    if (!pScript)
        return;
    pScript->m_HostAPIFunc.assign(pScript->m_HostAPICallTable.size(), nullptr);
    for (size_t i = 0; i < pScript->m_HostAPICallTable.size(); ++i)
    {
        const std::string& Name = pScript->m_HostAPICallTable[i];
        auto it = FindString(m_HostAPI, Name.c_str());
        if (it != m_HostAPI.end())
            pScript->m_HostAPIFunc[i] = &*it;
        else
            g_Logger << "Unable to find Host API function \"" << Name << "\"\n";
    }
    pScript->m_HostBindSerial = m_HostSerial;
}

bool cVirtualMachine::StartInstance(sScriptInstance* I, cScript* pScript, const sFuncNode* pFunc, Sint32 Slots) const
{
    const sScriptHeader& H = pScript->m_ScriptHeader;
    I->pScript = nullptr;
    I->InstrPointer = static_cast<Sint32>(pFunc->entrypoint);
    I->_RetVal.Free();
    I->_RetVal.type = OP_TYPE_REG;
    I->IsPaused = false;
    I->PauseEndTime = 0;
    I->Stack.ResetStack();
    I->Stack.SetStackSize(Slots < 0 ? 0 : Slots);
    Sint32 G = H.GlobalDataSize < 0 ? 0 : H.GlobalDataSize;
    if (pScript->m_GlobalData.GetStackSize() < G && !pScript->m_GlobalData.SetStackSize(G))
        return false;
    sOp Ref;
    Ref.type = OP_TYPE_REF_POINT;
    for (Sint32 i = 0; i < G; ++i)
    {
        Ref.RefPLiteral = {sRefLoc::REF_GLOBAL, i};
        if (!I->Stack.Push(&Ref))
            return false;
    }
    I->pScript = pScript;
    return true;
}

sScriptInstance* cVirtualMachine::RunScript(cScript* pScript)
{
    if (!pScript || !pScript->m_ScriptHeader.IsMainFuncPresent)
        return nullptr;
    const sFuncNode* pMain = pScript->GetFunc(pScript->m_ScriptHeader.MainFuncIndex);
    if (!pMain)
        return nullptr;
    pScript->Prepare();
    m_InstanceList.emplace_back();
    sScriptInstance* I = &m_InstanceList.back();
    bool Ok = StartInstance(I, pScript, pMain, pScript->m_ScriptHeader.StackSize);
    if (Ok)
    {
        I->pScript = nullptr;
        sOp Ret = Typed32(OP_TYPE_INSTR_INDEX, -1);
        Ok = I->Stack.Push(&Ret) && PushCallFrame(I, pMain, pScript->m_ScriptHeader.MainFuncIndex);
        I->pScript = Ok ? pScript : nullptr;
    }
    if (!Ok)
    {
        I->VMError(VM_ERROR_STACK);
        I->pScript = nullptr;
    }
    return I;
}

bool cVirtualMachine::IsRunning(const sScriptInstance* pInstance) const
{
    if (!pInstance)
        return false;
    for (const sScriptInstance& I : m_InstanceList)
        if (&I == pInstance)
            return I.pScript != nullptr;
    return false;
}

void cVirtualMachine::Execute(unsigned Ms)
{
    Uint32 Deadline = GetTime() + Ms;
    Uint32 Now = GetTime();
    Uint32 Turns = 0;
    auto it = m_InstanceList.begin();
    while (static_cast<Sint32>(Now - Deadline) < 0)
    {
        if (it == m_InstanceList.end())
            return;
        sScriptInstance& I = *it;
        if (I.pScript && I.IsPaused && static_cast<Sint32>(Now - I.PauseEndTime) >= 0)
            I.IsPaused = false; // considered again at once, runs in the next turn
        else
        {
            if (I.pScript && !I.IsPaused)
            {
                Run(&I, 1);
                if (!I.pScript)
                {
                    I.Stack.SetStackSize(0);
                    it = m_InstanceList.erase(it);
                    goto NextTurn;
                }
            }
            if (++it == m_InstanceList.end())
                it = m_InstanceList.begin();
        }
    NextTurn:
        if (++Turns % EXECUTE_CYCLES_PER_CLOCK == 0)
            Now = GetTime();
    }
}

sScriptInstance* cVirtualMachine::AcquireCallInstance() const
{
    if (m_CallDepth >= m_CallInstances.size())
        m_CallInstances.emplace_back(new sScriptInstance());
    return m_CallInstances[m_CallDepth].get();
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction, const char* Format, ...) const
{
    // Arguments are gathered first so that the typed path does the rest.
    sOp Args[16];
    size_t Count = 0;
    std::vector<sOp> More; // only for calls with more than 16 arguments
    va_list List;
    va_start(List, Format);
    for (const char* p = Format ? Format : ""; *p; ++p)
    {
        sOp v;
        switch (*p)
        {
        case 'i': v = static_cast<int>(va_arg(List, int)); break;
        case 'l': v = va_arg(List, long); break;
        case 'f': v = static_cast<float>(va_arg(List, double)); break;
        case 's': v = va_arg(List, const char*); break;
        case 'a':
        case 'v':
        {
            const sArray* pArray = va_arg(List, const sArray*);
            v = pArray ? *pArray : sArray();
            break;
        }
        default: continue;
        }
        if (Count < 16)
            Args[Count++] = std::move(v);
        else
        {
            if (More.empty())
                More.assign(Args, Args + 16);
            More.push_back(std::move(v));
        }
    }
    va_end(List);
    if (!More.empty())
        return CallFunction(pScript, pFunction, More.data(), More.size());
    return CallFunction(pScript, pFunction, Args, Count);
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction,
                                  std::initializer_list<sOp> Args) const
{
    return CallFunction(pScript, pFunction, Args.begin(), Args.size());
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction, const sOp* pArgs, size_t Count) const
{
    if (!pScript || !pFunction)
        return sOp(0);
    const std::vector<sFuncNode>& Table = pScript->m_FuncTable;
    if (Table.empty() || pFunction < Table.data() || pFunction >= Table.data() + Table.size())
    {
        g_Logger << "ZOLT VM Warning: function called on a script that does not hold it\n";
        return sOp(0);
    }
    sScriptInstance* I = AcquireCallInstance();
    if (pFunction->entrypoint > 0x7FFFFFFFu)
    {
        I->pScript = pScript;
        I->InstrPointer = 0;
        I->VMWarning("Invalid entry point");
        I->pScript = nullptr;
        return sOp(0);
    }
    pScript->GetCode();
    Sint32 Slots = pScript->m_ScriptHeader.StackSize;
    ++m_CallDepth;
    bool Ok = StartInstance(I, pScript, pFunction, Slots == 0 ? 32 : Slots);
    I->pScript = nullptr;
    for (size_t i = 0; Ok && i < Count; ++i)
        Ok = I->Stack.Push(&pArgs[i]);
    if (Ok)
    {
        sOp Ret = Typed32(OP_TYPE_INSTR_INDEX, -1);
        Ok = I->Stack.Push(&Ret) && PushCallFrame(I, pFunction, pFunction->index);
    }
    if (Ok)
    {
        I->pScript = pScript;
        while (I->pScript)
            Run(I, 0xFFFFFFFFu);
    }
    else
    {
        I->pScript = pScript;
        I->VMError(VM_ERROR_STACK);
        I->pScript = nullptr;
    }
    --m_CallDepth;
    sOp Result(std::move(I->_RetVal));
    return Result;
}

bool cVirtualMachine::PushCallFrame(sScriptInstance* I, const sFuncNode* pFunc, Sint32 FuncIndex)
{
    Sint32 CallerFrame = I->Stack.GetFrameIndex();
    if (!I->Stack.PushFrame(pFunc->localdatasize))
        return false;
    sOp Marker = Typed32(OP_TYPE_FUNC_INDEX, FuncIndex);
    Marker.OffsetIndex = CallerFrame;
    if (!I->Stack.Push(&Marker))
        return false;
    I->Stack.SetFrameIndex(I->Stack.GetFrameIndex() + 1);
    return true;
}

sOp cVirtualMachine::Typed32(Uint8 Type, Sint32 Payload)
{
    sOp v;
    v.type = Type;
    v.IntLiteral = Payload;
    return v;
}

void cVirtualMachine::ProcessInstruction(sScriptInstance* pInstance) const
{
    Run(pInstance, 1);
}

void cVirtualMachine::Instruction_MOV(sScriptInstance* pInstance) const
{
    Run(pInstance, 1);
}

void cVirtualMachine::CallHost(sScriptInstance* I, Sint32 HostIndex) const
{
    cScript* S = I->pScript;
    if (S->m_HostAPIFunc.empty())
        return; // never bound: host calls do nothing
    if (S->m_HostBindSerial != m_HostSerial)
        InitScript(S); // bound against a registry that is gone
    const sHostAPINode* pNode = nullptr;
    if (HostIndex >= 0 && static_cast<size_t>(HostIndex) < S->m_HostAPIFunc.size())
        pNode = S->m_HostAPIFunc[HostIndex];
    if (!pNode || !pNode->FuncVoid)
    {
        I->VMError(VM_ERROR_NOHOST);
        return;
    }
    const size_t n = pNode->ArgTypes.size();
    if (m_HostDepth >= m_ArgScratch.size())
    {
        m_ArgScratch.emplace_back(new HostArgs());
        m_TempScratch.emplace_back(new std::vector<sOp>());
    }
    HostArgs& Args = *m_ArgScratch[m_HostDepth];
    std::vector<sOp>& Temps = *m_TempScratch[m_HostDepth];
    Args.assign(n, nullptr);
    if (Temps.size() < n)
        Temps.resize(n);
    Sint32 Top = I->Stack.GetTopIndex();
    for (size_t i = 0; i < n; ++i)
    {
        const sOp* pSlot = I->Stack.GetAbsolute(static_cast<long>(Top) - static_cast<long>(n) + static_cast<long>(i));
        const sOp* v = pSlot ? I->ResolveValue(pSlot) : nullptr;
        ARGUMENT_TYPE Want = pNode->ArgTypes[i];
        const char* Prefix = nullptr;
        switch (Want)
        {
        case ARG_TYPE_INT:
            if (!v || v->type != OP_TYPE_INT)
            {
                Temps[i] = v ? v->ToInt32() : 0;
                Prefix = "Passing non-int argument #";
            }
            break;
        case ARG_TYPE_FLOAT:
            if (!v || v->type != OP_TYPE_FLOAT)
            {
                Temps[i] = v ? v->ToFloat() : 0.0f;
                Prefix = "Passing non-float argument #";
            }
            break;
        case ARG_TYPE_STRING:
            if (!v || v->type != OP_TYPE_STRING)
            {
                Temps[i] = v ? v->ToString() : std::string();
                Prefix = "Passing non-string argument #";
            }
            break;
        case ARG_TYPE_ARRAY:
            if (!v || v->type != OP_TYPE_ARRAY)
            {
                Temps[i] = sArray();
                if (v && !v->IsNull())
                    Prefix = "Passing non-null invalid array as argument #";
                else
                    Args[i] = &Temps[i];
            }
            break;
        default:
            g_Logger << "ZOLT VM: impossible argument type in host function " << pNode->Name
                     << ", this should never happen, damn!\n";
            break;
        }
        if (Prefix)
        {
            Args[i] = &Temps[i];
            if (v)
                I->VMWarning(Prefix + std::to_string(i + 1) + " in host function " + pNode->Name);
        }
        else if (!Args[i])
            Args[i] = v ? v : &Temps[i];
    }
    ++m_HostDepth;
    switch (pNode->RetType)
    {
    case RETVAL_TYPE_VOID: pNode->FuncVoid(I, Args); break;
    case RETVAL_TYPE_INT: I->_RetVal = pNode->FuncInt(I, Args); break;
    case RETVAL_TYPE_FLOAT: I->_RetVal = pNode->FuncFloat(I, Args); break;
    case RETVAL_TYPE_STRING: I->_RetVal = pNode->FuncString(I, Args); break;
    case RETVAL_TYPE_VALUE: I->_RetVal = pNode->FuncValue(I, Args); break;
    }
    --m_HostDepth;
    // The instance may have been ended meanwhile (a nested call of the
    // same image does not touch it); its stack is still there.
    I->Stack.PopFrame(static_cast<long>(n));
}

// The interpreter: runs up to MaxCycles instruction cycles of one instance.
Uint32 cVirtualMachine::Run(sScriptInstance* I, Uint32 MaxCycles) const
{
    cScript* S = I->pScript;
    if (!S)
        return 0;
    const std::vector<sCode>& CodeVec = S->GetCode();
    const sCode* Code = CodeVec.data();
    const Sint32 N = static_cast<Sint32>(CodeVec.size());
    cRuntimeStack& Stack = I->Stack;
    Uint32 Cycles = 0;

    while (Cycles < MaxCycles)
    {
        const Sint32 IP = I->InstrPointer;
        if (IP < 0 || IP >= N)
        {
            I->VMWarning("Execution left the instruction stream");
            I->pScript = nullptr;
            I->InstrPointer = -1;
            return Cycles;
        }
        ++Cycles;
        const sCode& C = Code[IP];
        const sOp* Ops = C.pOps;
        switch (C.Opcode)
        {
        case INSTR_MOV:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (d && s && d != s)
                *d = *s;
            break;
        }
        case INSTR_ADD:
        case INSTR_SUB:
        case INSTR_MUL:
        case INSTR_DIV:
        case INSTR_MOD:
        case INSTR_EXP:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            if (d->type == OP_TYPE_INT)
            {
                Sint32 a = d->IntLiteral, b = s->type == OP_TYPE_INT ? s->IntLiteral : s->ToInt32();
                switch (C.Opcode)
                {
                case INSTR_ADD: d->IntLiteral = WrapAdd(a, b); break;
                case INSTR_SUB: d->IntLiteral = WrapSub(a, b); break;
                case INSTR_MUL: d->IntLiteral = WrapMul(a, b); break;
                case INSTR_DIV:
                    if (b == 0)
                        I->VMError(VM_ERROR_DIVBY0);
                    else
                        d->IntLiteral = (b == -1) ? WrapSub(0, a) : a / b; // INT_MIN / -1 wraps
                    break;
                case INSTR_MOD:
                    if (b == 0)
                        I->VMError(VM_ERROR_DIVBY0);
                    else
                        d->IntLiteral = (b == -1) ? 0 : a % b;
                    break;
                default:
                    d->IntLiteral = FloatToInt32(std::pow(static_cast<double>(a), static_cast<double>(b)));
                    break;
                }
            }
            else if (d->type == OP_TYPE_FLOAT && C.Opcode != INSTR_MOD)
            {
                float a = d->FloatLiteral, b = s->ToFloat();
                switch (C.Opcode)
                {
                case INSTR_ADD: d->FloatLiteral = a + b; break;
                case INSTR_SUB: d->FloatLiteral = a - b; break;
                case INSTR_MUL: d->FloatLiteral = a * b; break;
                case INSTR_DIV:
                    if (b == 0.0f)
                        I->VMError(VM_ERROR_DIVBY0);
                    else
                        d->FloatLiteral = a / b;
                    break;
                default:
                    d->FloatLiteral = DoubleToFloat(std::pow(static_cast<double>(a), static_cast<double>(b)));
                    break;
                }
            }
            else
                I->VMWarning(WARN_ARITH[C.Opcode]);
            break;
        }
        case INSTR_NEG:
        case INSTR_INC:
        case INSTR_DEC:
        {
            sOp* d = Store(I, &Ops[0]);
            if (!d)
                break;
            if (d->type == OP_TYPE_INT)
                d->IntLiteral = C.Opcode == INSTR_NEG   ? WrapSub(0, d->IntLiteral)
                                : C.Opcode == INSTR_INC ? WrapAdd(d->IntLiteral, 1)
                                                        : WrapSub(d->IntLiteral, 1);
            else if (d->type == OP_TYPE_FLOAT)
            {
                if (C.Opcode == INSTR_NEG)
                {
                    Uint32 Bits;
                    std::memcpy(&Bits, &d->FloatLiteral, 4);
                    Bits ^= 0x80000000u;
                    std::memcpy(&d->FloatLiteral, &Bits, 4);
                }
                else
                    d->FloatLiteral += C.Opcode == INSTR_INC ? 1.0f : -1.0f;
            }
            else
                I->VMWarning(WARN_ARITH[C.Opcode]);
            break;
        }
        case INSTR_AND:
        case INSTR_OR:
        case INSTR_XOR:
        case INSTR_SHL:
        case INSTR_SHR:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            if (d->type != OP_TYPE_INT)
            {
                I->VMWarning(WARN_ARITH[C.Opcode]);
                break;
            }
            Sint32 b = s->ToInt32();
            Uint32 a = static_cast<Uint32>(d->IntLiteral);
            switch (C.Opcode)
            {
            case INSTR_AND: d->IntLiteral = static_cast<Sint32>(a & static_cast<Uint32>(b)); break;
            case INSTR_OR: d->IntLiteral = static_cast<Sint32>(a | static_cast<Uint32>(b)); break;
            case INSTR_XOR: d->IntLiteral = static_cast<Sint32>(a ^ static_cast<Uint32>(b)); break;
            case INSTR_SHL: d->IntLiteral = static_cast<Sint32>(a << (b & 31)); break;
            default:
            {
                // Arithmetic shift written out, so it does not rest on the
                // implementation's choice for negative values.
                Uint32 Shift = static_cast<Uint32>(b & 31);
                Uint32 r = a >> Shift;
                if ((a & 0x80000000u) && Shift)
                    r |= ~(0xFFFFFFFFu >> Shift);
                d->IntLiteral = static_cast<Sint32>(r);
                break;
            }
            }
            break;
        }
        case INSTR_NOT:
        {
            sOp* d = Store(I, &Ops[0]);
            if (!d)
                break;
            if (d->type == OP_TYPE_INT)
                d->IntLiteral = ~d->IntLiteral;
            else
                I->VMWarning(WARN_ARITH[INSTR_NOT]);
            break;
        }
        case INSTR_CONCAT:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* t = Value(I, &Ops[1]);
            if (!d || !t)
                break;
            if (d->type == OP_TYPE_STRING)
                t->AppendTo(*d->pStringLiteral); // t cannot lie inside a text
            else
            {
                // t may lie inside d (Concat a, a[0]): both texts first.
                std::string Text = d->ToString();
                t->AppendTo(Text);
                *d = Text;
            }
            break;
        }
        case INSTR_GETCHAR:
        case INSTR_SETCHAR:
        case INSTR_POPR:
        case INSTR_RESTORE:
            break;
        case INSTR_JMP:
            if (C.Target >= 0)
                I->InstrPointer = C.Target;
            break;
        case INSTR_JE:
        case INSTR_JNE:
        case INSTR_JG:
        case INSTR_JL:
        case INSTR_JGE:
        case INSTR_JLE:
        {
            const sOp* a = Value(I, &Ops[0]);
            const sOp* b = Value(I, &Ops[1]);
            if (!a || !b || C.Target < 0)
                break;
            bool Holds;
            if (a->type == OP_TYPE_INT && b->type == OP_TYPE_INT)
            {
                Sint32 x = a->IntLiteral, y = b->IntLiteral;
                switch (C.Opcode)
                {
                case INSTR_JE: Holds = x == y; break;
                case INSTR_JNE: Holds = x != y; break;
                case INSTR_JG: Holds = x > y; break;
                case INSTR_JL: Holds = x < y; break;
                case INSTR_JGE: Holds = x >= y; break;
                default: Holds = x <= y; break;
                }
            }
            else
                Holds = Compare(C.Opcode - INSTR_JE, *a, *b);
            if (Holds)
                I->InstrPointer = C.Target;
            break;
        }
        case INSTR_PUSH:
        {
            const sOp* s = Value(I, &Ops[0]);
            if (!Stack.Push(s)) // nothing resolved pushes the integer 0
            {
                I->VMError(VM_ERROR_STACK);
                I->pScript = nullptr;
            }
            break;
        }
        case INSTR_POP:
        {
            if (Stack.GetTopIndex() <= Stack.GetFrameIndex())
            {
                I->VMWarning("Cannot pop from an empty stack frame");
                break;
            }
            sOp* pTop = Stack.PopSlot();
            sOp* d = Store(I, &Ops[0]);
            if (d && pTop)
                *d = *pTop;
            break;
        }
        case INSTR_PUSHR:
        {
            sOp Ref = I->MakeReference(&Ops[0]);
            if (!Stack.Push(&Ref))
            {
                I->VMError(VM_ERROR_STACK);
                I->pScript = nullptr;
            }
            break;
        }
        case INSTR_CALL:
        {
            if (C.Target < 0)
            {
                I->VMWarning("Call of a function that does not exist");
                break;
            }
            const sFuncNode& F = S->m_FuncTable[C.Target];
            if (!Stack.Push(nullptr))
            {
                I->VMError(VM_ERROR_STACK);
                I->pScript = nullptr;
                break;
            }
            sOp* pRet = Stack.GetAbsolute(Stack.GetTopIndex() - 1);
            pRet->type = OP_TYPE_INSTR_INDEX;
            pRet->InstrIndex = IP + 1;
            if (!PushCallFrame(I, &F, C.Target))
            {
                I->VMError(VM_ERROR_STACK);
                I->pScript = nullptr;
                break;
            }
            I->InstrPointer = static_cast<Sint32>(F.entrypoint);
            break;
        }
        case INSTR_RET:
        {
            // The marker sits at its fixed place below the frame, whatever
            // the function left on the stack above it.
            Sint32 Frame = Stack.GetFrameIndex();
            const sOp* pMarker = Stack.GetAbsolute(Frame - 1);
            const sFuncNode* pFunc =
                pMarker && pMarker->type == OP_TYPE_FUNC_INDEX ? S->GetFunc(pMarker->FuncIndex) : nullptr;
            if (!pFunc)
            {
                I->VMWarning("Return without a call frame");
                I->pScript = nullptr;
                I->InstrPointer = -1;
                break;
            }
            long RetAt = static_cast<long>(Frame) - 2 - static_cast<long>(pFunc->localdatasize);
            const sOp* pRet = Stack.GetAbsolute(RetAt);
            Sint32 Back = pRet && pRet->type == OP_TYPE_INSTR_INDEX ? pRet->InstrIndex : -1;
            long NewTop = RetAt - static_cast<long>(pFunc->paramcount);
            Stack.SetTopIndex(static_cast<Sint32>(NewTop < 0 ? 0 : NewTop));
            Stack.SetFrameIndex(pMarker->OffsetIndex);
            I->InstrPointer = Back;
            if (Back < 0 || Stack.GetTopIndex() <= S->m_ScriptHeader.GlobalDataSize)
                I->pScript = nullptr;
            break;
        }
        case INSTR_CALLHOST:
            CallHost(I, C.Target);
            break;
        case INSTR_PAUSE:
        {
            const sOp* s = Value(I, &Ops[0]);
            if (s)
            {
                I->IsPaused = true;
                I->PauseEndTime = GetTime() + static_cast<Uint32>(s->ToInt32());
            }
            break;
        }
        case INSTR_EXIT:
        {
            const sOp* s = Value(I, &Ops[0]);
            if (s)
                I->_RetVal = *s;
            I->pScript = nullptr;
            I->InstrPointer = -1;
            break;
        }
        case INSTR_GVT:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            Sint32 Code;
            switch (s->type)
            {
            case OP_TYPE_INT: Code = 0; break;
            case OP_TYPE_FLOAT: Code = 1; break;
            case OP_TYPE_STRING: Code = 2; break;
            case OP_TYPE_ARRAY: Code = 3; break;
            case OP_TYPE_REF_POINT:
            case OP_TYPE_REF_STACK: Code = 4; break;
            default: Code = -1; break;
            }
            *d = Code;
            break;
        }
        case INSTR_CVT:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            switch (Sint32 n = s->ToInt32())
            {
            case 0: *d = d->ToInt32(); break;
            case 1: *d = d->ToFloat(); break;
            case 2: *d = d->ToString(); break;
            default: g_Logger << "Couldn't cast to invalid type: " << n << "\n"; break;
            }
            break;
        }
        case INSTR_PRINT:
        {
            const sOp* s = Value(I, &Ops[0]);
            if (!s)
                break;
            switch (s->type)
            {
            case OP_TYPE_INT: g_Logger << s->IntLiteral; break;
            case OP_TYPE_FLOAT: g_Logger << s->FloatLiteral; break;
            case OP_TYPE_STRING: g_Logger << *s->pStringLiteral; break;
            case OP_TYPE_ARRAY: g_Logger << s->ToString(); break;
            default: g_Logger << "Couldn't print following type: " << static_cast<int>(s->type) << "\n"; break;
            }
            break;
        }
        case INSTR_SAS:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            Sint32 n = s->ToInt32();
            if (n > MAX_ARRAY_SIZE)
            {
                I->VMWarning("Array size " + std::to_string(n) + " is above the limit of " +
                             std::to_string(MAX_ARRAY_SIZE));
                break;
            }
            if (d->type == OP_TYPE_ARRAY)
            {
                if (n > 0)
                    d->pArrayLiteral->SetSize(static_cast<unsigned>(n));
                else if (!d->pArrayLiteral->Elements.empty())
                {
                    sOp First(std::move(d->pArrayLiteral->Elements[0]));
                    *d = std::move(First);
                }
                else
                    *d = 0;
            }
            else if (d->type != OP_TYPE_ELEMENT && d->type != OP_TYPE_REG_ELEMENT && n >= 1)
                *d = sArray(static_cast<unsigned>(n));
            break;
        }
        case INSTR_LAND:
        case INSTR_LOR:
        {
            sOp* d = Store(I, &Ops[0]);
            if (!d)
                break;
            bool a = d->IsTrue();
            bool r;
            if (a == (C.Opcode == INSTR_LOR))
                r = a; // decided without reading S
            else
            {
                const sOp* s = Value(I, &Ops[1]);
                if (!s)
                    break;
                r = s->IsTrue();
            }
            *d = r ? 1 : 0;
            break;
        }
        case INSTR_LNOT:
        {
            sOp* d = Store(I, &Ops[0]);
            if (d)
                *d = d->IsTrue() ? 0 : 1;
            break;
        }
        case INSTR_RE:
        case INSTR_RNE:
        case INSTR_RG:
        case INSTR_RL:
        case INSTR_RGE:
        case INSTR_RLE:
        {
            sOp* d = Store(I, &Ops[0]);
            const sOp* s = Value(I, &Ops[1]);
            if (!d || !s)
                break;
            bool r = Compare(C.Opcode - INSTR_RE, *d, *s); // computed before d is written
            *d = r ? 1 : 0;
            break;
        }
        default: // opcodes beyond the set do nothing
            break;
        }
        if (I->InstrPointer == IP)
            I->InstrPointer = IP + 1;
        if (!I->pScript)
            break;
    }
    return Cycles;
}

} // namespace ZOLT
