/*
 * Tests the ZES binary image format of cScript end to end. A hand-built image is checked byte for
 * byte against a golden vector, then saved and reloaded through memory and files. The golden bytes
 * are then cut and patched to show that each malformed field is refused, logs the expected message
 * or none, and leaves the image empty. Helpers in the anonymous namespace encode through
 * cSerializer, load through LoadFromMemory, and compare two images both as bytes and operand by
 * operand. Log checks call ClearLog just before the step under test, so LogText holds only that
 * step's output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeDazazoZar/Script.h"
#include "support/LogCapture.h"

#include "support/ScriptBuilder.h"
#include "support/ZesRun.h"

using namespace ZOLT;

namespace
{

using Bytes = std::vector<unsigned char>;

using TestOps::Typed;
// A variable operand by stack index.
constexpr auto& Var = TestOps::V;

// Builds one instruction; the operand vector is moved in, so a caller's brace list becomes the
// instruction's operands in order.
sInstr Instr(Uint16 Opcode, std::vector<sOp> Ops)
{
    sInstr i;
    i.opcode = Opcode;
    i.oplist = std::move(Ops);
    return i;
}

// The tiny image of the golden vector below.
cScript TinyImage()
{
    // Holds each operand kind the golden bytes describe: a variable, an integer, a host call, a
    // text, an element with a two-link index chain, and an array holding a float and an empty
    // array.
    cScript s;
    s.m_ScriptHeader.StackSize = 16;
    s.m_ScriptHeader.GlobalDataSize = 1;
    s.m_ScriptHeader.IsMainFuncPresent = true;
    s.m_ScriptHeader.MainFuncIndex = 0;
    s.m_InstrStream.push_back(Instr(INSTR_MOV, {Var(-2), sOp(5)}));
    s.m_InstrStream.push_back(Instr(INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)}));
    s.m_InstrStream.push_back(Instr(INSTR_EXIT, {sOp("ab")}));
    sOp El;
    El.type = OP_TYPE_ELEMENT;
    El.pElementLiteral = new sElement();
    El.pElementLiteral->ElementType = sElement::TYPE_STACK_INDEX;
    El.pElementLiteral->Index = -3;
    // The second link keeps its default type, which the golden vector writes as 0 after the first
    // link's has-next flag of 1.
    El.pElementLiteral->pNext = new sElement();
    El.pElementLiteral->pNext->Index = 3;
    sArray Inner;
    sArray Outer;
    Outer.Elements.push_back(sOp(1.5f));
    Outer.Elements.push_back(sOp(Inner));
    s.m_InstrStream.push_back(Instr(INSTR_MOV, {El, sOp(Outer)}));
    s.AddString("PRINTX", s.m_HostAPICallTable);
    s.AddFunc("_MAIN", 0);
    // Zero parameters and two locals give the frame size 3 at the end of the golden function
    // record; the table test below follows the same rule, 2 + 3 + 1 = 6.
    s.SetFuncInfo("_MAIN", 0, 2);
    return s;
}

// Integers are big-endian, so the 19-byte header is the magic, two version bytes, a 4-byte stack
// size at offset 6, a 4-byte global size at 10, the main flag at 14 and a 4-byte main index at 15;
// the offsets patched in HostileFieldsAreRefused are counted from this layout.
const Bytes Golden = {
    'Z', 'O', 'L', 'T', 2, 1, 0, 0, 0, 16, 0, 0, 0, 1, 1, 0, 0, 0, 0, // header
    0, 0, 0, 4,                                                       // 4 instructions
    0, 0, 0, 0, 0, 2,                                                 // Mov, 2 operands
    9, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0,                            //   variable -2
    0, 0, 0, 0, 5, 0, 0, 0, 0,                                        //   integer 5
    0, 33, 0, 0, 0, 1,                                                // CallHost, 1 operand
    13, 0, 0, 0, 0, 0, 0, 0, 0,                                       //   host call 0
    0, 35, 0, 0, 0, 1,                                                // Exit, 1 operand
    3, 0, 2, 'a', 'b', 0, 0, 0, 0,                                    //   text "ab"
    0, 0, 0, 0, 0, 2,                                                 // Mov, 2 operands
    5,                                                                //   element operand
    0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFD, 1,                         //     [var -3], has next
    0, 0, 0, 0, 0, 0, 0, 0, 3, 0,                                     //     [3], no next
    0, 0, 0, 0,                                                       //     OffsetIndex
    4, 0, 0, 0, 2,                                                    //   array of 2
    1, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0,                            //     1.5 (little-endian)
    4, 0, 0, 0, 0, 0, 0, 0, 0,                                        //     empty array
    0, 0, 0, 0,                                                       //   OffsetIndex
    0, 1, 0, 6, 'P', 'R', 'I', 'N', 'T', 'X',                         // host-call names
    0, 1,                                                             // 1 function
    0, 0, 0, 0, 0, 5, '_', 'M', 'A', 'I', 'N',                        //   index, name
    0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3,                            //   entry, params, locals, frame
};

// A failed Serialize is reported through EXPECT_TRUE, but the function still returns whatever the
// serializer holds, so the test goes on and fails at the byte comparison.
Bytes Encode(const cScript& s)
{
    cSerializer Out;
    EXPECT_TRUE(s.Serialize(Out));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(Out.Peek());
    return Bytes(p, p + Out.GetLength());
}

bool Load(cScript& s, const Bytes& b)
{
    return s.LoadFromMemory(reinterpret_cast<const char*>(b.data()), static_cast<Uint32>(b.size()));
}

// Equal bytes could still hide operands that encode alike, so each instruction is also compared
// operand by operand; ASSERT on the sizes stops before indexing past the shorter list.
void ExpectSameImage(const cScript& a, const cScript& b)
{
    EXPECT_EQ(Encode(a), Encode(b));
    ASSERT_EQ(a.m_InstrStream.size(), b.m_InstrStream.size());
    for (size_t i = 0; i < a.m_InstrStream.size(); ++i)
    {
        EXPECT_EQ(a.m_InstrStream[i].opcode, b.m_InstrStream[i].opcode);
        ASSERT_EQ(a.m_InstrStream[i].oplist.size(), b.m_InstrStream[i].oplist.size());
        for (size_t j = 0; j < a.m_InstrStream[i].oplist.size(); ++j)
            EXPECT_EQ(a.m_InstrStream[i].oplist[j], b.m_InstrStream[i].oplist[j]);
    }
}

std::string TempPath(const char* Name)
{
    // The process id keeps concurrent test processes from writing the same file.
    return std::string("/tmp/tv_zes_") + std::to_string(::getpid()) + "_" + Name;
}

// Checks only the three tables a failed load must clear; the symbol and label tables are not
// tested here.
bool IsEmpty(const cScript& s)
{
    return s.m_InstrStream.empty() && s.m_FuncTable.empty() && s.m_HostAPICallTable.empty();
}

} // namespace

// The 19 header bytes plus a 4-byte instruction count and two 2-byte counts, for host-call names
// and for functions, give 27 bytes, all zero after the magic and version for a default script.
TEST(ZesFile, EmptyImageIs27Bytes)
{
    cScript s;
    Bytes b = Encode(s);
    Bytes Want = {'Z', 'O', 'L', 'T', 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(b, Want);
    cScript r;
    EXPECT_TRUE(Load(r, b));
}

// Encoding must reproduce the golden bytes exactly, and loading them must give back an image that
// re-encodes the same and keeps the header, host-call name, frame size and nested array.
TEST(ZesFile, GoldenVectorBothWays)
{
    cScript s = TinyImage();
    EXPECT_EQ(Encode(s), Golden);

    cScript r;
    ASSERT_TRUE(Load(r, Golden));
    ExpectSameImage(s, r);
    EXPECT_EQ(r.m_ScriptHeader.StackSize, 16);
    EXPECT_TRUE(r.m_ScriptHeader.IsMainFuncPresent);
    EXPECT_EQ(r.m_HostAPICallTable.at(0), "PRINTX");
    EXPECT_EQ(r.m_FuncTable.at(0).stackframesize, 3u);
    EXPECT_EQ(r.m_InstrStream[3].oplist[1].ToString(), "{ 1.500000, { } }");
}

// Reads the whole file as bytes; a missing file yields an empty vector, which then just fails the
// comparison.
Bytes FileBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

TEST(ZesFile, FileRoundTripAndLargeImage)
{
    cScript s = TinyImage();
    // Past 65535 bytes and past the pieces a save is written in (a few
    // MiB), with an empty text and nested arrays.
    sArray Nested;
    Nested.Elements.push_back(sOp(sArray(3)));
    for (int i = 0; i < 200000; ++i)
        s.m_InstrStream.push_back(Instr(INSTR_PUSH, {i % 2 ? sOp("") : sOp(Nested)}));
    std::string Path = TempPath("big.zes");
    ASSERT_TRUE(s.SaveToFile(Path.c_str()));
    const Bytes Expected = Encode(s);
    // 3u << 20 is 3 MiB, so the image really spans several write pieces.
    EXPECT_GT(Expected.size(), 3u << 20);
    EXPECT_TRUE(FileBytes(Path) == Expected);
    cScript r;
    ASSERT_TRUE(r.LoadFromFile(Path.c_str()));
    ExpectSameImage(s, r);
    // Instruction 4 is the first one pushed, i = 0, which is even and so holds Nested rather than
    // the empty text.
    EXPECT_EQ(r.m_InstrStream[4].oplist[0].ToString(), "{ { 0, 0, 0 } }");
    std::remove(Path.c_str());
}

// An image that cannot be encoded (a text longer than its 16-bit length
// takes), even far into its instructions, writes nothing: an older file
// stays as it was.
TEST(ZesFile, UnencodableImageLeavesTheFile)
{
    std::string Path = TempPath("kept.zes");
    cScript Old = TinyImage();
    ASSERT_TRUE(Old.SaveToFile(Path.c_str()));
    const Bytes Before = FileBytes(Path);
    cScript s = TinyImage();
    for (int i = 0; i < 200000; ++i)
        s.m_InstrStream.push_back(Instr(INSTR_PUSH, {sOp(i)}));
    // 65536 is one past the largest 16-bit length, 65535. It comes after 200000 encodable
    // instructions, so encoding fails late in the image.
    s.m_InstrStream.push_back(Instr(INSTR_PUSH, {sOp(std::string(65536, 'x'))}));
    ClearLog();
    EXPECT_FALSE(s.SaveToFile(Path.c_str()));
    EXPECT_EQ(LogText(), "Cannot write string with size 65536\nCouldn't save ZES file " + Path +
                             ": the image cannot be encoded\n");
    // The old file's bytes must be unchanged, so the failure has to come before anything reaches
    // the path.
    EXPECT_TRUE(FileBytes(Path) == Before);
    std::remove(Path.c_str());
}

TEST(ZesFile, InstructionWithMoreOperandsThanAnyTakes)
{
    // No instruction of the set takes more than three operands; a file may
    // give more, which load, copy and store whole.
    cScript s;
    s.m_InstrStream.push_back(Instr(INSTR_PUSH, {sOp(1), sOp(2), sOp("three"), sOp(4), Var(-5)}));
    s.m_InstrStream.push_back(Instr(INSTR_RET, {}));
    const Bytes b = Encode(s);
    cScript r;
    ASSERT_TRUE(Load(r, b));
    ASSERT_EQ(r.m_InstrStream.size(), 2u);
    EXPECT_EQ(r.m_InstrStream[0].oplist.size(), 5u);
    ExpectSameImage(r, s);
    cScript Copy(r);
    ExpectSameImage(Copy, s);
    // Growing the first list and then assigning it the empty list of the RET checks that
    // assignment also shrinks; r still encoding to b shows that Copy shares no operand storage
    // with r.
    Copy.m_InstrStream[0].oplist.push_back(sOp(6));
    Copy.m_InstrStream[0].oplist = Copy.m_InstrStream[1].oplist;
    EXPECT_TRUE(Copy.m_InstrStream[0].oplist.empty());
    EXPECT_EQ(Encode(r), b);
}

TEST(ZesFile, SaveToUnwritablePathFails)
{
    ClearLog();
    cScript s;
    EXPECT_FALSE(s.SaveToFile("/nonexistent-dir/x.zes"));
    // Unlike the encoding failure, no reason follows the path in this message.
    EXPECT_EQ(LogText(), "Couldn't save ZES file /nonexistent-dir/x.zes\n");
}

TEST(ZesFile, HeaderChecks)
{
    // Minor version 7 still loads while major version 3 is refused; the ABC case ends in a zero
    // byte, which the message shows as a three-character text.
    struct Case { Bytes Head; bool Ok; const char* Log; } Cases[] = {
        {{'A', 'B', 'C', 0}, false,
         "Couldn't load ZES file: Not an executable ZOLT file (Needed: \"ZOLT\", got: \"ABC\")\n"},
        {{'Z', 'O', 'L', 'X'}, false,
         "Couldn't load ZES file: Not an executable ZOLT file (Needed: \"ZOLT\", got: \"ZOLX\")\n"},
        {{'Z', 'O', 'L', 'T', 2, 7}, true, ""},
        {{'Z', 'O', 'L', 'T', 3, 1}, false, "Couldn't load ZES file: Incompatible version\n"},
    };
    for (const Case& c : Cases)
    {
        cScript Empty;
        Bytes b = Encode(Empty);
        // Overwrites only the leading bytes of an empty 27-byte image, so each case differs from a
        // valid file only in its magic or version.
        std::copy(c.Head.begin(), c.Head.end(), b.begin());
        ClearLog();
        cScript r;
        EXPECT_EQ(Load(r, b), c.Ok);
        EXPECT_EQ(LogText(), c.Log);
    }
    cScript r;
    ClearLog();
    // Six bytes are well short of the 19-byte header.
    EXPECT_FALSE(Load(r, Bytes{'Z', 'O', 'L', 'T', 2, 1}));
    EXPECT_EQ(LogText(), ""); // shorter than a header: no message
}

TEST(ZesFile, MissingFile)
{
    cScript r;
    EXPECT_FALSE(r.LoadFromFile("/nonexistent-dir/x.zes"));
}

// Every cut of a valid file is refused silently and leaves an empty image.
TEST(ZesCorpus, TruncatedAtEveryByte)
{
    // n runs from 0 to one byte short of the full vector, so every proper prefix, the empty one
    // included, is tried.
    for (size_t n = 0; n < Golden.size(); ++n)
    {
        // Starting from a filled image shows that a failed load also clears what was there before.
        cScript r = TinyImage();
        ClearLog();
        EXPECT_FALSE(Load(r, Bytes(Golden.begin(), Golden.begin() + n))) << n;
        EXPECT_EQ(LogText(), "") << n;
        EXPECT_TRUE(IsEmpty(r)) << n;
    }
}

// Patched golden files: (offset, bytes written there, expected log).
TEST(ZesCorpus, HostileFieldsAreRefused)
{
    // Instr0 skips the 19-byte header and the 4-byte count. Op1Type adds the 6-byte instruction
    // head (2-byte opcode, 4-byte operand count) and the 9-byte first operand, reaching the second
    // operand's type byte at 38. FuncRec backs up over the last record: 11 bytes of index and name
    // plus 13 bytes of entry, params, locals and frame.
    const size_t Instr0 = 23, Op1Type = Instr0 + 6 + 9, FuncRec = Golden.size() - 19 - 5;
    // Counts that simply run past the bytes are refused silently, like truncation; explicit checks
    // log a reason. 88 is the type byte of the first index link, the 1 after four zero bytes, and
    // 109 is the outer array's 4-byte count. Writing 4 into the frame's high byte at FuncRec + 20
    // turns 3 into 0x04000003, which is no longer params + locals + 1.
    struct Case { const char* What; size_t At; Bytes Patch; const char* Log; } Cases[] = {
        {"instruction count", 19, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"operand count", Instr0 + 2, {0xFF, 0xFF, 0xFF, 0xFF}, "Couldn't load ZES file: too many operands in an instruction\n"},
        {"operand count past the bytes", Instr0 + 2, {0, 0, 0, 200}, ""},
        {"reference type", Op1Type, {7}, "Couldn't load ZES file: invalid operand type\n"},
        {"slot reference type", Op1Type, {8}, "Couldn't load ZES file: invalid operand type\n"},
        {"unknown type", Op1Type, {20}, "Couldn't load ZES file: invalid operand type\n"},
        {"unknown type 255", Op1Type, {255}, "Couldn't load ZES file: invalid operand type\n"},
        {"array count", 109, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"index type", 88, {3}, "Couldn't load ZES file: invalid array index type\n"},
        {"function count", FuncRec - 2, {0xFF, 0xFF}, ""},
        {"function number", FuncRec, {0, 0, 0, 1}, "Couldn't load ZES file: function number out of order\n"},
        {"entry point", FuncRec + 11, {0, 0, 0, 4}, "Couldn't load ZES file: function entry point outside the instructions\n"},
        {"frame size", FuncRec + 20, {4}, "Couldn't load ZES file: inconsistent function frame size\n"},
        {"locals", FuncRec + 16, {0x7F, 0xFF, 0xFF, 0xFE}, "Couldn't load ZES file: too many local variables in a function\n"},
        {"stack size", 6, {0x7F, 0xFF, 0xFF, 0xFF}, "Couldn't load ZES file: stack size 2147483647 is above the limit of 1048576\n"},
        {"global count", 10, {0xFF, 0xFF, 0xFF, 0xFF}, "Couldn't load ZES file: global data size -1 is outside 0 to 65536\n"},
    };
    for (const Case& c : Cases)
    {
        Bytes b = Golden;
        // Keeps std::copy inside the vector for every case's offset and length.
        ASSERT_LE(c.At + c.Patch.size(), b.size()) << c.What;
        std::copy(c.Patch.begin(), c.Patch.end(), b.begin() + c.At);
        cScript r = TinyImage();
        ClearLog();
        EXPECT_FALSE(Load(r, b)) << c.What;
        EXPECT_EQ(LogText(), c.Log) << c.What;
        EXPECT_TRUE(IsEmpty(r)) << c.What;
    }
}

TEST(ZesCorpus, NestingDepthIsCapped)
{
    // Tries the limit itself, one level past it, and a far deeper value.
    for (int Depth : {ZES_MAX_NESTING, ZES_MAX_NESTING + 1, 300})
    {
        sOp v(1);
        // Each pass wraps the previous value in a one-element array, so Depth counts the array
        // levels around the integer 1.
        for (int i = 0; i < Depth; ++i)
        {
            sArray a;
            a.Elements.push_back(v);
            v = sOp(a);
        }
        cScript s;
        s.m_InstrStream.push_back(Instr(INSTR_PUSH, {v}));
        cScript r;
        ClearLog();
        bool Ok = Load(r, Encode(s));
        // Encoding accepts any depth; only loading refuses, with the message checked below.
        EXPECT_EQ(Ok, Depth <= ZES_MAX_NESTING) << Depth;
        if (!Ok)
        {
            EXPECT_EQ(LogText(), "Couldn't load ZES file: values nested too deeply\n");
        }
    }
    // Index chains: a long has-next chain counts as nesting too.
    sElement* pHead = new sElement();
    sElement* p = pHead;
    // 100 links after the head make a chain of 101 elements.
    for (int i = 0; i < 100; ++i)
        p = p->pNext = new sElement();
    sOp El;
    El.type = OP_TYPE_ELEMENT;
    El.pElementLiteral = pHead;
    cScript s;
    s.m_InstrStream.push_back(Instr(INSTR_PUSH, {El}));
    cScript r;
    ClearLog();
    EXPECT_FALSE(Load(r, Encode(s)));
    EXPECT_EQ(LogText(), "Couldn't load ZES file: index chain nested too deeply\n");
}

// Inputs kept from fuzzing: each must load or be refused without harm, and
// each that loads must run its _Main for a bounded number of cycles without
// harm (the sanitizer build checks the memory side).
TEST(ZesCorpus, RegressionInputs)
{
    // TV_TEST_DATA_DIR comes from the build; without the directory the test is skipped, not
    // failed.
    std::string Dir = std::string(TV_TEST_DATA_DIR) + "/zes";
    DIR* d = opendir(Dir.c_str());
    if (!d)
        GTEST_SKIP() << "no regression inputs";
    cVirtualMachine VM;
    int Count = 0, Ran = 0;
    while (dirent* e = readdir(d))
    {
        // Skips the . and .. entries and any hidden files.
        if (e->d_name[0] == '.')
            continue;
        const std::string Path = Dir + "/" + e->d_name;
        cScript r;
        // Each input is loaded twice: once from its path, to check that a refusal empties the
        // image, and once from memory through ZesRun, to run it.
        if (!r.LoadFromFile(Path.c_str()))
        {
            EXPECT_TRUE(IsEmpty(r));
        }
        std::ifstream In(Path, std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        cScript Run;
        if (ZesRun::LoadAndRun(VM, Run, Bytes.data(), static_cast<Uint32>(Bytes.size())))
            ++Ran;
        // Whatever the outcome, no script instance may remain in the shared VM before the next
        // input.
        EXPECT_TRUE(VM.GetInstances().empty()) << e->d_name;
        ++Count;
    }
    closedir(d);
    EXPECT_GT(Count, 0);
    EXPECT_GT(Ran, 0) << "no kept input loads and runs";
}

TEST(ScriptTables, FunctionsSymbolsLabels)
{
    cScript s;
    // Function names compare without regard to case: add duplicates ADD and gets -1, and _main
    // finds _MAIN.
    EXPECT_EQ(s.AddFunc("ADD", 0), 0);
    EXPECT_EQ(s.AddFunc("add", 5), -1);
    EXPECT_EQ(s.AddFunc("_MAIN", 3), 1);
    ASSERT_NE(s.GetFuncByName("_main"), nullptr);
    EXPECT_EQ(s.GetFuncByName("_main")->entrypoint, 3u);
    EXPECT_EQ(s.GetFuncByName("nope"), nullptr);
    ClearLog();
    EXPECT_FALSE(s.SetFuncInfo("NOPE", 1, 1));
    // This message has no trailing newline, unlike the load and save messages.
    EXPECT_EQ(LogText(), "Unable to find function NOPE");
    EXPECT_TRUE(s.SetFuncInfo("add", 2, 3));
    // 2 parameters + 3 locals + 1 gives the frame size 6.
    EXPECT_EQ(s.m_FuncTable[0].stackframesize, 6u);

    // As the cases show, stack indices 0 and 1 count as globals and negative ones as locals of the
    // function in the last argument. In function 1, which has no local G, the lookup falls back to
    // the global's index 0, and L stays invisible from function 0.
    EXPECT_EQ(s.AddSymbol("G", 1, 0, 0), 0);
    EXPECT_EQ(s.AddSymbol("G", 1, 1, 0), -1);  // second global of that name
    EXPECT_EQ(s.AddSymbol("G", 1, -2, 0), 1);  // a local hides the global
    EXPECT_EQ(s.AddSymbol("G", 1, -3, 0), -1); // but only once per function
    EXPECT_EQ(s.AddSymbol("L", 1, -2, 1), 2);
    EXPECT_EQ(s.GetStackIndexByIdent("G", 0), -2);
    EXPECT_EQ(s.GetStackIndexByIdent("G", 1), 0);
    EXPECT_EQ(s.GetSymbolByIdent("L", 0), nullptr);
    EXPECT_EQ(s.GetSizeByIdent("L", 1), 1);

    // Labels are unique per function only: TOP may appear again in function 1, and a lookup in
    // function 2 finds nothing.
    EXPECT_EQ(s.AddLabel("TOP", 4, 0), 0);
    EXPECT_EQ(s.AddLabel("TOP", 5, 0), -1);
    EXPECT_EQ(s.AddLabel("TOP", 6, 1), 1);
    EXPECT_EQ(s.GetLabelByIdent("TOP", 1)->targetindex, 6);
    EXPECT_EQ(s.GetLabelByIdent("TOP", 2), nullptr);

    EXPECT_EQ(s.AddString("A", s.m_HostAPICallTable), 0);
    EXPECT_EQ(s.AddString("B", s.m_HostAPICallTable), 1);
    EXPECT_EQ(s.AddString("A", s.m_HostAPICallTable), 0);
    EXPECT_EQ(s.AddString("a", s.m_HostAPICallTable), 2); // exact comparison

    // The copy is taken before Free, so it keeps both functions while the original is emptied,
    // symbol table included.
    cScript Copy(s);
    EXPECT_EQ(Copy.m_FuncTable.size(), 2u);
    s.Free();
    EXPECT_TRUE(IsEmpty(s));
    EXPECT_TRUE(s.m_SymbolTable.empty());
}
