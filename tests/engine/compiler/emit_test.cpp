#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "zoltc/ICode.h"

using namespace ZOLTC;

namespace
{

ZOLT::sOp Var(int Index) { return MakeOp(ZOLT::OP_TYPE_VAR, Index); }
ZOLT::sOp Label(int n) { return MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, n); }
ZOLT::sOp Int(int n) { return MakeOp(ZOLT::OP_TYPE_INT, n); }

void Instr(cICode& Code, int Scope, ZOLT::INSTRUCTIONS Opcode, std::initializer_list<ZOLT::sOp> Ops)
{
    int Pos = Code.AddICodeInstr(Scope, Opcode, true);
    for (const ZOLT::sOp& Op : Ops)
        Code.AddICodeOp(Scope, Pos, Op);
}

// The same node: its head and the operands it uses.
bool SameNode(const sICodeNode& a, const sICodeNode& b)
{
    const int Used = a.Type() == ICODE_NODE_INSTR ? a.OpCount() : 1;
    return a.Head == b.Head && std::equal(a.Value, a.Value + Used, b.Value);
}

// A walk of List meets the Expected nodes in order, and no others.
void ExpectNodes(const cCodeList& List, const std::vector<sICodeNode>& Expected)
{
    ASSERT_EQ(List.size(), Expected.size());
    size_t Next = 0;
    List.ForEach([&](const sICodeNode& Node) {
        EXPECT_TRUE(SameNode(Node, Expected[Next])) << Next;
        ++Next;
    });
    EXPECT_EQ(Next, Expected.size());
}

} // namespace

// The intermediate code of the reference example, built by hand, renders
// to the reference text character for character.
TEST(ZoltEmission, ReferenceLayout)
{
    cICode Code;
    const int g = Code.AddSymbol("g", 0, 0, SYMBOL_TYPE_VAR);
    const int arr = Code.AddSymbol("arr", 4, 0, SYMBOL_TYPE_VAR);
    const int Add = Code.AddFunc("add", false);
    const int b = Code.AddSymbol("b", 0, Add, SYMBOL_TYPE_PARAM);
    const int a = Code.AddSymbol("a", 0, Add, SYMBOL_TYPE_PARAM);
    const int Tmp = Code.AddSymbol("_Tmp0", 0, 0, SYMBOL_TYPE_VAR);
    (void)g;
    (void)arr;
    Instr(Code, Add, ZOLT::INSTR_MOV, {Var(Tmp), Var(a)});
    Instr(Code, Add, ZOLT::INSTR_ADD, {Var(Tmp), Var(b)});
    Instr(Code, Add, ZOLT::INSTR_MOV, {MakeOp(ZOLT::OP_TYPE_REG, 0), Var(Tmp)});
    Instr(Code, Add, ZOLT::INSTR_RET, {});
    const int Main = Code.AddFunc("_main", false);
    const int x = Code.AddSymbol("x", 0, Main, SYMBOL_TYPE_VAR);
    Instr(Code, Main, ZOLT::INSTR_PUSH, {Int(1)});
    Instr(Code, Main, ZOLT::INSTR_PUSH, {Int(2)});
    Instr(Code, Main, ZOLT::INSTR_CALL, {MakeOp(ZOLT::OP_TYPE_FUNC_INDEX, Add)});
    Instr(Code, Main, ZOLT::INSTR_MOV, {Var(x), MakeOp(ZOLT::OP_TYPE_REG, 0)});
    Instr(Code, Main, ZOLT::INSTR_PRINT, {Var(x)});
    Code.AddICodeJumpTarget(Main, 0);
    Instr(Code, Main, ZOLT::INSTR_MOV, {Var(Tmp), Var(x)});
    Instr(Code, Main, ZOLT::INSTR_RL, {Var(Tmp), Int(10)});
    Instr(Code, Main, ZOLT::INSTR_JE, {Var(Tmp), Int(0), Label(1)});
    Instr(Code, Main, ZOLT::INSTR_ADD, {Var(x), Int(1)});
    Instr(Code, Main, ZOLT::INSTR_JMP, {Label(0)});
    Code.AddICodeJumpTarget(Main, 1);

    EXPECT_EQ(Code.CodeEmission(),
              "\n"
              "; --- Global Variables -----------------\n\n"
              "Var\t\t\tg\nVar\t\t\tarr\nVar\t\t\t_Tmp0\n\n"
              "; --- Functions ------------------------\n\n"
              "Func add\n{\n\tParam\t\tb\n\tParam\t\ta\n\n"
              "\tMov\t\t\t_Tmp0, a\n\tAdd\t\t\t_Tmp0, b\n\tMov\t\t\t_RetVal, _Tmp0\n\tRet\n}\n\n"
              "; --- Main -----------------------------\n\n"
              "Func _main\n{\n\tVar\t\t\tx\n\n"
              "\tSAS\t\t\tarr, 4\n\tPush\t\t1\n\tPush\t\t2\n\tCall\t\tadd\n\tMov\t\t\tx, _RetVal\n"
              "\tPrint\t\tx\n_L0:\n\tMov\t\t\t_Tmp0, x\n\tRL\t\t\t_Tmp0, 10\n\tJE\t\t\t_Tmp0, 0, _L1\n"
              "\tAdd\t\t\tx, 1\n\tJmp\t\t\t_L0\n_L1:\n}\n\n");
}

