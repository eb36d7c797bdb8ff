// The image built straight from the intermediate code against the one the
// assembler builds from the emitted text: the same bytes, tables and
// reports, for every script the project has, mutated ones, and the cases
// the direct route leaves to the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"
#include "compiler_test_util.h"
#include "support/ReadFile.h"
#include "support/ScratchDir.h"
#include "zoltc/ScriptList.h"

using namespace ZOLTC;

namespace
{

// What a route gave: the image (or null) and everything it logged.
struct sRoute
{
    std::unique_ptr<ZOLT::cScript> pImage;
    std::string Log;
};

sRoute TextRoute(cICode& Code)
{
    LogCapture();
    TakeLog();
    sRoute Route;
    const std::string Text = Code.CodeEmission();
    ZOLT::cAssembler Assembler;
    Route.pImage.reset(Assembler.Assemble(std::string_view(Text)));
    Route.Log = TakeLog();
    return Route;
}

// Null (and the log empty) when the direct route leaves the code to the text.
sRoute DirectRoute(cICode& Code, bool AssemblerTables = true)
{
    LogCapture();
    TakeLog();
    sRoute Route;
    Route.pImage.reset(Code.ImageEmission(AssemblerTables));
    Route.Log = TakeLog();
    return Route;
}

// Everything an image holds: its file bytes, then the assembler's tables
// the file leaves out.
std::string Dump(const ZOLT::cScript& Image)
{
    cSerializer Bytes;
    std::ostringstream Out;
    Out << "encoded " << Image.Serialize(Bytes) << ": " << std::string(Bytes.Peek(), Bytes.GetLength()) << "\n";
    for (const ZOLT::sSymbolNode& S : Image.m_SymbolTable)
        Out << "sym " << S.index << ' ' << S.ident << ' ' << S.size << ' ' << S.stackindex << ' ' << S.funcindex
            << "\n";
    for (const ZOLT::sLabelNode& L : Image.m_LabelTable)
        Out << "label " << L.index << ' ' << L.ident << ' ' << L.targetindex << ' ' << L.funcindex << "\n";
    for (const std::string& Text : Image.m_StringTable)
        Out << "string " << Text << "\n";
    Out << "name " << Image.m_Name << "\n";
    return Out.str();
}

std::unique_ptr<cICode> Compile(const std::string& Source, const std::string& Dir)
{
    LogCapture();
    TakeLog();
    cCompiler Compiler;
    Compiler.SetWorkDir(Dir);
    std::unique_ptr<cICode> Code(Compiler.CompileText(Source.data(), Source.size()));
    TakeLog();
    return Code;
}

// Checks the direct route against the text route for one source; false
// when it does not compile. Direct tells whether the direct route took it.
bool CheckSource(const std::string& Source, const std::string& Dir, const std::string& What, bool& Direct)
{
    std::unique_ptr<cICode> Code = Compile(Source, Dir);
    if (!Code)
        return false;
    std::unique_ptr<cICode> Again = Compile(Source, Dir);
    sRoute DirectImage = DirectRoute(*Code);
    EXPECT_EQ(DirectImage.Log, "") << What;
    Direct = DirectImage.pImage != nullptr;
    // The direct route leaves the code as it was: its text is unchanged.
    const std::string After = Code->CodeEmission();
    EXPECT_EQ(After, Again->CodeEmission()) << What;
    if (!Direct)
        return true;
    std::unique_ptr<cICode> Third = Compile(Source, Dir);
    sRoute Text = TextRoute(*Third);
    EXPECT_EQ(Text.Log, "") << What;
    EXPECT_TRUE(Text.pImage) << What;
    if (Text.pImage)
    {
        EXPECT_EQ(Dump(*DirectImage.pImage), Dump(*Text.pImage)) << What;
    }
    return true;
}

// Every script of the game and of the tests, with the directory its
// includes are found in.
std::vector<std::pair<std::string, std::string>> AllScripts()
{
    std::vector<std::pair<std::string, std::string>> Files;
    for (const std::string& Dir : {std::string(TV_SOURCE_DIR) + "/data/scripts/", std::string(TV_TEST_DATA_DIR) + "/zolt/",
                                  std::string(TV_TEST_DATA_DIR) + "/zoltc/"})
        for (const auto& Entry : std::filesystem::directory_iterator(Dir))
            if (Entry.path().extension() == ".zss")
                Files.emplace_back(Dir, Entry.path().filename().string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line + "\n");
    return Lines;
}

// Whether the source holds an asm block: the word asm, then a brace.
bool HasAsmBlock(const std::string& Source)
{
    auto IsIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t At = Source.find("asm"); At != std::string::npos; At = Source.find("asm", At + 1))
    {
        size_t Next = At + 3;
        while (Next < Source.size() && std::isspace(static_cast<unsigned char>(Source[Next])))
            ++Next;
        if ((At == 0 || !IsIdent(Source[At - 1])) && Next < Source.size() && Source[Next] == '{')
            return true;
    }
    return false;
}

