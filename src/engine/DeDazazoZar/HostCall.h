// The usual host call, written inline where the interpreter makes it: a
// call made through a function of its own paid for saving and restoring
// every register it used, on each of the host calls content makes per
// frame. Included by the interpreter and the host registry only.
#ifndef TV_ZOLT_HOSTCALL_H
#define TV_ZOLT_HOSTCALL_H

#include <type_traits>

#include "DeDazazoZar/InterpreterCore.h"
#include "DeDazazoZar/VirtualMachine.h"

namespace ZOLT
{

// A text or value result, kept out of line: its temporaries would
// otherwise weigh on every call of the usual kinds.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void InvokeOwnedHost(sScriptInstance* I, const sHostAPINode& Node, const HostArgs& Args);

// A number result into _RetVal. Over a _RetVal that owns nothing it is
// written here as sOp's assignment writes it (the interpreter would call
// that assignment out of line).
template <class tNumber>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void StoreHostNumber(sOp& R, tNumber v)
{
    if (R.IsOwned())
        R = v;
    else if constexpr (std::is_same_v<tNumber, float>)
    {
        R.type = OP_TYPE_FLOAT;
        R.RefPLiteral = {0, 0};
        R.FloatLiteral = v;
    }
    else
    {
        R.type = OP_TYPE_INT;
        R.RefPLiteral = {0, 0};
        R.IntLiteral = static_cast<Sint32>(static_cast<Uint32>(v));
    }
}

// Calls the node's function and stores its result in _RetVal.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void InvokeHost(sScriptInstance* I, const sHostAPINode& Node, const HostArgs& Args)
{
    switch (Node.RetType)
    {
    case RETVAL_TYPE_VOID: Node.FuncVoid(I, Args); break;
    case RETVAL_TYPE_INT: StoreHostNumber(I->_RetVal, Node.FuncInt(I, Args)); break;
    case RETVAL_TYPE_FLOAT: StoreHostNumber(I->_RetVal, Node.FuncFloat(I, Args)); break;
    case RETVAL_TYPE_STRING:
    case RETVAL_TYPE_VALUE: InvokeOwnedHost(I, Node, Args); break;
    }
}

// The usual call, outside any other host call, bound against this
// registry: every argument a value of its wanted type, or a PushR of a
// variable holding one, passed as it stands in the node's own list.
// False, with nothing done, for every other call: the general way
// decides and reports those.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool cVirtualMachine::CallHostUsual(sScriptInstance* I, Sint32 HostIndex, bool Globals) const
{
    const cScript* S = I->pScript;
    const std::vector<const sHostAPINode*>& Bound = S->m_HostAPIFunc;
    if (m_HostDepth != 0 || S->m_HostBindSerial != m_HostSerial || static_cast<Uint32>(HostIndex) >= Bound.size())
        return false;
    const sHostAPINode* pNode = Bound[static_cast<Uint32>(HostIndex)];
    if (!pNode || !pNode->FuncVoid)
        return false;
    const Uint8* pPlain = pNode->Plain.data();
    const size_t n = pNode->Plain.size();
    const long Top = I->Stack.GetTopIndex();
    const long First = Top - static_cast<long>(n);
    const unsigned long Count = static_cast<unsigned long>(I->Stack.GetStackSize());
    if (First < 0 || static_cast<unsigned long>(Top) > Count)
        return false;
    const sOp* const Base = I->Stack.GetBase();
    const sOp** pOut = pNode->Args.data();
    for (size_t i = 0; i < n; ++i)
    {
        const sOp* v = Base + First + static_cast<long>(i);
        if (v->type == OP_TYPE_REF_STACK)
        {
            // A reference to itself reads as a reference, which is no
            // wanted type: the general way reports it.
            const unsigned long r = static_cast<unsigned long>(static_cast<long>(v->RefSLiteral));
            if (r >= Count)
                return false;
            v = Base + r;
        }
        // A global's slot (PushR of a global, or of a by-reference
        // parameter naming one) passes the global, a PushR of an element
        // the element.
        if (v->type != pPlain[i])
        {
            if (!Globals)
                return false;
            const sOp* g = interp::GlobalOf(v, S->m_GlobalData.GetBase(), S->m_GlobalData.GetStackSize());
            if (!g)
                g = interp::ElementArgument(I, v);
            if (!g || g->type != pPlain[i])
                return false;
            v = g;
        }
        pOut[i] = v;
    }
    m_HostDepth = 1;
    InvokeHost(I, *pNode, pNode->Args);
    m_HostDepth = 0;
    I->Stack.PopFrame(static_cast<long>(n));
    return true;
}

}  // namespace ZOLT

#endif