TEST(ZoltEmission, ArraysHostsAndMissingMain)
{
    cICode Code;
    Code.AddSymbol("glob", 3, 0, SYMBOL_TYPE_VAR);
    const int Host = Code.AddFunc("Beep", true);
    const int f = Code.AddFunc("f", false);
    Code.AddSymbol("a", 2, f, SYMBOL_TYPE_VAR);
    Code.AddSymbol("b", 3, f, SYMBOL_TYPE_VAR);
    Instr(Code, f, ZOLT::INSTR_CALLHOST, {MakeOp(ZOLT::OP_TYPE_FUNC_INDEX, Host)});
    Code.AddICodeAsmCode(f, "  Mov a, 1");
    EXPECT_EQ(Code.CodeEmission(),
              "\n"
              "; --- Global Variables -----------------\n\n"
              "Var\t\t\tglob\n\n"
              "; --- Functions ------------------------\n\n"
              "Func f\n{\n\tVar\t\t\ta\n\tVar\t\t\tb\n\n"
              "\tSAS\t\t\tb, 3\n\tSAS\t\t\ta, 2\n\tCallHost\tBeep\n\n  Mov a, 1\n}\n\n"
              "; --- Main -----------------------------\n\n"
              "Func _MAIN\n{\n\tSAS\t\t\tglob, 3\n}\n\n");

    cICode Empty;
    Empty.AddFunc("g", false);
    EXPECT_EQ(Empty.CodeEmission(), "\n; --- Global Variables -----------------\n\n"
                                    "; --- Functions ------------------------\n\nFunc g\n{\n}\n\n");
}

