/*
 * Tests the script assembler: its instruction table, its text classifiers, how source is split
 * into lines, the exact error reports it logs, and the layout of the image it builds (header,
 * function table, stack slots, operands, labels and host calls). Most tests go through
 * AssembleText, which assembles one text twice with the same cAssembler, once from loaded lines
 * and once in place from a string_view followed by extra bytes, and checks that both give the same
 * log and image. Good wraps that and fails with the log when no image results. Report builds the
 * exact error text the assembler logs, and ExpectInstr compares one instruction's opcode and
 * operands. The log is read through ClearLog and LogText, so every assembly clears it first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Script.h"
#include "framework/Serializer.h"
#include "support/LogCapture.h"

#include "support/ScriptBuilder.h"

using namespace ZOLT;

namespace
{

// Result of one assembly: the image it owns, or null on failure, and the log captured on the
// loaded-lines path.
struct sAssembled
{
    std::unique_ptr<cScript> Script;
    std::string Log;
};

// The file bytes of an image; empty when the image cannot be stored (a
// text longer than a file takes).
std::vector<char> ImageBytes(const cScript& s)
{
    // Serializes the image into a cSerializer and copies the raw bytes out, so comparing two
    // vectors compares whole images byte for byte.
    cSerializer Out;
    // A failed store gives an empty vector, so two images that both fail to store compare equal
    // here.
    if (!s.Serialize(Out))
        return {};
    // The vector is sized from GetLength so that GetRaw fills exactly the stored bytes.
    std::vector<char> Bytes(Out.GetLength());
    EXPECT_TRUE(Out.GetRaw(Bytes.data(), static_cast<int>(Bytes.size())));
    return Bytes;
}

// Compares opcode and operand list instruction by instruction and returns false at the first
// difference or when the lengths differ.
bool SameInstructions(const cScript& a, const cScript& b)
{
    if (a.m_InstrStream.size() != b.m_InstrStream.size())
        return false;
    for (size_t i = 0; i < a.m_InstrStream.size(); ++i)
        if (a.m_InstrStream[i].opcode != b.m_InstrStream[i].opcode ||
            a.m_InstrStream[i].oplist != b.m_InstrStream[i].oplist)
            return false;
    return true;
}

// Assembles Text from loaded lines and, with the same assembler, in place
// (the text read where it lies, past its end a byte that must not be
// read): both ways give the same image and the same report.
sAssembled AssembleText(const std::string& Text)
{
    // r.Script stays null when assembly fails, which callers test.
    sAssembled r;
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    // The log is cleared first so that r.Log holds only this assembly's output, warnings included.
    ClearLog();
    EXPECT_TRUE(Asm.LoadSourceString(Text.c_str(), Lines, Count));
    r.Script.reset(Asm.Assemble(Lines, Count));
    // Lines is emptied once Assemble has returned; only the image and the log are kept.
    Asm.FreeSourceFile(Lines, Count);
    r.Log = LogText();

    // The bytes after Text lie outside the view given to Assemble, so any read past its end would
    // pull them into the line and make this result differ from the loaded-lines one.
    const std::string Padded = Text + "\nGarbage";
    ClearLog();
    // The same Asm is used again, so this also checks that a second run on one assembler matches
    // the first.
    std::unique_ptr<cScript> InPlace(Asm.Assemble(std::string_view(Padded.data(), Text.size())));
    // The two logs must match character for character, not just both be empty or both fail.
    EXPECT_EQ(LogText(), r.Log) << Text;
    // Both paths must succeed or both fail.
    EXPECT_EQ(InPlace != nullptr, r.Script != nullptr) << Text;
    if (InPlace && r.Script)
    {
        // Beyond equal bytes, the instruction streams and the symbol and label table sizes are
        // compared directly.
        EXPECT_EQ(ImageBytes(*InPlace), ImageBytes(*r.Script)) << Text;
        EXPECT_TRUE(SameInstructions(*InPlace, *r.Script)) << Text;
        EXPECT_EQ(InPlace->m_SymbolTable.size(), r.Script->m_SymbolTable.size()) << Text;
        EXPECT_EQ(InPlace->m_LabelTable.size(), r.Script->m_LabelTable.size()) << Text;
    }
    return r;
}

// The image, or a test failure showing the assembler's report.
std::unique_ptr<cScript> Good(const std::string& Text)
{
    // The check runs after both assembly paths, so a failure message shows the text and the log of
    // the loaded-lines path.
    sAssembled r = AssembleText(Text);
    EXPECT_TRUE(r.Script) << Text << "\n--- log:\n" << r.Log;
    // Ownership moves to the caller, and the result is null when assembly failed, so callers
    // assert on it before using it.
    return std::move(r.Script);
}

// The report of an assembler error: Src is the line without its line feed.
std::string Report(const char* Message, int Line, const char* Src, int Column)
{
    return std::string("Error: ") + Message + "\n\nLine " + std::to_string(Line) + "\n" + Src + "\n\n" +
           std::string(Column, ' ') + "^\nCould not assemble file.";
}

using TestOps::Typed;
// A variable operand by stack index.
constexpr auto& Var = TestOps::V;

// Returns a reference to the instruction, or records a failure and returns a default one, so
// callers can read on without indexing past the stream.
const sInstr& InstrAt(const cScript& s, size_t i)
{
    // A static default keeps the returned reference valid after the function returns.
    static const sInstr s_None;
    EXPECT_LT(i, s.m_InstrStream.size());
    return i < s.m_InstrStream.size() ? s.m_InstrStream[i] : s_None;
}

// Checks the opcode, then the operand count, then each operand with sOp equality; failures name
// the instruction index and the operand.
void ExpectInstr(const cScript& s, size_t i, Uint16 Opcode, const std::vector<sOp>& Ops)
{
    const sInstr& In = InstrAt(s, i);
    EXPECT_EQ(In.opcode, Opcode) << "instruction " << i;
    // A fatal assertion here returns only from this helper, so the loop below never indexes past
    // either list when the counts differ.
    ASSERT_EQ(In.oplist.size(), Ops.size()) << "instruction " << i;
    for (size_t k = 0; k < Ops.size(); ++k)
        EXPECT_TRUE(In.oplist[k] == Ops[k]) << "instruction " << i << " operand " << k << ": type "
                                            << int(In.oplist[k].type) << " payload " << In.oplist[k].IntLiteral;
}

// Looks a symbol up by identifier within function index Func; callers pass names in upper case,
// the form the assembler stores them in.
const sSymbolNode* Symbol(cScript& s, const char* Ident, long Func)
{
    return s.GetSymbolByIdent(Ident, Func);
}

// The assembly text the compiler writes for its reference program.
const char* const g_CompilerExample =
    "\n"
    "; --- Global Variables -----------------\n"
    "\n"
    "Var\t\t\tg\n"
    "Var\t\t\tarr\n"
    "Var\t\t\t_Tmp0\n"
    "\n"
    "; --- Functions ------------------------\n"
    "\n"
    "Func add\n"
    "{\n"
    "\tParam\t\tb\n"
    "\tParam\t\ta\n"
    "\n"
    "\tMov\t\t\t_Tmp0, a\n"
    "\tAdd\t\t\t_Tmp0, b\n"
    "\tMov\t\t\t_RetVal, _Tmp0\n"
    "\tRet\n"
    "}\n"
    "\n"
    "; --- Main -----------------------------\n"
    "\n"
    "Func _main\n"
    "{\n"
    "\tVar\t\t\tx\n"
    "\n"
    "\tSAS\t\t\tarr, 4\n"
    "\tPush\t\t1\n"
    "\tPush\t\t2\n"
    "\tCall\t\tadd\n"
    "\tMov\t\t\tx, _RetVal\n"
    "\tPrint\t\tx\n"
    "_L0:\n"
    "\tMov\t\t\t_Tmp0, x\n"
    "\tRL\t\t\t_Tmp0, 10\n"
    "\tJE\t\t\t_Tmp0, 0, _L1\n"
    "\tAdd\t\t\tx, 1\n"
    "\tJmp\t\t\t_L0\n"
    "_L1:\n"
    "}\n"
    "\n";

} // namespace

// ---------------------------------------------------------------------------
// Instruction table

TEST(AssemblerTable, RowsMatchTheInstructionSet)
{
    // Expected opcode, mnemonic and operand masks for a sample of instructions; the masks are
    // compared as raw numbers.
    struct
    {
        Uint16 Opcode;
        const char* Mnemonic;
        std::vector<Uint32> Masks;
    } Rows[] = {
        {INSTR_MOV, "MOV", {0x88, 0x8F}},          {INSTR_CONCAT, "CONCAT", {0x88, 0x8C}},
        {INSTR_GETCHAR, "GETCHAR", {0x88, 0x8C, 0x89}}, {INSTR_SETCHAR, "SETCHAR", {0x88, 0x89, 0x8C}},
        {INSTR_JLE, "JLE", {0x8F, 0x8F, 0x10}},     {INSTR_RESTORE, "RESTORE", {0x88}},
        {INSTR_CALL, "CALL", {0x20}},              {INSTR_RET, "RET", {}},
        {INSTR_CALLHOST, "CALLHOST", {0x40}},      {INSTR_GVT, "GVT", {0x88, 0x88}},
        {INSTR_RLE, "RLE", {0x88, 0x8F}},
    };
    // A freshly built assembler holds the built-in table.
    cAssembler Asm;
    EXPECT_EQ(Asm.m_ITSize, INSTR_COUNT);
    // Every built-in row sits at the index equal to its opcode, has as many operand masks as
    // g_InstrOperandCount gives, and has no zero mask.
    for (Sint32 i = 0; i < Asm.m_ITSize; ++i)
    {
        EXPECT_EQ(Asm.m_InstrTable[i].opcode, i);
        EXPECT_EQ(Asm.m_InstrTable[i].oplist.size(), g_InstrOperandCount[i]) << Asm.m_InstrTable[i].mnemonic;
        for (Uint32 Mask : Asm.m_InstrTable[i].oplist)
            EXPECT_NE(Mask, 0u) << Asm.m_InstrTable[i].mnemonic;
    }
    // Each sample row is found by mnemonic and must match its opcode and masks exactly.
    for (auto& r : Rows)
    {
        sInstrLookup Row;
        ASSERT_TRUE(Asm.GetInstrByMnemonic(r.Mnemonic, Row)) << r.Mnemonic;
        EXPECT_EQ(Row.opcode, r.Opcode);
        EXPECT_EQ(Row.oplist, r.Masks) << r.Mnemonic;
    }
    // Mnemonic lookup ignores case ("callhost" is found), matches whole names only ("REST" does
    // not find RESTORE), and directives such as VAR are not table rows.
    sInstrLookup Row;
    EXPECT_TRUE(Asm.GetInstrByMnemonic("callhost", Row));
    EXPECT_FALSE(Asm.GetInstrByMnemonic("REST", Row));
    EXPECT_FALSE(Asm.GetInstrByMnemonic("VAR", Row));
}

TEST(AssemblerTable, TableHoldsAtMost256Rows)
{
    // Rows can be added until the table holds MAX_INSTR_LOOKUP_COUNT, and each add returns the
    // index of its new row.
    cAssembler Asm;
    for (int i = Asm.m_ITSize; i < MAX_INSTR_LOOKUP_COUNT; ++i)
        EXPECT_EQ(Asm.AddInstrLookup("X", i, 0), i);
    // Once the table is full, an add returns -1.
    EXPECT_EQ(Asm.AddInstrLookup("Y", 0, 0), -1);
    // A sixteen-character mnemonic is refused even by a fresh assembler that has room left.
    EXPECT_EQ(cAssembler().AddInstrLookup("SIXTEENCHARSLONG", 0, 0), -1);
}

TEST(AssemblerText, Classifiers)
{
    // A lone "-" counts as an integer, as the plain "Push -" case later relies on; a minus sign
    // anywhere but first, or an empty string, does not.
    EXPECT_TRUE(IsStringInt("123"));
    EXPECT_TRUE(IsStringInt("-7"));
    EXPECT_TRUE(IsStringInt("-"));
    EXPECT_FALSE(IsStringInt("1-2"));
    EXPECT_FALSE(IsStringInt(""));
    // A float needs exactly one decimal point and no exponent, so "12" is not a float.
    EXPECT_TRUE(IsStringFloat("1.5"));
    EXPECT_TRUE(IsStringFloat("-0.25"));
    EXPECT_FALSE(IsStringFloat("1.5E3"));
    EXPECT_FALSE(IsStringFloat("1.2.3"));
    EXPECT_FALSE(IsStringFloat("12"));
    // Identifiers cannot start with a digit or contain a dot.
    EXPECT_TRUE(IsStringIdent("_Tmp0"));
    EXPECT_FALSE(IsStringIdent("0abc"));
    EXPECT_FALSE(IsStringIdent("A.B"));
    // The colon and the line feed are delimiters, and the carriage return counts as whitespace
    // while the line feed does not.
    EXPECT_TRUE(IsCharDelimiter(':'));
    EXPECT_TRUE(IsCharDelimiter('\n'));
    EXPECT_FALSE(IsCharDelimiter('.'));
    EXPECT_TRUE(IsCharWhitespace('\r'));
    EXPECT_FALSE(IsCharWhitespace('\n'));
}

// ---------------------------------------------------------------------------
// Line splitting

TEST(AssemblerSource, SplitsStripsAndTrimsLines)
{
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    // Comments after ';' are dropped except inside quotes, and leading blanks and '\r' are
    // removed. The blank before a stripped comment stays, each line ends in '\n', and the trailing
    // "   " becomes an empty third line.
    ASSERT_TRUE(Asm.LoadSourceString("  Mov a, 1 ; set\r\n\tPrint \"x;y\" ;c\n   ", Lines, Count));
    ASSERT_EQ(Count, 3);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], "Mov a, 1 \n");
    EXPECT_EQ(Lines[1], "Print \"x;y\" \n");
    EXPECT_EQ(Lines[2], "\n");

    // Text after the last line feed counts as a line even when empty, so "a\n" gives two lines.
    ASSERT_TRUE(Asm.LoadSourceString("a\n", Lines, Count));
    EXPECT_EQ(Count, 2);
    // Empty input still gives one empty line.
    ASSERT_TRUE(Asm.LoadSourceString("", Lines, Count));
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(Lines[0], "\n");
    // Trailing blanks and tabs go when no comment follows them.
    ASSERT_TRUE(Asm.LoadSourceString("last  \t", Lines, Count));
    EXPECT_EQ(Lines[0], "last\n");
    // FreeSourceFile empties Lines.
    Asm.FreeSourceFile(Lines, Count);
    EXPECT_TRUE(Lines.empty());

    // Walking the lines gives the same lines as indexing them.
    ASSERT_TRUE(Asm.LoadSourceString(" a ;x\n\n b\t", Lines, Count));
    std::vector<std::string> Walked;
    for (const std::string& Line : Lines)
        Walked.push_back(Line);
    EXPECT_EQ(Walked, (std::vector<std::string>{"a \n", "\n", "b\n"}));
}

TEST(AssemblerSource, CommentStrippingFollowsStringEscapes)
{
    struct
    {
        const char* In;
        const char* Out;
    } Cases[] = {
        {"Print \"a\\\";b\" ;c", "Print \"a\\\";b\" \n"}, // escaped quote keeps the string open
        {"Print \"a\\\\\" ;c", "Print \"a\\\\\" \n"},     // escaped backslash, then the string closes
        {"Print \"a\" ; \"b;\"", "Print \"a\" \n"},
        {"Print \"unterminated ; text", "Print \"unterminated ; text\n"},
        {"; only a comment", "\n"},
    };
    // Each case runs StripComments, then TrimWhitespace, then adds the line feed LoadSourceString
    // would add, so the result can be compared with the loaded form.
    for (auto& c : Cases)
    {
        std::string Line = c.In;
        cAssembler::StripComments(Line);
        cAssembler::TrimWhitespace(Line);
        if (Line.empty() || Line.back() != '\n')
            Line += '\n';
        EXPECT_EQ(Line, c.Out) << c.In;
    }
}

TEST(AssemblerSource, LoadSourceFile)
{
    cAssembler Asm;
    SourceLines Lines;
    // Count starts nonzero, so the check below shows that a failed load resets it to 0.
    long Count = 7;
    EXPECT_FALSE(Asm.LoadSourceFile("/nonexistent/dir/none.zas", Lines, Count));
    EXPECT_EQ(Count, 0);

    // The file is written in binary mode so that the CRLF endings reach the loader unchanged.
    std::string Path = testing::TempDir() + "assembler_test.zas";
    {
        std::ofstream Out(Path, std::ios::binary);
        Out << "Func _Main\r\n{\r\n\tExit 3 ; done\r\n}\r\n";
    }
    ASSERT_TRUE(Asm.LoadSourceFile(Path.c_str(), Lines, Count));
    // Four CRLF-ended lines plus the empty text after the last one give five lines.
    EXPECT_EQ(Count, 5);
    std::unique_ptr<cScript> s(Asm.Assemble(Lines, Count));
    Asm.FreeSourceFile(Lines, Count);
    // The file is removed before the assertions, so a failing assertion does not leave it behind.
    std::remove(Path.c_str());
    ASSERT_TRUE(s);
    // "Exit 3" is the first instruction; the closing brace of _Main adds "Exit 0" after it.
    ExpectInstr(*s, 0, INSTR_EXIT, {sOp(3)});
    ExpectInstr(*s, 1, INSTR_EXIT, {sOp(0)});
}

// ---------------------------------------------------------------------------
// Error reports

TEST(AssemblerSource, InPlaceTextEndsAtItsSizeOrFirstNul)
{
    // The in-place form reads up to the first NUL byte, like the copy
    // LoadSourceString keeps, and never past the size it is given.
    const std::string Text("Func _Main {\nExit 2\n}\0Junk", 26);
    cAssembler Asm;
    ClearLog();
    // The view spans all 26 bytes of Text, which has to be built with an explicit length to keep
    // its NUL; only the bytes before that NUL are assembled.
    std::unique_ptr<cScript> s(Asm.Assemble(std::string_view(Text)));
    ASSERT_TRUE(s) << LogText();
    // Two instructions: "Exit 2" and the "Exit 0" added at _Main's closing brace.
    ASSERT_EQ(s->m_InstrStream.size(), 2u);
    ExpectInstr(*s, 0, INSTR_EXIT, {sOp(2)});

    const std::string Longer = "Func _Main {\nExit 2\n}Junk";
    // The view ends just after "}", so the "Junk" that follows on the same line must not be read
    // into that line.
    s.reset(Asm.Assemble(std::string_view(Longer.data(), Longer.size() - 4)));
    ASSERT_TRUE(s) << LogText();
    EXPECT_EQ(s->m_InstrStream.size(), 2u);

    // Nothing at all: one empty line, an empty image.
    s.reset(Asm.Assemble(std::string_view()));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->m_InstrStream.empty());
}

TEST(AssemblerErrors, ReportsTable)
{
    struct sCase
    {
        std::string Text;
        std::string Log;
    };
    // In this table, reports from the second pass are followed by "Return false? (" plus the token
    // where the pass stopped and ")", while first-pass reports are not.
    const std::string Rf = "Return false? (";
    // Each case pairs a text with its exact log. Some first-pass logs carry extra lines before the
    // report, and names in messages appear in upper case. The caret column counts from 0, so "Func
    // 5 {" points at column 5, under the "5".
    const sCase Cases[] = {
        // Pass 1: placement and declarations.
        {"Mov a, 1", Report("Instructions can only appear inside functions", 0, "Mov a, 1", 0)},
        {"L1:", Report("Line labels can only appear inside functions", 0, "L1:", 2)},
        {"Func f {\nfoo bar\n}", Report("Invalid instruction", 1, "foo bar", 4)},
        {"Func f {\nL:\nL:\n}", Report("Line label redefinition", 2, "L:", 1)},
        {"}", Report("'}' expected", 0, "}", 0)},
        {"Func f {\nSetStackSize 4\n}", Report("SetStackSize can only appear in the global scope", 1, "SetStackSize 4", 0)},
        {"SetStackSize 4\nsetstacksize 5", Report("Multiple instances of SetStackSize illegal", 1, "setstacksize 5", 0)},
        {"SetStackSize x", "\nStack_size = 4\n" + Report("Invalid stack size", 0, "SetStackSize x", 13)},
        {"SetStackSize 1.5", "\nStack_size = 1\n" + Report("Invalid stack size", 0, "SetStackSize 1.5", 13)},
        {"SetStackSize 1048577", Report("Invalid stack size", 0, "SetStackSize 1048577", 13)},
        {"SetStackSize 99999999999", Report("Invalid stack size", 0, "SetStackSize 99999999999", 13)},
        {"Func f {\nFunc g {\n}", Report("Nested functions illegal", 1, "Func g {", 0)},
        {"Func 5 {", Report("Identifier expected", 0, "Func 5 {", 5)},
        {"Func f {\n}\nFUNC F {\n}", Report("Function redefinition", 2, "FUNC F {", 5)},
        {"Func f\n\nVar x", "CurrToken: 14?\n" + Report("'{' expected", 2, "Var x", 0)},
        {"Func f", "CurrToken: 19?\n" + Report("'{' expected", 0, "Func f", 6)},
        {"Var exit", "\nIdentifier EXIT is invalid...\n" + Report("Identifier expected", 0, "Var exit", 4)},
        {"Func f {\nVar re\n}", "\nIdentifier RE is invalid...\n" + Report("Identifier expected", 1, "Var re", 4)},
        {"Var add", "\nIdentifier ADD is invalid...\n" + Report("Identifier expected", 0, "Var add", 4)},
        {"Var a[0]", Report("Invalid array size", 0, "Var a[0]", 6)},
        {"Var a[x]", Report("Invalid array size", 0, "Var a[x]", 6)},
        {"Var a[2", Report("']' expected", 0, "Var a[2", 7)},
        {"Var a\nVAR A", Report("Identifier redefinition", 1, "VAR A", 4)},
        {"Func f {\nVar a\nVar a\n}", Report("Identifier redefinition", 2, "Var a", 4)},
        {"Param p", Report("Parameters can only appear inside functions", 0, "Param p", 0)},
        {"Func _MAIN {\nParam p\n}", Report("_Main () function cannot accept parameters", 1, "Param p", 0)},
        {"Func f {\nParam 5\n}", Report("Identifier expected", 1, "Param 5", 6)},
        {"{", Report("Invalid input", 0, "{", 0)},
        {"Var a\n:", Report("Invalid input", 1, ":", 0)},
        {"Func f {\nRet", Report("'}' expected", 1, "Ret", 3)},
        // Pass 2.
        {"Func f {\nVar p\nParam p\n}", Report("Identifier redefinition", 2, "Param p", 6)},
        {"Func f {\nMov x, 1\n}", Report("Undefined identifier", 1, "Mov x, 1", 4) + Rf + "X)\n"},
        {"Func f {\nL: Ret\n}\nFunc g {\nJmp L\n}", Report("Undefined line label", 4, "Jmp L", 4) + Rf + "L)\n"},
        {"Func f {\nCall g\n}", Report("Undefined function", 1, "Call g", 5) + Rf + "G)\n"},
        {"Var a\nFunc f {\nMov a, 1.5E3\n}", Report("Invalid operand", 2, "Mov a, 1.5E3", 7) + Rf + "1.5E3)\n"},
        {"Var a\nFunc f {\nMov a, A.B\n}", Report("Invalid operand", 2, "Mov a, A.B", 7) + Rf + "A.B)\n"},
        {"Func f {\nMov \"x\", 1\n}", Report("Invalid operand", 1, "Mov \"x\", 1", 4) + Rf + "\")\n"},
        {"Func f {\nJmp 3\n}", Report("Invalid operand", 1, "Jmp 3", 4) + Rf + "3)\n"},
        {"Var a\nFunc f {\nMov a, exit\n}", Report("Invalid operand", 2, "Mov a, exit", 7) + Rf + "EXIT)\n"},
        {"Func f {\nPrint \"abc\n}", Report("Invalid string", 1, "Print \"abc", 7) + Rf + ")\n"},
        {"Func f {\nPrint \"abc\\\"\n}", Report("Invalid string", 1, "Print \"abc\\\"", 7) + Rf + ")\n"},
        {"Var x\nVar y\nFunc f {\nMov x y\n}", Report("',' expected", 3, "Mov x y", 6) + Rf + "Y)\n"},
        {"Func f {\nRet 1\n}", Report("Invalid input", 1, "Ret 1", 4) + Rf + "1)\n"},
        {"Func f {\nPrint 1,\n}", Report("Invalid input", 1, "Print 1,", 7) + Rf + ",)\n"},
        {"Var a\nFunc f {\nMov a[1.5], 1\n}", Report("Invalid array index", 2, "Mov a[1.5], 1", 6) + Rf + "1.5)\n"},
        {"Var a\nFunc f {\nMov a[b], 1\n}", Report("Undefined identifier", 2, "Mov a[b], 1", 6) + Rf + "B)\n"},
        {"Var a\nFunc f {\nMov a[1, 2\n}", Report("']' expected", 2, "Mov a[1, 2", 7) + Rf + ",)\n"},
        {"Var a\nFunc f {\nMov a[], 2\n}", Report("Invalid array index", 2, "Mov a[], 2", 6) + Rf + "])\n"},
        {"Func f {\nMov _RetVal[x], 2\n}", Report("Undefined identifier", 1, "Mov _RetVal[x], 2", 12) + Rf + "X)\n"},
    };
    // Each text must fail on both paths with exactly the expected log.
    for (const sCase& c : Cases)
    {
        sAssembled r = AssembleText(c.Text);
        EXPECT_FALSE(r.Script) << c.Text;
        EXPECT_EQ(r.Log, c.Log) << c.Text;
    }
}

TEST(AssemblerErrors, ParameterCountFitsItsByte)
{
    // Builds a "Func f {" line, n "Param" lines named p0 to p(n-1), and a closing brace.
    auto Params = [](int n) {
        std::string t = "Func f {\n";
        for (int i = 0; i < n; ++i)
            t += "Param p" + std::to_string(i) + "\n";
        return t + "}\n";
    };
    auto s = Good(Params(MAX_FUNC_PARAMS));
    ASSERT_TRUE(s);
    // paramcount holds the full count at the limit.
    EXPECT_EQ(s->m_FuncTable[0].paramcount, MAX_FUNC_PARAMS);
    sAssembled r = AssembleText(Params(MAX_FUNC_PARAMS + 1));
    EXPECT_FALSE(r.Script);
    EXPECT_EQ(r.Log, Report("Too many parameters", MAX_FUNC_PARAMS + 1, "Param p255", 6));
}

TEST(AssemblerErrors, DeniedElementOperand)
{
    // No row of the instruction set denies elements; a row that does refuses them.
    cAssembler Asm;
    sInstrLookup Row;
    ASSERT_TRUE(Asm.GetInstrByMnemonic("PUSH", Row));
    // Adds OPND_DENY_ELEMENT to PUSH's first operand mask on this assembler only, keeping the bits
    // it already allows.
    Asm.SetOpType(INSTR_PUSH, 0, Row.oplist[0] | OPND_DENY_ELEMENT);
    SourceLines Lines;
    long Count = 0;
    ASSERT_TRUE(Asm.LoadSourceString("Var a\nFunc f {\nPush a\nPush a[0]\n}", Lines, Count));
    ClearLog();
    // Assemble returns a raw pointer, and null is expected here.
    EXPECT_EQ(Asm.Assemble(Lines, Count), nullptr);
    // The report points at column 5, the "a" of "a[0]", and the trailer shows the pass stopped at
    // token A.
    EXPECT_EQ(LogText(), Report("Don't use array elements with this instruction", 3, "Push a[0]", 5) +
                             "Return false? (A)\n");
}

TEST(AssemblerErrors, OneAssemblerGoesOnAfterAFailure)
{
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    // The first text fails on an unterminated string.
    ASSERT_TRUE(Asm.LoadSourceString("Func f {\nPrint \"open\n}", Lines, Count));
    EXPECT_EQ(Asm.Assemble(Lines, Count), nullptr);
    // The second text on the same assembler assembles with none of the first text's state: its own
    // stack size and only its own function.
    ASSERT_TRUE(Asm.LoadSourceString("SetStackSize 9\nFunc f {\nPrint \"ok\"\n}", Lines, Count));
    std::unique_ptr<cScript> s(Asm.Assemble(Lines, Count));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_ScriptHeader.StackSize, 9);
    ExpectInstr(*s, 0, INSTR_PRINT, {sOp("ok")});
    Asm.FreeSourceFile(Lines, Count);

    // No lines at all: an empty image.
    std::unique_ptr<cScript> Empty(Asm.Assemble(Lines, 0));
    ASSERT_TRUE(Empty);
    EXPECT_TRUE(Empty->m_InstrStream.empty());
    EXPECT_TRUE(Empty->m_FuncTable.empty());
}

// ---------------------------------------------------------------------------
// Structures

TEST(AssemblerImage, CompilerLayoutAssembles)
{
    auto s = Good(g_CompilerExample);
    ASSERT_TRUE(s);
    const sScriptHeader& h = s->m_ScriptHeader;
    // With no SetStackSize the header's stack size is 0.
    EXPECT_EQ(h.StackSize, 0);
    // Three globals: g, arr and _Tmp0.
    EXPECT_EQ(h.GlobalDataSize, 3);
    EXPECT_TRUE(h.IsMainFuncPresent);
    // _main is the second function declared, so its index is 1. Function names are stored in upper
    // case.
    EXPECT_EQ(h.MainFuncIndex, 1);

    ASSERT_EQ(s->m_FuncTable.size(), 2u);
    const sFuncNode& Add = s->m_FuncTable[0];
    EXPECT_EQ(Add.name, "ADD");
    EXPECT_EQ(Add.index, 0);
    // add's four written instructions plus the Ret added at its closing brace put _main's entry at
    // 5.
    EXPECT_EQ(Add.entrypoint, 0u);
    EXPECT_EQ(Add.paramcount, 2);
    EXPECT_EQ(Add.localdatasize, 0u);
    // The frame is parameters plus locals plus one: add has 2 + 0 + 1 = 3, and _main has 0 + 1 + 1
    // = 2.
    EXPECT_EQ(Add.stackframesize, 3u);
    const sFuncNode& Main = s->m_FuncTable[1];
    EXPECT_EQ(Main.name, "_MAIN");
    EXPECT_EQ(Main.entrypoint, 5u);
    EXPECT_EQ(Main.paramcount, 0);
    EXPECT_EQ(Main.localdatasize, 1u);
    EXPECT_EQ(Main.stackframesize, 2u);

    // Parameters take -(L+3), -(L+4) ... in declaration order: b, then a.
    const sOp Tmp0 = Var(2), A = Var(-4), B = Var(-3), X = Var(-2), RetVal = Typed(OP_TYPE_REG, 0);
    // 17 instructions: 5 in add and 12 in _main, its 11 written ones plus the closing "Exit 0".
    ASSERT_EQ(s->m_InstrStream.size(), 17u);
    ExpectInstr(*s, 0, INSTR_MOV, {Tmp0, A});
    ExpectInstr(*s, 1, INSTR_ADD, {Tmp0, B});
    ExpectInstr(*s, 2, INSTR_MOV, {RetVal, Tmp0});
    ExpectInstr(*s, 3, INSTR_RET, {});
    ExpectInstr(*s, 4, INSTR_RET, {});
    ExpectInstr(*s, 5, INSTR_SAS, {Var(1), sOp(4)});
    ExpectInstr(*s, 6, INSTR_PUSH, {sOp(1)});
    ExpectInstr(*s, 8, INSTR_CALL, {Typed(OP_TYPE_FUNC_INDEX, 0)});
    ExpectInstr(*s, 9, INSTR_MOV, {X, RetVal});
    ExpectInstr(*s, 10, INSTR_PRINT, {X});
    ExpectInstr(*s, 12, INSTR_RL, {Tmp0, sOp(10)});
    // _L1 marks the end of _main, so it targets 16, the added Exit. _L0 targets 11, the Mov after
    // Print.
    ExpectInstr(*s, 13, INSTR_JE, {Tmp0, sOp(0), Typed(OP_TYPE_INSTR_INDEX, 16)});
    ExpectInstr(*s, 15, INSTR_JMP, {Typed(OP_TYPE_INSTR_INDEX, 11)});
    ExpectInstr(*s, 16, INSTR_EXIT, {sOp(0)});
    EXPECT_TRUE(s->m_HostAPICallTable.empty());

    // The image stores and reads back whole.
    cSerializer Out;
    // The stored image is read back with LoadFromMemory, and every instruction must match the
    // original.
    ASSERT_TRUE(s->Serialize(Out));
    std::vector<char> Bytes(Out.GetLength());
    ASSERT_TRUE(Out.GetRaw(Bytes.data(), static_cast<int>(Bytes.size())));
    cScript Back;
    ASSERT_TRUE(Back.LoadFromMemory(Bytes.data(), static_cast<Uint32>(Bytes.size())));
    ASSERT_EQ(Back.m_InstrStream.size(), s->m_InstrStream.size());
    for (size_t i = 0; i < Back.m_InstrStream.size(); ++i)
        ExpectInstr(Back, i, s->m_InstrStream[i].opcode,
                    std::vector<sOp>(s->m_InstrStream[i].oplist.begin(), s->m_InstrStream[i].oplist.end()));
}

TEST(AssemblerImage, SlotsOfGlobalsLocalsAndParams)
{
    // The brace of f comes after a blank line, Vars and Params are interleaved, g1 is declared
    // after f yet used in it, and g has a Var on the brace's line.
    auto s = Good("Var g0\n"
                  "Func f\n\n{\n"
                  "  Var l0\n  Param p0\n  Var l1\n  Param p1\n"
                  "  Mov l0, p0\n  Mov l1, p1\n  Mov g1, g0\n"
                  "}\n"
                  "Var g1\n"
                  "Func g { Var ignored\n  Var l0\n  Mov l0, 1\n}\n");
    ASSERT_TRUE(s);
    // Two globals, g0 and g1.
    EXPECT_EQ(s->m_ScriptHeader.GlobalDataSize, 2);
    EXPECT_FALSE(s->m_ScriptHeader.IsMainFuncPresent);
    // Function lookup ignores case: "F" here and "g" below both resolve.
    const sFuncNode* f = s->GetFuncByName("F");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->paramcount, 2);
    EXPECT_EQ(f->localdatasize, 2u);
    // Two parameters plus two locals plus one gives 5.
    EXPECT_EQ(f->stackframesize, 5u);
    // Locals -2, -3; parameters -(2+3), -(2+4).
    ExpectInstr(*s, 0, INSTR_MOV, {Var(-2), Var(-5)});
    ExpectInstr(*s, 1, INSTR_MOV, {Var(-3), Var(-6)});
    ExpectInstr(*s, 2, INSTR_MOV, {Var(1), Var(0)}); // a global declared further down is known
    ExpectInstr(*s, 3, INSTR_RET, {});
    const sFuncNode* g = s->GetFuncByName("g");
    ASSERT_TRUE(g);
    // f's three Movs and its closing Ret take 0 to 3, so g starts at 4.
    EXPECT_EQ(g->entrypoint, 4u);
    EXPECT_EQ(g->localdatasize, 1u);
    ExpectInstr(*s, 4, INSTR_MOV, {Var(-2), sOp(1)});
    // A symbol lookup needs the function index, and L0 is recorded under g's index.
    ASSERT_NE(Symbol(*s, "L0", g->index), nullptr);
    EXPECT_EQ(Symbol(*s, "L0", g->index)->funcindex, g->index);
    EXPECT_EQ(Symbol(*s, "IGNORED", g->index), nullptr); // text after an opening brace is ignored
}

TEST(AssemblerImage, LocalsAndParamsHideGlobals)
{
    auto s = Good("Var x\nVar y\n"
                  "Func f {\nVar x\nMov x, y\n}\n"
                  "Func g {\nParam y\nMov x, y\n}\n"
                  "Func h {\nMov x, y\n}\n");
    ASSERT_TRUE(s);
    // Each function ends in an added Ret, so the Movs sit at 0, 2 and 4. In f the local x (-2)
    // hides the global while y stays global 1. In g the parameter y takes -3 since g has no
    // locals. h uses both globals.
    ExpectInstr(*s, 0, INSTR_MOV, {Var(-2), Var(1)});
    ExpectInstr(*s, 2, INSTR_MOV, {Var(0), Var(-3)});
    ExpectInstr(*s, 4, INSTR_MOV, {Var(0), Var(1)});
}

TEST(AssemblerImage, FunctionNamesSpelledLikeMnemonics)
{
    // Function names may be spelled like mnemonics (add, Exit), although "Var add" is refused in
    // the error table. Host call names may be mnemonics or directives.
    auto s = Good("Func add\n{\nParam a\nMov _RetVal, a\n}\n"
                  "Func Exit {\nRet\n}\n"
                  "Func _Main\n{\nPush 1\nCall add\nCall EXIT\nCallHost print\nCallHost Param\n}\n");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->m_FuncTable.size(), 3u);
    // add and Exit take 0 to 3, so _Main's Push is at 4 and its calls start at 5.
    EXPECT_EQ(s->m_FuncTable[0].name, "ADD");
    EXPECT_EQ(s->m_FuncTable[1].name, "EXIT");
    ExpectInstr(*s, 5, INSTR_CALL, {Typed(OP_TYPE_FUNC_INDEX, 0)});
    ExpectInstr(*s, 6, INSTR_CALL, {Typed(OP_TYPE_FUNC_INDEX, 1)});
    ExpectInstr(*s, 7, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    ExpectInstr(*s, 8, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 1)});
    // Host names are stored in upper case in the order of their first use.
    EXPECT_EQ(s->m_HostAPICallTable, (std::vector<std::string>{"PRINT", "PARAM"}));
}

TEST(AssemblerImage, ArrayElementsAndNestedChains)
{
    auto s = Good("Var a\nVar i\nVar b\n"
                  "Func _Main {\n"
                  "Mov a[1][i], b[a [2]]\n"
                  "Mov _RetVal[0], a[-1]\n"
                  "}\n");
    ASSERT_TRUE(s);
    // Expected layout: a[1][i] is a chain whose head holds a's slot and the literal index 1,
    // followed by a node of type TYPE_STACK_INDEX carrying i's slot. b[a [2]] has b's slot at its
    // head and a nested element for a[2]; a blank before '[' is allowed.
    const sInstr& In = InstrAt(*s, 0);
    ASSERT_EQ(In.oplist.size(), 2u);

    const sOp& Dst = In.oplist[0];
    ASSERT_EQ(Dst.type, OP_TYPE_ELEMENT);
    const sElement* e = Dst.pElementLiteral;
    EXPECT_EQ(e->StackIndex, 0);
    EXPECT_EQ(e->ElementType, sElement::TYPE_NONE);
    EXPECT_EQ(e->Index, 1);
    ASSERT_NE(e->pNext, nullptr);
    EXPECT_EQ(e->pNext->StackIndex, 0);
    EXPECT_EQ(e->pNext->ElementType, sElement::TYPE_STACK_INDEX);
    EXPECT_EQ(e->pNext->Index, 1);
    EXPECT_EQ(e->pNext->pNext, nullptr);

    const sOp& Src = In.oplist[1];
    ASSERT_EQ(Src.type, OP_TYPE_ELEMENT);
    e = Src.pElementLiteral;
    EXPECT_EQ(e->StackIndex, 2);
    ASSERT_EQ(e->ElementType, sElement::TYPE_NESTED_ELEMENT);
    EXPECT_EQ(e->pNext, nullptr);
    const sElement* n = e->pNested;
    EXPECT_EQ(n->StackIndex, 0);
    EXPECT_EQ(n->ElementType, sElement::TYPE_NONE);
    EXPECT_EQ(n->Index, 2);

    // _RetVal[0] becomes a register element, and a[-1] keeps its negative literal index.
    const sInstr& In2 = InstrAt(*s, 1);
    ASSERT_EQ(In2.oplist.size(), 2u);
    ASSERT_EQ(In2.oplist[0].type, OP_TYPE_REG_ELEMENT);
    EXPECT_EQ(In2.oplist[0].pElementLiteral->Index, 0);
    ASSERT_EQ(In2.oplist[1].type, OP_TYPE_ELEMENT);
    EXPECT_EQ(In2.oplist[1].pElementLiteral->Index, -1);
}

// Plain operands lie in the instruction's record, the rest in the image's
// pool, whichever path read the line (the fast one gives up at an element
// after it has read an operand); a row wider than any instruction, added
// by hand, keeps all its operands in the pool.
TEST(AssemblerImage, PlainOperandsPackedOthersPooled)
{
    cAssembler Asm;
    // Adds a row "Quad" with opcode INSTR_PRINT and four operands; a negative result would mean
    // the table refused it.
    const long Row = Asm.AddInstrLookup("Quad", INSTR_PRINT, 4);
    ASSERT_GE(Row, 0);
    for (long i = 0; i < 4; ++i)
        Asm.SetOpType(Row, i, OPND_ALLOW_INT | OPND_ALLOW_STRING | OPND_ALLOW_VARIABLE);
    ClearLog();
    std::unique_ptr<cScript> s(Asm.Assemble(std::string_view("Var g\n"
                                                             "Func _Main {\n"
                                                             "Mov g, -3\n"
                                                             "Mov g, g[1]\n"
                                                             "Concat g, \"x\"\n"
                                                             "Quad 1, g, \"y\", 2\n"
                                                             "}\n")));
    ASSERT_TRUE(s) << LogText();
    ASSERT_EQ(s->m_InstrStream.size(), 5u);
    const sInstr* In = s->m_InstrStream.data();
    // "Mov g, -3" has only plain operands, so both lie in the record.
    EXPECT_TRUE(In[0].oplist.IsPacked());
    EXPECT_EQ(In[0].oplist.Get(0).type, OP_TYPE_ABS_STACK_INDEX);
    EXPECT_EQ(In[0].oplist.Get(1), sOp(-3));
    // The next three are pooled: the Mov because of the element g[1], the Concat because of its
    // string, and Quad because of its width.
    for (int i : {1, 2, 3})
        EXPECT_TRUE(In[i].oplist.IsLent()) << i;
    EXPECT_EQ(In[1].oplist.Get(0).type, OP_TYPE_ABS_STACK_INDEX);
    EXPECT_EQ(In[1].oplist.Get(1).type, OP_TYPE_ELEMENT);
    EXPECT_EQ(In[2].oplist.Get(1), sOp("x"));
    ASSERT_EQ(In[3].oplist.size(), 4u);
    EXPECT_EQ(In[3].oplist.Get(0), sOp(1));
    EXPECT_EQ(In[3].oplist.Get(1).type, OP_TYPE_ABS_STACK_INDEX);
    EXPECT_EQ(In[3].oplist.Get(2), sOp("y"));
    EXPECT_EQ(In[3].oplist.Get(3), sOp(2));
    // The "Exit 0" added at _Main's closing brace is packed too.
    EXPECT_EQ(In[4].opcode, INSTR_EXIT);
    EXPECT_TRUE(In[4].oplist.IsPacked());
    EXPECT_EQ(In[4].oplist.Get(0), sOp(0));
}

// Lines that pass 2 cannot place from where the line before ends (a
// comment after the text, 255 leading blanks or more, the last line
// without a line feed) are found in the text again: the image is the one
// of the same lines written plainly.
TEST(AssemblerImage, LinesWithCommentsAndLongIndentsAssembleAsPlainOnes)
{
    // 300 blanks is past the 255 the comment above names.
    const std::string Blanks(300, ' ');
    auto Odd = Good("Var g ; a global\n"
                    "Func _Main\n"
                    "{\n"
                    "\tMov g, 1 ; one\n" +
                    Blanks + "Mov g, 2\n" +
                    "L0: ; a label\n"
                    "\tConcat g, \"a ; b\" ; quoted\n"
                    "\t; a line of comment\n" +
                    Blanks + "\tJmp L0\n"
                    "}");
    // The same lines written plainly: no comments, tab indents, a comment-only line left empty and
    // a final line feed.
    auto Plain = Good("Var g\n"
                      "Func _Main\n"
                      "{\n"
                      "\tMov g, 1\n"
                      "\tMov g, 2\n"
                      "L0:\n"
                      "\tConcat g, \"a ; b\"\n"
                      "\n"
                      "\tJmp L0\n"
                      "}\n");
    ASSERT_TRUE(Odd && Plain);
    // Equal bytes mean the same slots, targets, operands and line layout.
    EXPECT_EQ(ImageBytes(*Odd), ImageBytes(*Plain));
    ASSERT_EQ(Odd->m_LabelTable.size(), 1u);
    // L0 targets instruction 2, the Concat after the two Movs.
    EXPECT_EQ(Odd->m_LabelTable[0].targetindex, 2);
    // The Mov after the long indent keeps its operand 2.
    EXPECT_EQ(Odd->m_InstrStream[1].oplist.Get(1), sOp(2));
}

TEST(AssemblerImage, IndexChainDepthIsBounded)
{
    // Every path of a chain may hold MAX_ELEMENT_DEPTH nodes: the deepest
    // chain assembles and survives a store and reload; one more is refused.
    auto Dims = [](int n) {
        std::string t = "Var a\nFunc f {\nMov a";
        for (int i = 0; i < n; ++i)
            t += "[0]";
        return t + ", 1\n}\n";
    };
    // Nested(n) nests n levels; for n = 3 it writes a[a[a[0]]].
    auto Nested = [](int n) {
        std::string t = "Var a\nFunc f {\nMov a";
        for (int i = 0; i < n - 1; ++i)
            t += "[a";
        t += "[0";
        for (int i = 0; i < n; ++i)
            t += "]";
        return t + ", 1\n}\n";
    };
    // The deepest allowed form of each kind must assemble and also store and load back.
    for (const std::string& Text : {Dims(MAX_ELEMENT_DEPTH), Nested(MAX_ELEMENT_DEPTH)})
    {
        auto s = Good(Text);
        ASSERT_TRUE(s);
        cSerializer Out;
        ASSERT_TRUE(s->Serialize(Out));
        std::vector<char> Bytes(Out.GetLength());
        ASSERT_TRUE(Out.GetRaw(Bytes.data(), static_cast<int>(Bytes.size())));
        cScript Back;
        EXPECT_TRUE(Back.LoadFromMemory(Bytes.data(), static_cast<Uint32>(Bytes.size())));
    }
    // One level more, and a far deeper nesting, must fail on both paths; only the error line is
    // checked in the log.
    for (const std::string& Text : {Dims(MAX_ELEMENT_DEPTH + 1), Nested(MAX_ELEMENT_DEPTH + 1), Nested(100000)})
    {
        sAssembled r = AssembleText(Text);
        EXPECT_FALSE(r.Script);
        EXPECT_NE(r.Log.find("Error: Array indices nested too deeply\n"), std::string::npos);
    }
}

TEST(AssemblerImage, LabelsAreLocalAndTargetTheNextInstruction)
{
    auto s = Good("Func f {\n"
                  "Top:\n"
                  "Jmp Top\n"
                  "Skip: Jmp Top\n" // the instruction after a label's colon is dropped
                  "JE 1, 1.0, End\n"
                  "End:\n"
                  "}\n"
                  "Func g {\nTop:\nJmp Top\n}\n");
    ASSERT_TRUE(s);
    // Five instructions: in f, Jmp 0, JE 1 and the closing Ret 2; in g, Jmp 3 and Ret 4.
    ASSERT_EQ(s->m_InstrStream.size(), 5u);
    ExpectInstr(*s, 0, INSTR_JMP, {Typed(OP_TYPE_INSTR_INDEX, 0)});
    // 1 and 1.0 stay an integer and a float, and End targets 2.
    ExpectInstr(*s, 1, INSTR_JE, {sOp(1), sOp(1.0f), Typed(OP_TYPE_INSTR_INDEX, 2)});
    ExpectInstr(*s, 2, INSTR_RET, {}); // End: stands before the closing Ret
    // g's Top is its own label and targets 3, not f's 0.
    ExpectInstr(*s, 3, INSTR_JMP, {Typed(OP_TYPE_INSTR_INDEX, 3)});
    // Skip is still recorded and targets 1, the JE, because its own Jmp was dropped.
    const sLabelNode* Skip = s->GetLabelByIdent("SKIP", 0);
    ASSERT_TRUE(Skip);
    EXPECT_EQ(Skip->targetindex, 1);
}

TEST(AssemblerImage, HostCallsAreNamedOnce)
{
    // Names differing only in case map to one entry, and each new name takes the next index.
    auto s = Good("Func f {\nCallHost foo\nCallHost FOO\nCallHost Bar\nCallHost GetTime\n}\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_HostAPICallTable, (std::vector<std::string>{"FOO", "BAR", "GETTIME"}));
    ExpectInstr(*s, 0, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    ExpectInstr(*s, 1, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    ExpectInstr(*s, 2, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 1)});
    ExpectInstr(*s, 3, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 2)});
}

TEST(AssemblerImage, StackSizeAndMainFunction)
{
    // Each case gives a text and the header values it must produce.
    struct
    {
        const char* Text;
        Sint32 StackSize;
        bool HasMain;
        Sint32 MainIndex;
    } Cases[] = {
        {"SetStackSize 100\nFunc f {\n}\n", 100, false, 0},
        {"setstacksize -4\n", -4, false, 0},
        {"SetStackSize 1048576\n", MAX_STACK_SLOTS, false, 0},
        {"Func f {\n}\nFUNC _main {\n}\n", 0, true, 1},
        {"Func _Main {\n}\nSetStackSize 2\n", 2, true, 0},
    };
    // A negative size is kept as written, the largest accepted size equals MAX_STACK_SLOTS,
    // SetStackSize may follow a function, and "_main" in any case marks the main function.
    for (auto& c : Cases)
    {
        auto s = Good(c.Text);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->m_ScriptHeader.StackSize, c.StackSize) << c.Text;
        EXPECT_EQ(s->m_ScriptHeader.IsMainFuncPresent, c.HasMain) << c.Text;
        EXPECT_EQ(s->m_ScriptHeader.MainFuncIndex, c.MainIndex) << c.Text;
        // With empty bodies, each function's entry holds its closing instruction: "Exit 0" for the
        // main function and Ret for the others.
        for (const sFuncNode& f : s->m_FuncTable)
        {
            bool IsMain = c.HasMain && f.index == c.MainIndex;
            ExpectInstr(*s, f.entrypoint, IsMain ? INSTR_EXIT : INSTR_RET,
                        IsMain ? std::vector<sOp>{sOp(0)} : std::vector<sOp>{});
        }
    }
}

TEST(AssemblerImage, GlobalArrayDeclarationWarnsAndTakesOneSlot)
{
    // A global array declaration logs the warning yet assembles, and every array declaration,
    // global or local, takes one slot.
    sAssembled r = AssembleText("Var a[10]\nVar b\nFunc f {\nVar c[3]\nMov b, a\n}\n");
    ASSERT_TRUE(r.Script);
    EXPECT_EQ(r.Log, "Warning: Global variables can not be automatically set to\n"
                     "         arrays. You must explicity use the instruction \"SAS\"\n");
    EXPECT_EQ(r.Script->m_ScriptHeader.GlobalDataSize, 2);
    EXPECT_EQ(r.Script->GetFuncByName("F")->localdatasize, 1u);
    // b is global slot 1 and a slot 0.
    ExpectInstr(*r.Script, 0, INSTR_MOV, {Var(1), Var(0)});
}

TEST(AssemblerImage, LiteralOperands)
{
    // Each operand is pushed inside f and followed by a comment, so comment stripping is checked
    // with every literal too.
    struct
    {
        const char* Operand;
        sOp Value;
    } Cases[] = {
        {"1.5", sOp(1.5f)},
        {"-0.25", sOp(-0.25f)},
        {"-7", sOp(-7)},
        {"4294967297", sOp(INT32_MAX)}, // beyond 32 bits saturates, as in the compiler
        {"-99999999999999999999", sOp(INT32_MIN)},
        {"\"a\\tb\"", sOp("a\tb")},
        {"\"\\\"word\\\"\"", sOp("\"word\"")},
        {"\"\"", sOp("")},
        {"\"\\\"\"", sOp("\"")},
        {"\"x\\\\\"", sOp("x\\")},
        {"\"one\\ntwo\\a\\b\\f\\v\\q\"", sOp("one\ntwo\a\b\f\vq")},
        {"\"x;y, [z]: {}\"", sOp("x;y, [z]: {}")},
        {"\"Mixed Case\tTab\"", sOp("Mixed Case\tTab")},
        {"_retval", Typed(OP_TYPE_REG, 0)},
    };
    for (auto& c : Cases)
    {
        // Integers beyond 32 bits clamp to INT32_MAX or INT32_MIN. Known escapes become their
        // control characters, an unknown one such as \q keeps its letter, strings keep case and
        // delimiters, and _retval in any case is register 0.
        auto s = Good(std::string("Func f {\nPush ") + c.Operand + " ; comment\n}\n");
        ASSERT_TRUE(s) << c.Operand;
        ExpectInstr(*s, 0, INSTR_PUSH, {c.Value});
    }
}

TEST(AssemblerImage, PlainOperandsAtTheirEdges)
{
    // Plain lines are read in one walk, anything else token by token: the
    // same operands either way, at the edges of what one walk takes.
    const std::string N64 = "n" + std::string(63, 'a');
    const std::string N65 = "n" + std::string(64, 'a');
    // Globals: x is 0, N64 is 1 and N65 is 2. l is local -2, and L labels the tested line, which
    // is always instruction 0.
    struct
    {
        std::string Line;
        std::vector<sOp> Ops;
    } Cases[] = {
        {"Push -", {sOp(0)}},
        {"Push -0", {sOp(0)}},
        {"Push 007", {sOp(7)}},
        {"Push -2147483649", {sOp(INT32_MIN)}},
        {"Push " + N64, {Var(1)}},
        {"Push " + N65, {Var(2)}},
        {"Push x  \t", {Var(0)}},
        {"Push x\r", {Var(0)}},
        {"Mov x,-5", {Var(0), sOp(-5)}},
        {"Mov l , x", {Var(-2), Var(0)}},
        {"Mov _RetVal,1.5", {Typed(OP_TYPE_REG, 0), sOp(1.5f)}},
        {"JE x, \"a\", L", {Var(0), sOp("a"), Typed(OP_TYPE_INSTR_INDEX, 0)}},
        {"Call Ret", {Typed(OP_TYPE_FUNC_INDEX, 1)}},
        {"CallHost Var", {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)}},
    };
    for (auto& c : Cases)
    {
        // Func Ret is the second function, so "Call Ret" gives function index 1.
        auto s = Good("Var x\nVar " + N64 + "\nVar " + N65 + "\nFunc f {\nVar l\nL:\n" + c.Line +
                      "\n}\nFunc Ret {\n}\n");
        ASSERT_TRUE(s) << c.Line;
        // The expected opcode is read from the image itself, so only the operands are compared.
        ExpectInstr(*s, 0, InstrAt(*s, 0).opcode, c.Ops);
    }
    // A blank before _RetVal's '[' still gives a register element, and "CallHost Var" and
    // "CallHost var" share the entry VAR.
    auto s = Good("Func f {\nMov _RetVal [1], 2\nCallHost Var\nCallHost var\n}\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(InstrAt(*s, 0).oplist[0].type, OP_TYPE_REG_ELEMENT);
    ExpectInstr(*s, 1, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    ExpectInstr(*s, 2, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    EXPECT_EQ(s->m_HostAPICallTable, std::vector<std::string>{"VAR"});
}

TEST(AssemblerSource, LineCountEndsTheText)
{
    // Only the first Count lines are read, also by the loop that counts
    // runs of instruction lines.
    const std::string Text = "Func f {\nPush 1\nPush 2\nPush 3\n}\n";
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    // The whole text gives four instructions: three Pushes and the closing Ret.
    ASSERT_TRUE(Asm.LoadSourceString(Text.c_str(), Lines, Count));
    std::unique_ptr<cScript> Whole(Asm.Assemble(Lines, Count));
    ASSERT_TRUE(Whole);
    EXPECT_EQ(Whole->m_InstrStream.size(), 4u);
    ClearLog();
    std::unique_ptr<cScript> Cut(Asm.Assemble(Lines, 3));
    EXPECT_FALSE(Cut);
    EXPECT_EQ(LogText(), Report("'}' expected", 2, "Push 2", 6));
}

TEST(AssemblerImage, CommentsAndSemicolonsInStrings)
{
    // A comment may follow an opening brace or an operand with no blank before it, and ';' inside
    // quotes, escaped quotes included, stays in the string.
    auto s = Good("Var a ; a global\n"
                  "Func f { ; opens\n"
                  "Print \"x;y\" ; shown: x;y\n"
                  "\tMov a, \"a\\\";b\" ;c\n"
                  "Mov a, 1;no space\n"
                  "Print \";\"\n"
                  "}\n");
    ASSERT_TRUE(s);
    ExpectInstr(*s, 0, INSTR_PRINT, {sOp("x;y")});
    ExpectInstr(*s, 1, INSTR_MOV, {Var(0), sOp("a\";b")});
    ExpectInstr(*s, 2, INSTR_MOV, {Var(0), sOp(1)});
    ExpectInstr(*s, 3, INSTR_PRINT, {sOp(";")});
}

TEST(AssemblerImage, NamesFoundByHashStayApart)
{
    // Names alike in their first eight characters, names of every length
    // around that, the same names as globals, locals and labels of two
    // functions, and enough of them that every index grows several times.
    const int Count = 600;
    // Every name shares the eight-character prefix "longname".
    auto Name = [](int i) { return "longname" + std::to_string(i); };
    std::string Text;
    for (int i = 0; i < Count; ++i)
        Text += "Var " + Name(i) + "\n";
    // l, lo, longnam and longname take global slots 600 to 603, with lengths around eight.
    Text += "Var l\nVar lo\nVar longnam\nVar longname\n";
    for (const char* f : {"f", "g"})
    {
        // In each function, longname7 is a local and longname8 a parameter, and each of the 600
        // labels marks the Mov after it.
        Text += std::string("Func ") + f + " {\nVar longname7\nParam longname8\n";
        for (int i = 0; i < Count; ++i)
            Text += Name(i) + ":\nMov " + Name(i) + ", " + std::to_string(i) + "\n";
        Text += "Mov l, lo\nMov longnam, longname\n";
        for (int i = 0; i < Count; i += 97)
            Text += "Jmp " + Name(i) + "\n";
        Text += "CallHost " + Name(3) + "\nCallHost " + Name(30) + "\nCallHost " + Name(3) + "\n}\n";
    }
    auto s = Good(Text);
    ASSERT_TRUE(s);
    // Per function: 600 Movs, 2 Movs, 7 Jmps (i = 0, 97, ..., 582, and (600 + 96) / 97 = 7), 3
    // CallHosts and the closing Ret, giving 613.
    const size_t PerFunc = Count + 2 + (Count + 96) / 97 + 3 + 1;
    ASSERT_EQ(s->m_InstrStream.size(), 2 * PerFunc);
    for (size_t f = 0; f < 2; ++f)
    {
        const size_t Base = f * PerFunc;
        for (int i = 0; i < Count; ++i)
        {
            // longname7 is the local, longname8 the parameter; the rest globals.
            const sOp Dst = i == 7 ? Var(-2) : i == 8 ? Var(-4) : Var(i);
            ExpectInstr(*s, Base + i, INSTR_MOV, {Dst, sOp(i)});
        }
        ExpectInstr(*s, Base + Count, INSTR_MOV, {Var(Count), Var(Count + 1)});
        ExpectInstr(*s, Base + Count + 1, INSTR_MOV, {Var(Count + 2), Var(Count + 3)});
        // Label Name(i) targets Base + i, the Mov placed right after it.
        for (int i = 0, k = 0; i < Count; i += 97, ++k)
            ExpectInstr(*s, Base + Count + 2 + k, INSTR_JMP, {Typed(OP_TYPE_INSTR_INDEX, static_cast<Sint32>(Base + i))});
        const size_t Host = Base + Count + 2 + (Count + 96) / 97;
        ExpectInstr(*s, Host, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
        ExpectInstr(*s, Host + 1, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 1)});
        ExpectInstr(*s, Host + 2, INSTR_CALLHOST, {Typed(OP_TYPE_HOST_API_CALL_INDEX, 0)});
    }
    // Both functions share the host entries, and the repeated name reuses index 0.
    EXPECT_EQ(s->m_HostAPICallTable, (std::vector<std::string>{"LONGNAME3", "LONGNAME30"}));
    // The image's own look-ups agree with the assembler's.
    EXPECT_EQ(s->GetSymbolByIdent("LONGNAME7", 1)->stackindex, -2);
    EXPECT_EQ(s->GetSymbolByIdent("LONGNAME70", 1)->stackindex, 70);
    EXPECT_EQ(s->GetLabelByIdent("LONGNAME599", 1)->targetindex, static_cast<Sint32>(PerFunc + 599));
    EXPECT_EQ(s->GetFuncByName("g")->index, 1);
}

TEST(AssemblerImage, CaseDoesNotMatterOutsideStrings)
{
    // Directives, mnemonics and names match in any case, while the string keeps "AbC".
    auto s = Good("var Speed\nFUNC F\n{\nmov SPEED, 1\nMOV speed, 1\nMoV sPeEd, \"AbC\"\n}\n");
    ASSERT_TRUE(s);
    ExpectInstr(*s, 0, INSTR_MOV, {Var(0), sOp(1)});
    ExpectInstr(*s, 1, INSTR_MOV, {Var(0), sOp(1)});
    ExpectInstr(*s, 2, INSTR_MOV, {Var(0), sOp("AbC")});
}

TEST(AssemblerImage, LongLinesAndLexemes)
{
    const std::string LongText(70000, 'x');
    const std::string LongName = "v" + std::string(300, 'n');
    // A 70000-character string, a 301-character name and 5000 leading blanks on one line.
    std::string Text = "Var " + LongName + "\nFunc f {\n" + std::string(5000, ' ') + "Mov " + LongName +
                       ", \"" + LongText + "\"\n}\n";
    auto s = Good(Text);
    ASSERT_TRUE(s);
    ExpectInstr(*s, 0, INSTR_MOV, {Var(0), sOp(LongText)});
    ASSERT_FALSE(s->m_SymbolTable.empty());
    // The symbol keeps the full length of the long name.
    EXPECT_EQ(s->m_SymbolTable[0].ident.size(), LongName.size());
}