// A script that compiles and takes the direct route (no asm block), with
// its compiled code.
struct sDirectScript
{
    std::string Dir, Name, Source;
    std::unique_ptr<cICode> Code;
};
std::vector<sDirectScript> DirectScripts()
{
    std::vector<sDirectScript> Scripts;
    for (const auto& [Dir, Name] : AllScripts())
    {
        std::string Source = ReadFile(Dir + Name);
        std::unique_ptr<cICode> Code = Compile(Source, Dir);
        if (Code && !HasAsmBlock(Source))
            Scripts.push_back({Dir, Name, std::move(Source), std::move(Code)});
    }
    return Scripts;
}

ZOLT::sOp Var(int Index) { return MakeOp(ZOLT::OP_TYPE_VAR, Index); }
ZOLT::sOp Int(int n) { return MakeOp(ZOLT::OP_TYPE_INT, n); }

void Instr(cICode& Code, int Scope, ZOLT::INSTRUCTIONS Opcode, std::initializer_list<ZOLT::sOp> Ops)
{
    const int Pos = Code.AddICodeInstr(Scope, Opcode, true);
    for (const ZOLT::sOp& Op : Ops)
        Code.AddICodeOp(Scope, Pos, Op);
}

} // namespace

// Every bundled and test script: the direct image is the assembled one,
// and every one without an asm block takes the direct route.
TEST(ZoltImage, EveryScriptGivesTheAssembledImage)
{
    int Compiled = 0;
    for (const auto& [Dir, Name] : AllScripts())
    {
        const std::string Source = ReadFile(Dir + Name);
        bool Direct = false;
        if (!CheckSource(Source, Dir, Name, Direct))
            continue;
        ++Compiled;
        EXPECT_EQ(Direct, !HasAsmBlock(Source)) << Name;
    }
    EXPECT_GE(Compiled, 20);
}

// The image a script load takes leaves out the assembler's symbol and
// label tables; everything else is the assembled image's.
TEST(ZoltImage, WithoutAssemblerTablesTheRestIsTheSame)
{
    int Checked = 0;
    for (const auto& [Dir, Name, Source, Code] : DirectScripts())
    {
        std::unique_ptr<cICode> Again = Compile(Source, Dir);
        ASSERT_TRUE(Again) << Name;
        const sRoute Lean = DirectRoute(*Code, false);
        const sRoute Text = TextRoute(*Again);
        ASSERT_TRUE(Lean.pImage && Text.pImage) << Name;
        EXPECT_EQ(Lean.Log, "") << Name;
        EXPECT_TRUE(Lean.pImage->m_SymbolTable.empty() && Lean.pImage->m_LabelTable.empty()) << Name;
        Text.pImage->m_SymbolTable.clear();
        Text.pImage->m_LabelTable.clear();
        EXPECT_EQ(Dump(*Lean.pImage), Dump(*Text.pImage)) << Name;
        ++Checked;
    }
    EXPECT_GE(Checked, 20);
}