TEST(ZoltEmission, OperandForms)
{
    cICode Code;
    const int a = Code.AddSymbol("a", 0, 0, SYMBOL_TYPE_VAR);
    const int i = Code.AddSymbol("i", 0, 0, SYMBOL_TYPE_VAR);
    const int f = Code.AddFunc("_Main", false);
    // a[1][i] and a[a[2]]
    ZOLT::sOp E1;
    E1.type = ZOLT::OP_TYPE_ELEMENT;
    E1.pElementLiteral = new ZOLT::sElement();
    E1.pElementLiteral->StackIndex = a;
    E1.pElementLiteral->Index = 1;
    E1.pElementLiteral->pNext = new ZOLT::sElement();
    E1.pElementLiteral->pNext->ElementType = ZOLT::sElement::TYPE_STACK_INDEX;
    E1.pElementLiteral->pNext->Index = i;
    ZOLT::sOp E2;
    E2.type = ZOLT::OP_TYPE_ELEMENT;
    E2.pElementLiteral = new ZOLT::sElement();
    E2.pElementLiteral->StackIndex = a;
    E2.pElementLiteral->pNested = new ZOLT::sElement();
    E2.pElementLiteral->ElementType = ZOLT::sElement::TYPE_NESTED_ELEMENT;
    E2.pElementLiteral->pNested->StackIndex = a;
    E2.pElementLiteral->pNested->Index = 2;
    Instr(Code, f, ZOLT::INSTR_MOV, {E1, E2});
    const int s = Code.AddString("two\nlines \\\" and \\\n joined");
    Instr(Code, f, ZOLT::INSTR_PRINT, {MakeOp(ZOLT::OP_TYPE_STRING_INDEX, s)});
    Instr(Code, f, ZOLT::INSTR_PRINT, {MakeFloatOp(0.1f)});
    Instr(Code, f, ZOLT::INSTR_PRINT, {MakeFloatOp(-2.5f)});
    const std::string Text = Code.CodeEmission();
    EXPECT_NE(Text.find("\tMov\t\t\ta[1][i], a[a[2]]\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\tPrint\t\t\"two\\nlines \\\" and \\n joined\"\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\tPrint\t\t0.100000\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\tPrint\t\t-2.500000\n"), std::string::npos) << Text;
}

// Six decimals lose small values; the written text must read back exactly,
// in the digits-point-digits form.
TEST(ZoltEmission, FloatLiteralsReadBackExactly)
{
    const float Values[] = {0.1f, 1e-7f, -1e-7f, 3.14159265f, 1e30f, -3.4028235e38f, 1.17549435e-38f,
                            1.4e-45f, 0.0f, -0.0f, 16777217.0f, 0.5f};
    for (float v : Values)
    {
        const std::string Text = FormatFloatLiteral(v);
        EXPECT_EQ(static_cast<float>(std::strtod(Text.c_str(), nullptr)), v) << Text;
        EXPECT_EQ(Text.find_first_not_of("-0123456789."), std::string::npos) << Text;
        EXPECT_EQ(std::count(Text.begin(), Text.end(), '.'), 1) << Text;
        EXPECT_LT(Text.size(), 100u);
    }
    EXPECT_EQ(FormatFloatLiteral(0.1f), "0.100000");
    EXPECT_EQ(FormatFloatLiteral(1e-7f), "0.0000001");
}

// A function's code list keeps every node in order across its runs: the
// arena's chunk ends, another list writing in between, and code put ahead
// of it, for reading by position and in a walk alike.
TEST(ZoltEmission, CodeListKeepsOrderAcrossRuns)
{
    cCodeArena Arena;
    cCodeList List, Other, Before;
    std::vector<int32_t> Expected;
    auto Add = [&Arena](cCodeList& To, int32_t i) { To.push_back(Arena, sICodeNode::Mark(ICODE_NODE_JUMP_TARGET, i)); };
    // Past the first chunk and the second, then runs broken by Other.
    for (int32_t i = 0; i < 256 + 512 + 3; ++i)
        Add(List, i);
    for (int32_t i = 1000; i < 1100; ++i)
    {
        Add(Other, -i);
        Add(List, i);
        Add(List, i + 100000);
    }
    for (int32_t i = 0; i < 5; ++i)
        Add(Before, -1 - i);
    for (int32_t i = 0; i < 5; ++i)
        Expected.push_back(-1 - i);
    for (int32_t i = 0; i < 256 + 512 + 3; ++i)
        Expected.push_back(i);
    for (int32_t i = 1000; i < 1100; ++i)
    {
        Expected.push_back(i);
        Expected.push_back(i + 100000);
    }
    List.Prepend(Before);
    EXPECT_TRUE(Before.empty());
    Add(List, 7);
    Expected.push_back(7);
    ASSERT_EQ(List.size(), Expected.size());
    for (size_t i = 0; i < Expected.size(); ++i)
        ASSERT_EQ(List[i].Index(), Expected[i]) << i;
    size_t Next = 0;
    List.ForEach([&](const sICodeNode& Node) { EXPECT_EQ(Node.Index(), Expected[Next++]); });
    EXPECT_EQ(Next, Expected.size());
    EXPECT_EQ(Other.size(), 100u);
    EXPECT_EQ(Other[99].Index(), -1099);
    List.clear();
    EXPECT_TRUE(List.empty());
    Add(List, 3);
    EXPECT_EQ(List[0].Index(), 3);
}

