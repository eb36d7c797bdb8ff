#ifndef TV_TESTS_SCRIPTBUILDER_H
#define TV_TESTS_SCRIPTBUILDER_H

// Small script images built in C++, for runtime tests that do not go
// through assembly text.

#include <initializer_list>
#include <string>
#include <vector>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Script.h"
#include "DeDazazoZar/Value.h"

namespace TestOps
{
using namespace ZOLT;

inline sOp Typed(Uint8 Type, Sint32 Payload)
{
    sOp v;
    v.type = Type;
    v.IntLiteral = Payload;
    return v;
}
inline sOp V(Sint32 StackIndex) { return Typed(OP_TYPE_ABS_STACK_INDEX, StackIndex); }
inline sOp L(Sint32 Target) { return Typed(OP_TYPE_INSTR_INDEX, Target); }
inline sOp F(Sint32 Func) { return Typed(OP_TYPE_FUNC_INDEX, Func); }
inline sOp H(Sint32 Host) { return Typed(OP_TYPE_HOST_API_CALL_INDEX, Host); }
inline sOp R() { return Typed(OP_TYPE_REG, 0); }

// One index of an element operand: a constant, a variable, or a nested element.
struct Ix
{
    enum Kind { Const, Var, Nested } K;
    Sint32 N;
    std::vector<Ix> Sub; // Nested: base stack index in N, indices in Sub
};
inline Ix C(Sint32 n) { return {Ix::Const, n, {}}; }
inline Ix IV(Sint32 StackIndex) { return {Ix::Var, StackIndex, {}}; }
inline Ix IN(Sint32 Base, std::vector<Ix> Sub) { return {Ix::Nested, Base, std::move(Sub)}; }

inline sElement* Chain(Sint32 Base, const std::vector<Ix>& Indices)
{
    sElement* pHead = nullptr;
    sElement** ppNext = &pHead;
    for (const Ix& i : Indices)
    {
        sElement* p = new sElement();
        p->StackIndex = Base;
        if (i.K == Ix::Const)
            p->Index = i.N;
        else if (i.K == Ix::Var)
        {
            p->ElementType = sElement::TYPE_STACK_INDEX;
            p->Index = i.N;
        }
        else
        {
            p->ElementType = sElement::TYPE_NESTED_ELEMENT;
            p->pNested = Chain(i.N, i.Sub);
        }
        *ppNext = p;
        ppNext = &p->pNext;
    }
    return pHead;
}

// a[...] of the variable at Base, or _RetVal[...] when Reg is true.
inline sOp E(Sint32 Base, std::vector<Ix> Indices, bool Reg = false)
{
    sOp v;
    v.type = Reg ? OP_TYPE_REG_ELEMENT : OP_TYPE_ELEMENT;
    v.pElementLiteral = Chain(Base, Indices);
    return v;
}

inline sOp A(std::initializer_list<sOp> Items)
{
    sArray a;
    a.Elements.assign(Items.begin(), Items.end());
    return sOp(a);
}

// Builds an image function by function:
//   cBuilder b; b.Globals(1); b.Func("_Main", 0, 1); b.Op(INSTR_MOV, {V(-2), sOp(5)}); ...
class cBuilder
{
public:
    cScript Script;

    cBuilder& Globals(Sint32 n) { Script.m_ScriptHeader.GlobalDataSize = n; return *this; }
    cBuilder& StackSize(Sint32 n) { Script.m_ScriptHeader.StackSize = n; return *this; }
    // Starts a function at the next instruction.
    cBuilder& Func(const char* Name, Uint8 Params, unsigned Locals)
    {
        int i = Script.AddFunc(Name, static_cast<unsigned>(Script.m_InstrStream.size()));
        Script.SetFuncInfo(Name, Params, Locals);
        std::string Up = Name;
        strupr(Up);
        if (Up == "_MAIN")
        {
            Script.m_ScriptHeader.IsMainFuncPresent = true;
            Script.m_ScriptHeader.MainFuncIndex = i;
        }
        return *this;
    }
    cBuilder& Op(Uint16 Opcode, std::vector<sOp> Ops = {})
    {
        sInstr In;
        In.opcode = Opcode;
        In.oplist = std::move(Ops);
        Script.m_InstrStream.push_back(std::move(In));
        return *this;
    }
    // Host-call operand for Name (added to the table once).
    sOp Host(const char* Name) { return H(Script.AddString(Name, Script.m_HostAPICallTable)); }
    Sint32 Here() const { return static_cast<Sint32>(Script.m_InstrStream.size()); }
};

} // namespace TestOps

#endif
