#include <gtest/gtest.h>

#include <string>

#include "DeDazazoZar/ScriptInstance.h"
#include "support/LogCapture.h"
#include "support/ScriptBuilder.h"

using namespace ZOLT;
using namespace TestOps;

namespace
{

sOp GlobalRef(Sint32 i)
{
    sOp r;
    r.type = OP_TYPE_REF_POINT;
    r.RefPLiteral = {sRefLoc::REF_GLOBAL, i};
    return r;
}

sOp SlotRef(Sint32 i) { return Typed(OP_TYPE_REF_STACK, i); }

// An instance of Script with G globals (slots 0..G-1 refer to them) and a
// frame of 6 zeroed slots above them; frame base at G + 6.
struct cInst
{
    cScript Script;
    sScriptInstance I;

    explicit cInst(Sint32 G = 2)
    {
        Script.SetName("t.zas");
        Script.m_ScriptHeader.GlobalDataSize = G;
        Script.m_GlobalData.SetStackSize(G);
        for (int i = 0; i < 40; ++i)
            Script.m_InstrStream.push_back(sInstr());
        I.pScript = &Script;
        I.InstrPointer = 4;
        for (Sint32 i = 0; i < G; ++i)
        {
            sOp r = GlobalRef(i);
            I.Stack.Push(&r);
        }
        I.Stack.PushFrame(6);
    }
    sOp& Local(Sint32 i) { return *I.Stack.GetElement(i); }
    sOp& Global(Sint32 i) { return *Script.m_GlobalData.GetAbsolute(i); }
    const sOp* Read(const sOp& Op) { return I.ResolveValue(&Op); }
    sOp* Write(const sOp& Op) { return I.ResolveLValue(&Op); }
};

const std::string At5 = "Instruction #5 / 40 in script t.zas\n";

} // namespace

TEST(RuntimeStack, AddressingAndFrames)
{
    cRuntimeStack s;
    sOp v(1);
    EXPECT_TRUE(s.Push(&v));
    EXPECT_EQ(s.GetStackSize(), 1);
    s.SetStackSize(20);
    s.SetFrameIndex(10);
    EXPECT_EQ(s.GetElement(-1), s.GetAbsolute(9));
    EXPECT_EQ(s.GetElement(3), s.GetAbsolute(3));
    EXPECT_EQ(s.GetElement(-11), nullptr); // below slot 0
    EXPECT_EQ(s.GetElement(20), nullptr);  // past the slots

    cRuntimeStack t;
    for (int i = 0; i < 5; ++i)
        t.Push(&v);
    EXPECT_TRUE(t.PushFrame(0));
    EXPECT_EQ(t.GetFrameIndex(), 5);
    EXPECT_EQ(t.GetStackSize(), 6);
    *t.GetAbsolute(5) = 7;
    t.PopFrame(0);
    t.SetTopIndex(5);
    EXPECT_TRUE(t.PushFrame(2)); // zeroes the reused slots
    EXPECT_TRUE(t.GetAbsolute(5)->IsNull());
    EXPECT_EQ(t.GetTopIndex(), 7);

    // Slots never move while the stack grows.
    sOp* pFirst = t.GetAbsolute(0);
    for (int i = 0; i < 5000; ++i)
        t.Push(&v);
    EXPECT_EQ(pFirst, t.GetAbsolute(0));

    t.PopFrame(100000);
    EXPECT_EQ(t.GetTopIndex(), 0);
    EXPECT_EQ(t.PopSlot(), nullptr); // empty: nothing, top stays 0
    EXPECT_TRUE(t.Pop().IsNull());
    EXPECT_EQ(t.GetTopIndex(), 0);

    cRuntimeStack Copy(t);
    EXPECT_EQ(Copy.GetStackSize(), t.GetStackSize());
    t.SetStackSize(-3);
    EXPECT_EQ(t.GetStackSize(), 0);
}

TEST(RuntimeStack, MaximumSize)
{
    cRuntimeStack s;
    EXPECT_FALSE(s.SetStackSize(MAX_STACK_SLOTS + 1));
    EXPECT_TRUE(s.SetStackSize(MAX_STACK_SLOTS - 1));
    s.SetTopIndex(MAX_STACK_SLOTS - 1);
    sOp v(3);
    EXPECT_TRUE(s.Push(&v));
    EXPECT_FALSE(s.Push(&v)); // exactly one past the limit
    EXPECT_EQ(s.GetTopIndex(), MAX_STACK_SLOTS);
    EXPECT_FALSE(s.PushFrame(0));
}