// An instruction keeps its opcode and each operand's type and payload,
// at the widest values each field takes.
TEST(ZoltEmission, CodeNodeKeepsItsFields)
{
    sICodeNode Node = sICodeNode::Instr(ZOLT::INSTR_COUNT - 1);
    const sCodeOp Ops[] = {{ZOLT::OP_TYPE_COUNT - 1, -1}, {0, INT32_MIN}, {ZOLT::OP_TYPE_VAR, INT32_MAX}};
    for (const sCodeOp& Op : Ops)
        Node.AddOp(Op);
    EXPECT_EQ(Node.Type(), ICODE_NODE_INSTR);
    EXPECT_EQ(Node.Opcode(), ZOLT::INSTR_COUNT - 1);
    ASSERT_EQ(Node.OpCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Node.Op(i).Type, Ops[i].Type) << i;
        EXPECT_EQ(Node.Op(i).Value, Ops[i].Value) << i;
    }
    const sICodeNode Mark = sICodeNode::Mark(ICODE_NODE_ASM_CODE, 5);
    EXPECT_EQ(Mark.Type(), ICODE_NODE_ASM_CODE);
    EXPECT_EQ(Mark.OpCount(), 0);
    EXPECT_EQ(Mark.Index(), 5);
}

// A code list keeps each node in the words it uses: nodes of every size
// (no operand to three, marks) read back whole, in order, across the
// arena's chunk ends and another list's runs; the last node that is no
// label is found past the labels after it; and an instruction made with
// room takes its operands one by one, up to three.
TEST(ZoltEmission, CodeListKeepsNodesOfEverySize)
{
    cCodeArena Arena;
    cCodeList List, Other;
    std::vector<sICodeNode> Expected;
    const sCodeOp Ops[] = {{ZOLT::OP_TYPE_COUNT - 1, -1}, {ZOLT::OP_TYPE_INT, INT32_MIN}, {ZOLT::OP_TYPE_VAR, INT32_MAX}};
    // Past the largest chunk several times over.
    for (int32_t i = 0; i < 40000; ++i)
    {
        sICodeNode Node = i % 5 == 4 ? sICodeNode::Mark(i % 2 ? ICODE_NODE_JUMP_TARGET : ICODE_NODE_ASM_CODE, i)
                                     : sICodeNode::Instr(i % ZOLT::INSTR_COUNT);
        for (int k = 0; k < i % 5 && k < 3; ++k)
            Node.AddOp(sCodeOp{Ops[k].Type, Ops[k].Value + (k == 0 ? -i : 0)});
        List.push_back(Arena, Node);
        Expected.push_back(Node);
        if (i % 97 == 0)
            Other.push_back(Arena, sICodeNode::Instr(1));
    }
    ExpectNodes(List, Expected);
    EXPECT_TRUE(SameNode(List[12345], Expected[12345]));
    EXPECT_EQ(Other.size(), 413u);

    // 39999 is a jump target; the instruction before it is the last other.
    sICodeNode Last;
    ASSERT_TRUE(List.LastNotTarget(Last));
    EXPECT_TRUE(SameNode(Last, Expected[39998]));
    cCodeList Labels;
    Labels.push_back(Arena, sICodeNode::Mark(ICODE_NODE_JUMP_TARGET, 1));
    EXPECT_FALSE(Labels.LastNotTarget(Last));

    // Room for the operands added later; none beyond it.
    cCodeList Room;
    Room.push_back(Arena, sICodeNode::Instr(ZOLT::INSTR_MOV), MAX_INSTR_OPERANDS);
    Room.push_back(Arena, sICodeNode::Instr(ZOLT::INSTR_MOV), 1);
    for (const sCodeOp& Op : Ops)
    {
        ASSERT_TRUE(Room.RoomAt(0));
        Room.AddOp(0, Op);
    }
    EXPECT_FALSE(Room.RoomAt(0));
    ASSERT_TRUE(Room.RoomAt(1));
    Room.AddOp(1, Ops[2]);
    EXPECT_FALSE(Room.RoomAt(1));
    EXPECT_FALSE(Room.RoomAt(2));
    ASSERT_EQ(Room[0].OpCount(), 3);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(Room[0].Op(k).Type, Ops[k].Type) << k;
        EXPECT_EQ(Room[0].Op(k).Value, Ops[k].Value) << k;
    }
    EXPECT_EQ(Room[1].OpCount(), 1);
    EXPECT_EQ(Room[1].Op(0).Value, INT32_MAX);
}