// Scripts with one line deleted or doubled: odd programs the compiler
// still takes (or refuses) give the same image either way.
TEST(ZoltImage, MutatedScriptsGiveTheAssembledImage)
{
    // Mutations per script, spread over its lines.
    const size_t MUTATIONS = 24;
    int Checked = 0;
    for (const auto& [Dir, Name] : AllScripts())
    {
        const std::vector<std::string> Lines = SplitLines(ReadFile(Dir + Name));
        const size_t Step = std::max<size_t>(1, Lines.size() / MUTATIONS);
        for (size_t At = 0; At < Lines.size(); At += Step)
            for (int Doubled = 0; Doubled < 2; ++Doubled)
            {
                std::string Source;
                for (size_t i = 0; i < Lines.size(); ++i)
                    if (i != At || Doubled)
                        Source += i == At ? Lines[i] + Lines[i] : Lines[i];
                bool Direct = false;
                Checked += CheckSource(Source, Dir, Name + (Doubled ? " doubled " : " without ") + std::to_string(At),
                                       Direct);
            }
    }
    EXPECT_GE(Checked, 200);
}

// Hand-made code at the edges of what the assembler takes: the direct
// route builds the same image, or leaves the code to the text route (which
// then succeeds or reports as it always did).
TEST(ZoltImage, EdgesAndFallbacks)
{
    struct sCase
    {
        const char* What;
        bool Direct;
        std::function<void(cICode&)> Make;
    };
    // The most locals a function may have.
    const int MAX_LOCALS = static_cast<int>(ZOLT::ZES_MAX_LOCALS);
    const sCase Cases[] = {
        {"a local hides a global named before it", true,
         [](cICode& Code) {
             const int g = Code.AddSymbol("x", 0, 0, SYMBOL_TYPE_VAR);
             const int f = Code.AddFunc("f", false);
             Instr(Code, f, ZOLT::INSTR_MOV, {Var(g), Int(1)});
             Code.AddSymbol("X", 0, f, SYMBOL_TYPE_VAR);
         }},
        {"escapes, quotes and line feeds in strings", true,
         [](cICode& Code) {
             const int f = Code.AddFunc("_main", false);
             for (const char* Text : {"a\\tb\\\"c;d\n", "", "\\\\", "x\\\ny"})
                 Instr(Code, f, ZOLT::INSTR_PRINT, {MakeOp(ZOLT::OP_TYPE_STRING_INDEX, Code.AddString(Text))});
         }},
        {"global arrays without _MAIN", true,
         [](cICode& Code) {
             Code.AddSymbol("a", 3, 0, SYMBOL_TYPE_VAR);
             Code.AddSymbol("b", 2, 0, SYMBOL_TYPE_VAR);
             const int f = Code.AddFunc("f", false);
             Code.AddSymbol("l", 4, f, SYMBOL_TYPE_VAR);
         }},
        {"255 parameters", true,
         [](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             for (int i = 0; i < ZOLT::MAX_FUNC_PARAMS; ++i)
                 Code.AddSymbol(("p" + std::to_string(i)).c_str(), 0, f, SYMBOL_TYPE_PARAM);
         }},
        {"one parameter too many", false,
         [](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             for (int i = 0; i <= ZOLT::MAX_FUNC_PARAMS; ++i)
                 Code.AddSymbol(("p" + std::to_string(i)).c_str(), 0, f, SYMBOL_TYPE_PARAM);
         }},
        {"as many locals as a function may have", true,
         [MAX_LOCALS](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             for (int i = 0; i < MAX_LOCALS; ++i)
                 Code.AddSymbol(("v" + std::to_string(i)).c_str(), 0, f, SYMBOL_TYPE_VAR);
         }},
        {"one local too many", false,
         [MAX_LOCALS](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             for (int i = 0; i <= MAX_LOCALS; ++i)
                 Code.AddSymbol(("v" + std::to_string(i)).c_str(), 0, f, SYMBOL_TYPE_VAR);
         }},
        {"an asm block", false,
         [](cICode& Code) { Code.AddICodeAsmCode(Code.AddFunc("_main", false), "Print 1"); }},
        {"a mnemonic the assembler does not know", false,
         [](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             Instr(Code, f, ZOLT::INSTR_RESTORE, {Var(Code.AddSymbol("a", 0, f, SYMBOL_TYPE_VAR))});
         }},
        {"a literal as destination", false,
         [](cICode& Code) { Instr(Code, Code.AddFunc("f", false), ZOLT::INSTR_MOV, {Int(1), Int(2)}); }},
        {"a parameter of _Main", false,
         [](cICode& Code) { Code.AddSymbol("p", 0, Code.AddFunc("_main", false), SYMBOL_TYPE_PARAM); }},
        {"a variable named like a mnemonic", false,
         [](cICode& Code) { Code.AddSymbol("Mov", 0, 0, SYMBOL_TYPE_VAR); }},
        {"a string holding a bare quote", false,
         [](cICode& Code) {
             Instr(Code, Code.AddFunc("f", false), ZOLT::INSTR_PRINT,
                   {MakeOp(ZOLT::OP_TYPE_STRING_INDEX, Code.AddString("say \"hi"))});
         }},
        {"names about a string's own buffer in size, name tables sized up and down, labels out of order", true,
         [](cICode& Code) {
             // Locals per function: each function's name table is emptied,
             // or sized afresh larger or smaller than the one before, many
             // times over.
             const int LOCALS[] = {9, 1, 0, 20, 2, 1};
             const size_t LENGTHS[] = {1, 14, 15, 16, 17, 63, 64, 65};
             const size_t KINDS = sizeof(LENGTHS) / sizeof(LENGTHS[0]);
             for (int f = 0; f < 30; ++f)
             {
                 const int Func = Code.AddFunc(
                     (std::string(LENGTHS[f % KINDS], 'n') + std::to_string(f)).c_str(), false);
                 Code.AddSymbol(std::string(LENGTHS[(f + 3) % KINDS], 'p').c_str(), 0, Func, SYMBOL_TYPE_PARAM);
                 int Last = -1;
                 // The first functions' names all fit the smallest table.
                 const int Locals = f < 12 ? 1 : LOCALS[f % 6];
                 for (int i = 0; i < Locals; ++i)
                     Last = Code.AddSymbol((std::string(LENGTHS[i % KINDS], 'v') + std::to_string(i)).c_str(), 0,
                                           Func, SYMBOL_TYPE_VAR);
                 // Label 3 in every function; the others placed from high to low.
                 for (int Label : {3, 200 - f, 40 + f})
                 {
                     Instr(Code, Func, ZOLT::INSTR_JMP, {MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label)});
                     Code.AddICodeJumpTarget(Func, Label);
                     if (Last >= 0)
                         Instr(Code, Func, ZOLT::INSTR_MOV, {Var(Last), Int(Label)});
                 }
             }
         }},
        {"a label placed twice", false,
         [](cICode& Code) {
             const int f = Code.AddFunc("f", false);
             Code.AddICodeJumpTarget(f, 3);
             Code.AddICodeJumpTarget(f, 3);
         }},
        {"a jump to another function's label", false,
         [](cICode& Code) {
             Code.AddICodeJumpTarget(Code.AddFunc("f", false), 0);
             Instr(Code, Code.AddFunc("g", false), ZOLT::INSTR_JMP, {MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, 0)});
         }},
    };
    for (const sCase& Case : Cases)
    {
        cICode Code, Again;
        Case.Make(Code);
        Case.Make(Again);
        const sRoute Direct = DirectRoute(Code);
        EXPECT_EQ(Direct.pImage != nullptr, Case.Direct) << Case.What;
        EXPECT_EQ(Direct.Log, "") << Case.What;
        const sRoute Text = TextRoute(Again);
        if (!Direct.pImage)
            continue;
        EXPECT_EQ(Text.Log, "") << Case.What;
        ASSERT_TRUE(Text.pImage) << Case.What;
        EXPECT_EQ(Dump(*Direct.pImage), Dump(*Text.pImage)) << Case.What;
    }
}

