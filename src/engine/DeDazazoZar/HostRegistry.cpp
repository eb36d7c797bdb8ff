// The host-function registry, binding a script's host calls to it, and
// calling a host function from a script.
#include "DeDazazoZar/VirtualMachine.h"
#include "DeDazazoZar/HostCall.h"
#include "DeDazazoZar/InterpreterCore.h"

#include <cstdarg>

#include "framework/Logger.h"

namespace ZOLT
{

namespace
{

// The value type each argument type takes as it is, by ARGUMENT_TYPE.
const Uint8 ExpectedType[4] = {OP_TYPE_INT, OP_TYPE_FLOAT, OP_TYPE_STRING, OP_TYPE_ARRAY};

} // namespace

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
    for (size_t i = 0; i < Count; ++i)
        Node.Plain.push_back(static_cast<unsigned>(pArgs[i]) < 4 ? ExpectedType[pArgs[i]]
                                                                 : static_cast<Uint8>(OP_TYPE_COUNT));
    Node.Args.assign(Count, nullptr);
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

void InvokeOwnedHost(sScriptInstance* I, const sHostAPINode& Node, const HostArgs& Args)
{
    if (Node.RetType == RETVAL_TYPE_STRING)
        I->_RetVal = Node.FuncString(I, Args);
    else
        I->_RetVal = Node.FuncValue(I, Args);
}

void cVirtualMachine::CallHost(sScriptInstance* I, Sint32 HostIndex) const
{
    if (!CallHostUsual(I, HostIndex))
        CallHostGeneral(I, HostIndex);
}

void cVirtualMachine::CallHostGeneral(sScriptInstance* I, Sint32 HostIndex) const
{
    if (CallHostUsual(I, HostIndex, true))
        return;
    cScript* S = I->pScript;
    const sHostAPINode* pNode = nullptr;
    const std::vector<const sHostAPINode*>& Bound = S->m_HostAPIFunc;
    // The usual call: bound against this registry, an index within the table.
    if (S->m_HostBindSerial == m_HostSerial && static_cast<Uint32>(HostIndex) < Bound.size())
        pNode = Bound[static_cast<Uint32>(HostIndex)];
    else
    {
        if (Bound.empty())
            return; // never bound: host calls do nothing
        if (S->m_HostBindSerial != m_HostSerial)
            InitScript(S); // bound against a registry that is gone
        if (HostIndex >= 0 && static_cast<size_t>(HostIndex) < Bound.size())
            pNode = Bound[static_cast<size_t>(HostIndex)];
    }
    if (!pNode || !pNode->FuncVoid)
    {
        I->VMError(VM_ERROR_NOHOST);
        return;
    }
    const size_t n = pNode->ArgTypes.size();
    while (m_HostDepth >= m_HostScratch.size()) // the usual call at depth 0 makes no level
        m_HostScratch.emplace_back(new sHostScratch());
    // One argument list per count at each nesting level, kept between
    // calls: every entry is written below, so none is resized per call.
    sHostScratch& Scratch = *m_HostScratch[m_HostDepth];
    if (n >= Scratch.ByCount.size())
    {
        Scratch.ByCount.resize(n + 1);
        for (size_t k = 0; k <= n; ++k)
            Scratch.ByCount[k].resize(k);
        Scratch.Temps.resize(n);
    }
    HostArgs& Args = Scratch.ByCount[n];
    std::vector<sOp>& Temps = Scratch.Temps;
    const ARGUMENT_TYPE* pWant = pNode->ArgTypes.data();
    const long First = static_cast<long>(I->Stack.GetTopIndex()) - static_cast<long>(n);
    // The usual arguments first: a slot holding a value of the wanted type,
    // or a reference to a variable holding one (PushR of a variable, or of
    // a global, whose slot refers to it). The first other one, and all
    // after it, take the general way below.
    size_t i = 0;
    const unsigned long Count = static_cast<unsigned long>(I->Stack.GetStackSize());
    if (First >= 0 && static_cast<unsigned long>(First) + n <= Count)
    {
        const sOp* Slots = I->Stack.GetBase();
        const sOp** pOut = Args.data();
        for (; i < n; ++i)
        {
            const sOp* v = Slots + First + static_cast<long>(i);
            if (v->type == OP_TYPE_REF_STACK)
            {
                const unsigned long r = static_cast<unsigned long>(static_cast<long>(v->RefSLiteral));
                if (r >= Count || Slots + r == v)
                    break;
                v = Slots + r;
            }
            if (const sOp* g = interp::GlobalOf(v, S->m_GlobalData.GetBase(), S->m_GlobalData.GetStackSize()))
                v = g;
            const unsigned Want = static_cast<unsigned>(pWant[i]);
            if (Want >= 4 || v->type != ExpectedType[Want])
                break;
            pOut[i] = v;
        }
    }
    for (; i < n; ++i)
    {
        const sOp* pSlot = I->Stack.GetAbsolute(First + static_cast<long>(i));
        // Plain data reads as itself, and so does the plain variable a slot
        // reference names (PushR of a variable); anything else takes the
        // full resolution.
        const sOp* v = pSlot;
        if (v && v->type == OP_TYPE_REF_STACK)
        {
            const sOp* t = I->Stack.GetAbsolute(v->RefSLiteral);
            if (t && t != v && t->type <= OP_TYPE_ARRAY)
                v = t;
        }
        if (v && v->type > OP_TYPE_ARRAY)
        {
            const sOp* e = interp::ElementArgument(I, v);
            v = e ? e : I->ResolveValue(v);
        }
        ARGUMENT_TYPE Want = pWant[i];
        // The usual case: the value is of the wanted type and passed as it is.
        if (v && static_cast<unsigned>(Want) < 4 && v->type == ExpectedType[Want])
        {
            Args[i] = v;
            continue;
        }
        Args[i] = nullptr;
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
    InvokeHost(I, *pNode, Args);
    --m_HostDepth;
    // The instance may have been ended meanwhile (a nested call of the
    // same image does not touch it); its stack is still there.
    I->Stack.PopFrame(static_cast<long>(n));
}

} // namespace ZOLT
