#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeDazazoZar/Script.h"

using namespace ZOLT;

namespace
{

// Appends an instruction whose operands come from the image's pool:
// an integer, a text and the instruction's number.
sInstr& AddPooled(cScript& s, Uint16 Opcode)
{
    const int n = static_cast<int>(s.m_InstrStream.size());
    sInstr& In = s.m_InstrStream.emplace_back();
    In.opcode = Opcode;
    s.PlaceOperands(In, 3);
    In.oplist[0] = n;
    In.oplist[1] = "text " + std::to_string(n);
    In.oplist[2] = sOp(static_cast<float>(n));
    return In;
}

void ExpectOperands(const cScript& s, size_t i)
{
    const int n = static_cast<int>(i);
    ASSERT_EQ(s.m_InstrStream[i].oplist.size(), 3u) << i;
    EXPECT_EQ(s.m_InstrStream[i].oplist[0], sOp(n)) << i;
    EXPECT_EQ(s.m_InstrStream[i].oplist[1], sOp("text " + std::to_string(n))) << i;
    EXPECT_EQ(s.m_InstrStream[i].oplist[2], sOp(static_cast<float>(n))) << i;
}

}  // namespace

// Prepared code keeps the address of each image operand: an operand must
// not move while later instructions are added, past the first block of
// the pool and with the instruction records themselves reallocated.
TEST(OperandPool, OperandsStayPutAsTheImageGrows)
{
    cScript s;
    AddPooled(s, INSTR_PUSH);
    const sOp* pFirst = s.m_InstrStream[0].oplist.data();
    const size_t Instrs = 5000;  // 15 000 operands: several blocks
    for (size_t i = 1; i < Instrs; ++i)
        AddPooled(s, INSTR_PUSH);
    EXPECT_EQ(s.m_InstrStream[0].oplist.data(), pFirst);
    for (size_t i = 0; i < Instrs; i += 997)
        ExpectOperands(s, i);
    // A reserved count comes in one run: consecutive instructions' operands
    // lie side by side.
    cScript r;
    r.ReserveOperands(30);
    for (int i = 0; i < 10; ++i)
        AddPooled(r, INSTR_MOV);
    EXPECT_EQ(r.m_InstrStream[9].oplist.data(), r.m_InstrStream[0].oplist.data() + 27);
}

// A copy has operands of its own; a loaded image handed over keeps its
// operands where they are.
TEST(OperandPool, CopyAndHandOver)
{
    cScript s;
    for (int i = 0; i < 300; ++i)
        AddPooled(s, INSTR_PUSH);
    s.m_InstrStream.push_back(sInstr());  // no operands
    s.m_InstrStream.back().opcode = INSTR_RET;

    cScript Copy(s);
    cScript Assigned;
    AddPooled(Assigned, INSTR_JMP);
    Assigned = s;
    for (cScript* p : {&Copy, &Assigned})
    {
        ASSERT_EQ(p->m_InstrStream.size(), 301u);
        EXPECT_NE(p->m_InstrStream[0].oplist.data(), s.m_InstrStream[0].oplist.data());
        for (size_t i = 0; i < 300; i += 37)
            ExpectOperands(*p, i);
        EXPECT_TRUE(p->m_InstrStream[300].oplist.empty());
        p->m_InstrStream[5].oplist[1] = "changed";
    }
    ExpectOperands(s, 5);

    const sOp* pAt = s.m_InstrStream[7].oplist.data();
    cScript Taker;
    Taker.TakeLoadedImage(s);
    EXPECT_TRUE(s.m_InstrStream.empty());
    EXPECT_EQ(Taker.m_InstrStream[7].oplist.data(), pAt);
    ExpectOperands(Taker, 7);
}

// An instruction's operands changed after it was filled: growing or
// assigning its list leaves its neighbours' operands alone; filling it
// again with as many operands takes the same room, emptied.
TEST(OperandPool, ListChangedAfterFilling)
{
    cScript s;
    for (int i = 0; i < 3; ++i)
        AddPooled(s, INSTR_MOV);
    sInstr& Middle = s.m_InstrStream[1];
    const sOp* pRoom = Middle.oplist.data();

    s.PlaceOperands(Middle, 3);
    EXPECT_EQ(Middle.oplist.data(), pRoom);
    for (const sOp& Op : Middle.oplist)
        EXPECT_EQ(Op, sOp(0));

    Middle.oplist[1] = "kept";
    Middle.oplist.push_back(sOp(9));
    ASSERT_EQ(Middle.oplist.size(), 4u);
    EXPECT_FALSE(Middle.oplist.IsLent());
    EXPECT_EQ(Middle.oplist[1], sOp("kept"));
    EXPECT_EQ(Middle.oplist[3], sOp(9));
    ExpectOperands(s, 0);
    ExpectOperands(s, 2);

    s.m_InstrStream[2].oplist = s.m_InstrStream[0].oplist;
    EXPECT_EQ(s.m_InstrStream[2].oplist[1], sOp("text 0"));
    ExpectOperands(s, 0);
    s.m_InstrStream[0].oplist.resize(1);
    EXPECT_EQ(s.m_InstrStream[0].oplist.size(), 1u);
    EXPECT_EQ(s.m_InstrStream[2].oplist[1], sOp("text 0"));
}