// Payloads of 0 to 0xFFFF share words, and a label of a small number
// lies in its head; each node reads back as given whichever way it was
// kept and written, walked or found by position, next to nodes of the
// other way and at the bounds of each; only a node made with room takes
// operands later.
TEST(ZoltEmission, CodeListKeepsSmallPayloadsInHalves)
{
    const int32_t Values[][3] = {
        {0, 0, 0},          {0xFFFF, 0xFFFF, 0xFFFF}, {0x10000, 1, 2},     {1, 0x10000, 2},
        {1, 2, 0x10000},    {-1, 5, 6},               {5, -1, 6},          {5, 6, -1},
        {7, 8, INT32_MIN},  {0xFFFF, 0, 0x8000},      {INT32_MAX, 0, 0},   {3, 0xFFFF, 0},
        {0x7FFF, 9, 9},     {0x8000, 9, 9},
    };
    cCodeArena Arena;
    cCodeList List;
    std::vector<sICodeNode> Expected;
    for (int Round = 0; Round < 700; ++Round)
        for (const auto& V : Values)
            for (int Count = 0; Count <= 3; ++Count)
            {
                sICodeNode Node = sICodeNode::Instr(Count + Round % 7);
                for (int k = 0; k < Count; ++k)
                    Node.AddOp(sCodeOp{static_cast<uint8_t>(ZOLT::OP_TYPE_VAR + k), V[k]});
                // The compiler's way in for a whole instruction, and the
                // general one.
                if (Round % 2)
                    List.PushInstr(Arena, Node.Head, static_cast<uint32_t>(Count), static_cast<uint32_t>(Node.Value[0]),
                                   static_cast<uint32_t>(Node.Value[1]), static_cast<uint32_t>(Node.Value[2]));
                else
                    List.push_back(Arena, Node);
                Expected.push_back(Node);
                if (Count == 1)
                {
                    const sICodeNode Mark = sICodeNode::Mark(ICODE_NODE_JUMP_TARGET, V[0]);
                    List.push_back(Arena, Mark);
                    Expected.push_back(Mark);
                }
            }
    ExpectNodes(List, Expected);
    for (size_t i : {size_t{0}, size_t{1}, size_t{37}, Expected.size() / 2 + 3, Expected.size() - 1})
    {
        EXPECT_TRUE(SameNode(List[i], Expected[i])) << i;
        EXPECT_FALSE(List.RoomAt(i)) << i;
        EXPECT_FALSE(List.AddOp(i, sCodeOp{ZOLT::OP_TYPE_INT, 1})) << i;
    }
    // Small operands added into room read back too.
    cCodeList Room;
    Room.push_back(Arena, sICodeNode::Instr(ZOLT::INSTR_MOV), MAX_INSTR_OPERANDS);
    for (int32_t v : {1, 2, 3})
        ASSERT_TRUE(Room.AddOp(0, sCodeOp{ZOLT::OP_TYPE_INT, v}));
    ASSERT_EQ(Room[0].OpCount(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Room[0].Op(k).Value, k + 1);
}