TEST(ScriptInstance, GlobalsLocalsAndSlotReferences)
{
    cInst t;
    t.Global(1) = 42;
    EXPECT_EQ(*t.Read(V(1)), sOp(42));
    *t.Write(V(1)) = 43; // writes the shared global, not the instance slot
    EXPECT_EQ(t.Global(1), sOp(43));
    EXPECT_EQ(t.Local(1).type, OP_TYPE_REF_POINT);

    t.Local(-2) = SlotRef(t.I.Stack.GetFrameIndex() - 3); // local -2 refers to local -3
    t.Local(-3) = "x";
    EXPECT_EQ(*t.Read(V(-2)), sOp("x"));
    *t.Write(V(-2)) = 9;
    EXPECT_EQ(t.Local(-3), sOp(9));
    EXPECT_EQ(t.Local(-2).type, OP_TYPE_REF_STACK);

    EXPECT_EQ(t.Read(R()), &t.I._RetVal);
    EXPECT_EQ(*t.Read(sOp(5)), sOp(5)); // literals read as themselves
    EXPECT_EQ(t.Write(sOp(5)), nullptr);
    EXPECT_EQ(t.Read(V(100)), nullptr); // outside the stack: nothing
    EXPECT_EQ(t.Read(V(-50)), nullptr);
}

// A by-reference parameter bound to a global: writes follow the chain of
// references exactly like reads, so the global changes, not the slot.
TEST(ScriptInstance, WritesFollowReferencesToGlobals)
{
    cInst t;
    t.Local(-2) = SlotRef(0); // parameter bound to global 0 (PushR g)
    ClearLog();
    *t.Write(V(-2)) = 5;
    EXPECT_EQ(t.Global(0), sOp(5));
    EXPECT_EQ(t.Local(0).type, OP_TYPE_REF_POINT);

    t.Global(0) = A({1, 2, 3});
    *t.Write(E(-2, {C(1)})) = 20; // p[1] = 20 writes one element of the global array
    EXPECT_EQ(t.Global(0).ToString(), "{ 1, 20, 3 }");
    EXPECT_EQ(LogText(), ""); // no "hardcoded arrays" warning

    EXPECT_EQ(t.Write(A({1})), nullptr); // a real array literal is refused
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Cannot use hardcoded arrays as L-Value..\n" + At5);
}

TEST(ScriptInstance, SelfReferencesAndCycles)
{
    cInst t;
    Sint32 Base = t.I.Stack.GetFrameIndex();
    t.Local(-2) = SlotRef(Base - 2); // refers to itself
    ClearLog();
    EXPECT_EQ(t.Read(V(-2)), nullptr);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(t.Write(V(-2)), nullptr);
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Variable referencing to itself\n" + At5);

    t.Local(-3) = SlotRef(Base - 4); // -3 -> -4 -> -3
    t.Local(-4) = SlotRef(Base - 3);
    ClearLog();
    EXPECT_EQ(t.Read(V(-3)), nullptr);
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Cannot resolve a reference pointing at itself\n" + At5);

    // A global that refers back to its own instance slot.
    t.Global(1) = SlotRef(1);
    ClearLog();
    EXPECT_EQ(t.Write(V(1)), nullptr);
    EXPECT_NE(LogText().find("Cannot resolve a reference pointing at itself"), std::string::npos);
}

TEST(ScriptInstance, ElementResolution)
{
    cInst t;
    t.Local(-2) = A({10, A({20, 21}), 30}); // a
    t.Local(-3) = 2.9f;                     // i
    t.Local(-4) = A({1});                   // b
    struct Case { sOp Op; const char* Value; const char* Log; } Cases[] = {
        {E(-2, {C(0)}), "10", ""},
        {E(-2, {C(1), C(1)}), "21", ""},
        {E(-2, {IV(-3)}), "30", ""},                // float index 2.9 gives 2
        {E(-2, {IN(-4, {C(0)}), C(0)}), "20", ""},  // a[b[0]][0]
        {E(-2, {C(3)}), nullptr, "ZOLT VM Error: Out Of array Bounds\n"},
        {E(-2, {C(-1)}), nullptr, "ZOLT VM Error: Out Of array Bounds\n"},
        {E(-2, {C(0), C(0)}), nullptr, "ZOLT VM Error: Out Of array Bounds\n"}, // a[0] is no array
        {E(-2, {IN(-4, {C(5)})}), nullptr, "ZOLT VM Error: Out Of array Bounds\nInstruction #5 / 40 in script t.zas\n"
                                            "ZOLT VM Error: Out Of array Bounds\n"},
    };
    for (const Case& c : Cases)
    {
        ClearLog();
        const sOp* p = t.Read(c.Op);
        if (c.Value)
        {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->ToString(), c.Value);
        }
        else
            EXPECT_EQ(p, nullptr);
        EXPECT_EQ(LogText(), c.Log[0] ? std::string(c.Log) + At5 : "");
    }
    EXPECT_EQ(t.I.GetError(), VM_ERROR_OOB); // recorded for GetLastError

    t.I._RetVal = A({7, 8});
    EXPECT_EQ(*t.Read(E(0, {C(1)}, true)), sOp(8));
    *t.Write(E(0, {C(0)}, true)) = 1;
    EXPECT_EQ(t.I._RetVal.ToString(), "{ 1, 8 }");
}