// A script the assembler refuses loads as before: the text route's report
// and the listing of the emitted text.
TEST(ZoltImage, LoadScriptReportsWhatTheTextRouteReports)
{
    cScratchDir Scratch;
    ASSERT_TRUE(Scratch.Ok());
    const std::string Source = "func _Main() { var a; asm { Bogus a } print 1; }\n";
    Scratch.Write("bad.zss", Source);
    std::unique_ptr<cICode> Code = Compile(Source, "./scripts/");
    ASSERT_TRUE(Code);
    const std::string Text = Code->CodeEmission();
    TakeLog();
    ZOLT::cAssembler Assembler;
    EXPECT_EQ(Assembler.Assemble(std::string_view(Text)), nullptr);
    std::string Expected = TakeLog() + "Could not assemble " + Scratch.Path() + "/bad.zss.\n";
    ZOLT::SourceLines Lines;
    long Count = 0;
    ASSERT_TRUE(Assembler.LoadSourceString(Text.c_str(), Lines, Count));
    for (const std::string& Line : Lines)
        Expected += Line;
    TakeLog();
    EXPECT_EQ(LoadScript("bad.zss", Scratch.Path() + "/"), nullptr);
    EXPECT_EQ(TakeLog(), Expected);
}

// The image a load makes, and the one the assembler makes from the text,
// keep an instruction's plain operands in its record and only texts and
// elements in the pool; preparing the code moves them all to the pool and
// changes nothing the image holds.
TEST(ZoltImage, PlainOperandsArePacked)
{
    int Checked = 0;
    for (const auto& [Dir, Name, Source, Code] : DirectScripts())
    {
        const sRoute Lean = DirectRoute(*Code, false);
        ASSERT_TRUE(Lean.pImage) << Name;
        const sRoute Text = TextRoute(*Code);
        ASSERT_TRUE(Text.pImage) << Name;
        for (ZOLT::cScript* pImage : {Lean.pImage.get(), Text.pImage.get()})
        {
            const char* Route = pImage == Lean.pImage.get() ? " (direct)" : " (text)";
            ZOLT::cScript& Image = *pImage;
            for (const ZOLT::sInstr& In : Image.m_InstrStream)
            {
                bool Plain = In.oplist.size() <= 3;
                for (size_t i = 0; i < In.oplist.size(); ++i)
                    Plain = Plain && ZOLT::cOpList::Packable(In.oplist.Get(i));
                EXPECT_EQ(In.oplist.IsPacked(), Plain && !In.oplist.empty()) << Name << Route;
                EXPECT_EQ(In.oplist.IsLent(), !Plain) << Name << Route;
            }
            const std::string Before = Dump(Image);
            Image.GetCode();
            for (const ZOLT::sInstr& In : Image.m_InstrStream)
                EXPECT_FALSE(In.oplist.IsPacked()) << Name << Route;
            EXPECT_EQ(Dump(Image), Before) << Name << Route;
        }
        ++Checked;
    }
    EXPECT_GE(Checked, 20);
}

