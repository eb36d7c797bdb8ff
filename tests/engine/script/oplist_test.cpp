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

namespace
{

sOp Plain(Uint8 Type, Sint32 Payload)
{
    sOp Op;
    Op.SetPlain(Type, Payload);
    return Op;
}

std::vector<char> Encode(const cScript& s)
{
    cSerializer Out;
    EXPECT_TRUE(s.Serialize(Out));
    return std::vector<char>(Out.Peek(), Out.Peek() + Out.GetLength());
}

}  // namespace

// A packed list holds plain operands in the record: read back exactly,
// by value or (unpacked then) by reference; anything that is not a plain
// 32-bit value, or a fourth operand, is refused and leaves the list as it
// was.
TEST(PackedOperands, PlainValuesOnly)
{
    const std::vector<sOp> Plains = {sOp(-7), sOp(2.5f), Plain(OP_TYPE_ABS_STACK_INDEX, -3),
                                     Plain(OP_TYPE_INSTR_INDEX, 41), Plain(OP_TYPE_FUNC_INDEX, 2),
                                     Plain(OP_TYPE_HOST_API_CALL_INDEX, 9), Plain(OP_TYPE_REG, 0)};
    for (size_t i = 0; i + 2 < Plains.size(); ++i)
    {
        cOpList List;
        ASSERT_TRUE(List.Pack(&Plains[i], 3)) << i;
        EXPECT_TRUE(List.IsPacked());
        ASSERT_EQ(List.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(List.Get(k), Plains[i + k]) << i << " " << k;
        const cOpList Copy(List);
        EXPECT_TRUE(Copy.IsPacked());
        EXPECT_TRUE(Copy == cOpList(std::vector<sOp>(Plains.begin() + i, Plains.begin() + i + 3)));
        // By reference the list unpacks into a block of its own.
        EXPECT_EQ(List[1], Plains[i + 1]);
        EXPECT_FALSE(List.IsPacked());
        EXPECT_FALSE(List.IsLent());
        EXPECT_TRUE(List == Copy);
    }

    sOp Offset = Plain(OP_TYPE_REL_STACK_INDEX, -2);
    Offset.OffsetIndex = -4;
    sOp Ref;
    Ref.type = OP_TYPE_REF_POINT;
    Ref.RefPLiteral = {sRefLoc::REF_ELEMENT, 3};
    const std::vector<sOp> Refused = {sOp("text"), sOp(sArray(2)), Offset, Ref};
    for (const sOp& Op : Refused)
    {
        cOpList List = {sOp(1)};
        const sOp Ops[2] = {sOp(5), Op};
        EXPECT_FALSE(List.Pack(Ops, 2)) << int(Op.type);
        ASSERT_EQ(List.size(), 1u);
        EXPECT_EQ(List[0], sOp(1));
    }
    const sOp Four[4];
    cOpList List;
    EXPECT_FALSE(List.Pack(Four, 4));
    EXPECT_TRUE(List.empty());

    ASSERT_TRUE(List.Pack(&Plains[0], 2));
    List.SetPlain(1, OP_TYPE_INSTR_INDEX, 12);
    EXPECT_TRUE(List.IsPacked());
    EXPECT_EQ(List.Get(1), Plain(OP_TYPE_INSTR_INDEX, 12));
    List.push_back(sOp(3));
    EXPECT_TRUE(List == cOpList({Plains[0], Plain(OP_TYPE_INSTR_INDEX, 12), sOp(3)}));
}

// A script's packed lists stay packed through a copy and a ZES round
// trip (the same bytes), and preparing the code moves them to the pool,
// where the prepared operands point.
TEST(PackedOperands, ImageCopiedSavedAndPrepared)
{
    cScript s;
    for (int i = 0; i < 300; ++i)
    {
        sInstr& In = s.m_InstrStream.emplace_back();
        In.opcode = INSTR_MOV;
        const sOp Ops[2] = {Plain(OP_TYPE_ABS_STACK_INDEX, -2), sOp(i)};
        ASSERT_TRUE(In.oplist.Pack(Ops, 2));
    }
    AddPooled(s, INSTR_PUSH);
    s.m_InstrStream.emplace_back().opcode = INSTR_RET;
    s.m_ScriptHeader.StackSize = 8;
    s.AddFunc("_MAIN", 0);
    s.SetFuncInfo("_MAIN", 0, 1);
    s.m_ScriptHeader.IsMainFuncPresent = true;

    const std::vector<char> Bytes = Encode(s);
    cScript Copy(s);
    EXPECT_TRUE(Copy.m_InstrStream[7].oplist.IsPacked());
    EXPECT_EQ(Encode(Copy), Bytes);
    cScript Read;
    ASSERT_TRUE(Read.LoadFromMemory(Bytes.data(), static_cast<Uint32>(Bytes.size())));
    EXPECT_TRUE(Read.m_InstrStream[7].oplist.IsPacked());
    EXPECT_FALSE(Read.m_InstrStream[300].oplist.IsPacked());  // holds a text
    EXPECT_EQ(Encode(Read), Bytes);
    EXPECT_TRUE(s.m_InstrStream[7].oplist.IsPacked());  // saving did not unpack

    const std::vector<sCode>& Code = Read.GetCode();
    for (size_t i = 0; i < 300; i += 37)
    {
        const cOpList& List = Read.m_InstrStream[i].oplist;
        EXPECT_TRUE(List.IsLent()) << i;
        EXPECT_EQ(Code[i].Ops[1].pOp, &List[1]) << i;
        EXPECT_EQ(List[1], sOp(static_cast<int>(i))) << i;
    }
    ExpectOperands(Read, 300);
    EXPECT_EQ(Encode(Read), Bytes);
}