TEST(ScriptInstance, ElementOfNonArray)
{
    cInst t;
    t.Local(-2) = 7;
    ClearLog();
    const sOp* p = t.Read(E(-2, {C(0)}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, sOp(7));
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Some error inside the VM... trying to resolve an array, but failed, "
                         "trying a litle more...\n" + At5);
    ClearLog();
    EXPECT_EQ(t.Write(E(-2, {C(0)})), nullptr);
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Some error inside the VM... trying to resolve an array, but failed, "
                         "trying a litle more... (probably will return NULL and crash the program. ;/\n" + At5);
}

// A reference to an array element is walked again on every use: after the
// array shrinks it names nothing (bounds error), never freed memory.
TEST(ScriptInstance, ElementReferencesSurviveResize)
{
    cInst t;
    t.Script.m_InstrStream[4].opcode = INSTR_PUSHR;
    t.Script.m_InstrStream[4].oplist.push_back(E(-2, {C(2)}));
    t.Local(-2) = A({1, 2, 3});
    sOp Ref = t.I.MakeReference(&t.Script.m_InstrStream[4].oplist[0]);
    ASSERT_EQ(Ref.type, OP_TYPE_REF_POINT);
    t.Local(-3) = Ref;
    *t.Write(V(-3)) = 33;
    EXPECT_EQ(t.Local(-2).ToString(), "{ 1, 2, 33 }");

    t.Local(-2).pArrayLiteral->SetSize(1);
    ClearLog();
    EXPECT_EQ(t.Read(V(-3)), nullptr);
    EXPECT_EQ(LogText(), "ZOLT VM Error: Out Of array Bounds\n" + At5);
    t.Local(-2) = A({5, 6, 7, 8});
    EXPECT_EQ(*t.Read(V(-3)), sOp(7));

    // References to a slot and to _RetVal.
    sOp SlotR = t.I.MakeReference(&static_cast<const sOp&>(V(-2)));
    EXPECT_EQ(SlotR.type, OP_TYPE_REF_STACK);
    EXPECT_EQ(SlotR.RefSLiteral, t.I.Stack.GetFrameIndex() - 2);
    sOp RegR = t.I.MakeReference(&static_cast<const sOp&>(R()));
    t.Local(-4) = RegR;
    *t.Write(V(-4)) = "r";
    EXPECT_EQ(t.I._RetVal, sOp("r"));
    // Storage that resolves to nothing still gives one value.
    EXPECT_TRUE(t.I.MakeReference(&static_cast<const sOp&>(sOp(1))).IsNull());
}

TEST(ScriptInstance, MessagesAndOperandAccess)
{
    cInst t;
    ClearLog();
    t.I.VMError(VM_ERROR_NOERROR);
    EXPECT_EQ(LogText(), "");
    const char* Texts[] = {"Reference to itself (BAD)", "Division by zero", "Out Of array Bounds",
                           "No Host API Func with that name"};
    for (int e = 1; e <= 4; ++e)
    {
        ClearLog();
        t.I.VMError(static_cast<VM_ERRORS>(e));
        EXPECT_EQ(LogText(), std::string("ZOLT VM Error: ") + Texts[e - 1] + "\n" + At5);
        EXPECT_EQ(t.I.GetError(), e);
    }
    ClearLog();
    t.I.VMWarning("careful");
    EXPECT_EQ(LogText(), "ZOLT VM Warning: careful\n" + At5);

    t.Script.SetName("");
    ClearLog();
    t.I.PrintInfo();
    EXPECT_EQ(LogText(), "Instruction #5 / 40\n");
    t.I.pScript = nullptr;
    ClearLog();
    t.I.PrintInfo();
    EXPECT_EQ(LogText(), "Instruction #5\n");
    EXPECT_EQ(t.I.GetOperand(0), nullptr);
    EXPECT_EQ(t.I.GetOpType(0), OP_TYPE_COUNT);

    t.I.pScript = &t.Script;
    t.Script.m_InstrStream[4].oplist = {V(-3), sOp(2)};
    EXPECT_EQ(t.I.GetOpType(0), OP_TYPE_ABS_STACK_INDEX);
    EXPECT_EQ(t.I.ResolveOpStackIndex(static_cast<Uint8>(0)), -3);
    t.Local(-3) = 11;
    EXPECT_EQ(*t.I.ResolveOpValue(0), sOp(11));
    EXPECT_EQ(t.I.ResolveOpLValue(1), nullptr);
    EXPECT_EQ(t.I.GetOperand(2), nullptr);

    // Relative operand: slot StackIndex + integer held in slot OffsetIndex.
    sOp Rel = Typed(OP_TYPE_REL_STACK_INDEX, -5);
    Rel.OffsetIndex = -4;
    t.Local(-4) = 2;
    EXPECT_EQ(t.I.ResolveOpStackIndex(&Rel), -3);
    EXPECT_EQ(*t.Read(Rel), sOp(11));
}