// Jumps that wait for their label (met before it is placed) take its place
// once it is: several to one label, from operands in the record and in the
// pool (an instruction with a text), with the labels met in falling order
// and far apart in number; a label a jump waits for that its function never
// places leaves the code to the text route.
TEST(ZoltImage, JumpsWaitForTheirLabels)
{
    auto Make = [](cICode& Code, bool PlaceAll) {
        const int f = Code.AddFunc("f", false);
        const int x = Code.AddSymbol("x", 0, f, SYMBOL_TYPE_VAR);
        const int Labels[] = {900, 800, 100, 99, 7};
        for (int Label : Labels)
        {
            Instr(Code, f, ZOLT::INSTR_JMP, {MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label)});
            Instr(Code, f, ZOLT::INSTR_JE,
                  {Var(x), MakeOp(ZOLT::OP_TYPE_STRING_INDEX, Code.AddString("t")),
                   MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label)});
        }
        for (int Label : Labels)
        {
            if (Label == 7 && !PlaceAll)
                continue;
            Code.AddICodeJumpTarget(f, Label);
            Instr(Code, f, ZOLT::INSTR_MOV, {Var(x), Int(Label)});
            // A jump back to a label already placed.
            Instr(Code, f, ZOLT::INSTR_JMP, {MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label)});
        }
        // The next function meets the same numbers afresh.
        const int g = Code.AddFunc("g", false);
        Instr(Code, g, ZOLT::INSTR_JMP, {MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, 99)});
        Code.AddICodeJumpTarget(g, 99);
    };
    for (bool PlaceAll : {true, false})
    {
        cICode Code, Again;
        Make(Code, PlaceAll);
        Make(Again, PlaceAll);
        const sRoute Direct = DirectRoute(Code);
        EXPECT_EQ(Direct.Log, "");
        if (!PlaceAll)
        {
            EXPECT_FALSE(Direct.pImage);
            continue;
        }
        ASSERT_TRUE(Direct.pImage);
        const sRoute Text = TextRoute(Again);
        ASSERT_TRUE(Text.pImage) << Text.Log;
        EXPECT_EQ(Dump(*Direct.pImage), Dump(*Text.pImage));
    }
}
