#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "zoltc/Lexer.h"
#include "zoltc/Preprocessor.h"

using namespace ZOLTC;

namespace
{

std::vector<std::string> Lines(const char* pText)
{
    SourceLines List = LoadLinesFromMem(pText);
    return std::vector<std::string>(List.begin(), List.end());
}

std::string Preprocessed(const char* pText)
{
    SourceLines List = LoadLinesFromMem(pText);
    cPreprocessor Pre;
    Pre.Preprocess(List);
    std::string Out;
    for (const std::string& Line : List)
        Out += Line;
    return Out;
}

// The same through the route of one text, which copies only the lines it
// changes (and a last line that gains its line feed).
std::string PreprocessedText(const char* pText)
{
    sSourceText Source;
    LoadTextFromBuffer(pText, std::strlen(pText), Source);
    cPreprocessor Pre;
    bool FoundInclude = false;
    if (!Pre.PreprocessText(Source, FoundInclude))
        return "failed";
    std::string Out;
    for (const sSourceLine& Line : Source.Lines)
        Out.append(Line.At >= 0 ? Source.pBase + Line.At : Source.Copies.data() + (-1 - Line.At),
                   static_cast<size_t>(Line.Size));
    return Out;
}

// "code:lexeme" per token (operators as "33/op:lexeme"), up to the end of
// the stream or a lexical error ("error").
std::string Tokens(const char* pText)
{
    SourceLines List = LoadLinesFromMem(pText);
    cPreprocessor Pre;
    Pre.Preprocess(List);
    cLexer Lexer;
    Lexer.Init(&List, &Pre.GetIncludes());
    std::string Out;
    for (int Guard = 0; Guard < 200; ++Guard)
    {
        int Token = Lexer.GetNextToken();
        if (Token == TOKEN_TYPE_END_OF_STREAM)
            break;
        if (!Out.empty())
            Out += ' ';
        if (Token < 0)
        {
            Out += "error";
            break;
        }
        Out += std::to_string(Token);
        if (Token == TOKEN_TYPE_OP)
            Out += "/" + std::to_string(Lexer.GetCurrOp());
        Out += ':';
        Out += Lexer.GetCurrLexeme();
    }
    return Out;
}

} // namespace

TEST(ZoltLines, LineEndings)
{
    EXPECT_EQ(Lines("a\r\nb"), (std::vector<std::string>{"a\n", "b\n"}));
    EXPECT_EQ(Lines("a\rb\n"), (std::vector<std::string>{"a\n", "b\n", "\n"}));
    EXPECT_EQ(Lines(""), (std::vector<std::string>{"\n"}));
    EXPECT_EQ(Lines("x\n\ny"), (std::vector<std::string>{"x\n", "\n", "y\n"}));
}

TEST(ZoltPreprocessor, CommentsBecomeBlanksAndKeepLines)
{
    struct
    {
        const char* Source;
        const char* Expected;
    } Cases[] = {
        {"a /* b */ c", "a         c\n"},
        {"a /* x\n y */ b", "a     \n      b\n"},
        {"a /*/ b", "a     b\n"},
        {"s = \"a//b\"; // c", "s = \"a//b\"; \n"},
        {"/* \" */ x = 1; // c", "        x = 1; \n"},
        // The escaped backslash ends the string where the lexer ends it.
        {"x = \"a\\\\\"; // c", "x = \"a\\\\\"; \n"},
        {"x = \"a\\\"//\"; // c", "x = \"a\\\"//\"; \n"},
        {"#define // kept", "#define // kept\n"},
        {"/* a\n#x /* b\n*/ y", "    \n#x /* b\n   y\n"},
        // Lines copied before a last line that is a comment (the copies
        // grow past it), and line ends of CR and CR LF.
        {"// a comment longer than a short string\n// and a last one, cut too", "\n\n"},
        {"x = \"//\"; /* a long comment that is blanked\n  still */ y // z",
         "x = \"//\";                                  \n           y \n"},
        {"a // b\r\nc /* d\re */ f\r\n", "a \nc     \n     f\n\n"},
        {"/* open\nto the end", "       \n          \n"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Preprocessed(Case.Source), Case.Expected) << Case.Source;
        EXPECT_EQ(PreprocessedText(Case.Source), Case.Expected) << Case.Source;
    }
}

TEST(ZoltLexer, TokenTable)
{
    struct
    {
        const char* Source;
        const char* Expected;
    } Cases[] = {
        {"x<<=2", "3:x 33/24:<<= 1:2"},
        {"x>>=2", "3:x 33/25:>>= 1:2"},
        {"x = -1", "3:x 33/0:= 1:-1"},
        {"x - 1", "3:x 33/2:- 1:1"},
        // A '-' after an operand subtracts, with or without blanks.
        {"a-1", "3:a 33/2:- 1:1"},
        {"a -1", "3:a 33/2:- 1:1"},
        {"a[1]-1", "3:a 27:[ 1:1 28:] 33/2:- 1:1"},
        {"(a)-.5", "25:( 3:a 26:) 33/2:- 2:.5"},
        {"\"s\"-1", "32:s 33/2:- 1:1"},
        {"f(-2, -.5)", "3:f 25:( 1:-2 24:, 2:-.5 26:)"},
        {"return -1", "15:return 1:-1"},
        {"a==-1", "3:a 33/29:== 1:-1"},
        {"!!", "33/28:! 33/28:!"},
        {"5. .5 . 1.25", "2:5. 2:.5 2:. 2:1.25"},
        {"IF If if", "8:if 8:if 8:if"},
        {"Foo fOO _a9", "3:foo 3:foo 3:_a9"},
        {"\"a\\\"b\"", "32:a\\\"b"},
        {"\"two\nlines\"", "32:two\nlines"},
        {"\"\"", "32:"},
        {",()[]{};", "24:, 25:( 26:) 27:[ 28:] 29:{ 30:} 31:;"},
        {"var const true false if else break continue for while func return switch resize host print int "
         "float string asm",
         "4:var 5:const 6:true 7:false 8:if 9:else 10:break 11:continue 12:for 13:while 14:func 15:return "
         "16:switch 17:resize 18:host 19:print 20:int 21:float 22:string 23:asm"},
        {"= + - * / % ^ ++ -- += -= *= /= %= ^= & | # ~ << >> &= |= #= <<= >>= && || ! == != < > <= >= $ $=",
         "33/0:= 33/1:+ 33/2:- 33/3:* 33/4:/ 33/5:% 33/6:^ 33/7:++ 33/8:-- 33/9:+= 33/10:-= 33/11:*= "
         "33/12:/= 33/13:%= 33/14:^= 33/15:& 33/16:| 33/17:# 33/18:~ 33/19:<< 33/20:>> 33/21:&= 33/22:|= "
         "33/23:#= 33/24:<<= 33/25:>>= 33/26:&& 33/27:|| 33/28:! 33/29:== 33/30:!= 33/31:< 33/32:> "
         "33/33:<= 33/34:>= 33/35:$ 33/36:$="},
        {"#INCLUDE x", "33/17:# 3:include 3:x"},
        // Lexical errors.
        {"a*-1", "3:a error"},
        {"a<-1", "3:a error"},
        {"12ab", "error"},
        {"1.2.3", "error"},
        {"a.b", "error"},
        {"a\"b\"", "error"},
        {"x ? y", "3:x error"},
        // An unterminated string is the end of the stream.
        {"x \"abc", "3:x"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Tokens(Case.Source), Case.Expected) << Case.Source;
    TakeLog();
}

TEST(ZoltLexer, EndOfStreamRepeatsAndRewindTakesBackOneToken)
{
    SourceLines List = LoadLinesFromMem("a b");
    cLexer Lexer;
    Lexer.Init(&List, nullptr);
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    EXPECT_STREQ(Lexer.GetCurrLexeme(), "b");
    Lexer.RewindTokenStream();
    Lexer.RewindTokenStream();
    EXPECT_STREQ(Lexer.GetCurrLexeme(), "a");
    EXPECT_EQ(Lexer.GetLookAhead(), 'b');
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_END_OF_STREAM);
}

// Lines given as a list need not end with a line feed, and an empty one
// reads as the end of the stream, after which the next line is read on.
TEST(ZoltLexer, EmptyAndUnterminatedListLines)
{
    SourceLines List = {"a\n", "", "b\n", "c"};
    cLexer Lexer;
    Lexer.Init(&List, nullptr);
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    EXPECT_EQ(Lexer.GetLookAhead(), 0);
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_END_OF_STREAM);
    EXPECT_EQ(Lexer.GetLookAhead(), 'b');
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    EXPECT_STREQ(Lexer.GetCurrLexeme(), "b");
    EXPECT_EQ(Lexer.GetNextToken(), TOKEN_TYPE_IDENT);
    EXPECT_STREQ(Lexer.GetCurrLexeme(), "c");
}

TEST(ZoltLexer, LexicalErrorReport)
{
    TakeLog();
    EXPECT_EQ(Tokens("a*-1"), "3:a error");
    EXPECT_EQ(TakeLog(), "Error: '-' unexpected\nLine 1\na*-1\n ^^\n");
    EXPECT_EQ(Tokens("x = 1\n\tb ? 2"), "3:x 33/0:= 1:1 3:b error");
    EXPECT_EQ(TakeLog(), "Error: '?' unexpected\nLine 2\n b ? 2\n   ^\n");
}

TEST(ZoltCompileReport, ExactTexts)
{
    const std::string Dir = std::string(TV_TEST_DATA_DIR) + "/zoltc/";
    struct
    {
        const char* Source;
        const char* Expected;
    } Cases[] = {
        {"var x\nvar y;", "Error: Expected ;\nLine 2\nvar y;\n^ ^\n"},
        // Three lines inserted in place of one: later lines keep their own numbers.
        {"#include three.zss\nvar x\nvar y;", "Error: Expected ;\nLine 3\nvar y;\n^ ^\n"},
        {"#include nested.zss\nvar x;", "Error: Expected ;\nLine 2\nvar x;\n^ ^\n"},
        // An include that cannot be read stops the compile at its line.
        {"var x;\n#include missing.zss\nvar y;",
         "Error: Unable to include the file " TV_TEST_DATA_DIR "/zoltc/missing.zss (No such file or directory)\n"
         "Line 2\n"},
        // Errors inside included text name the file and the line within it,
        // however deep the include and wherever it stands.
        {"var z;\n#include bad.zss", "Error: Expected ;\nLine 2 in " TV_TEST_DATA_DIR "/zoltc/bad.zss\nvar b c;\n      ^\n"},
        {"var z;\n\n\n#include nested_bad.zss\nvar y;",
         "Error: Expected ;\nLine 2 in " TV_TEST_DATA_DIR "/zoltc/bad.zss\nvar b c;\n      ^\n"},
    };
    for (const auto& Case : Cases)
    {
        std::string Asm, Report;
        EXPECT_FALSE(CompileText(Case.Source, Asm, &Report, Dir)) << Case.Source;
        EXPECT_EQ(Report, Case.Expected) << Case.Source;
    }
}

TEST(ZoltPreprocessor, IncludesExpandAndSelfInclusionStops)
{
    const std::string Dir = std::string(TV_TEST_DATA_DIR) + "/zoltc/";
    SourceLines List = LoadLinesFromMem("#include nested.zss\nx");
    cPreprocessor Pre;
    Pre.SetWorkDir(Dir);
    ASSERT_TRUE(Pre.Preprocess(List));
    std::string Text;
    for (const std::string& Line : List)
        Text += Line;
    EXPECT_EQ(Text, "var i;\nvar a;\nvar b;\nvar c;\nvar j\nx\n");
    ASSERT_EQ(Pre.GetIncludes().size(), 2u);
    EXPECT_EQ(Pre.GetIncludes()[0].LineNum, 0);
    EXPECT_EQ(Pre.GetIncludes()[0].NumLines, 3);
    EXPECT_EQ(Pre.GetIncludes()[1].LineNum, 1);
    EXPECT_EQ(Pre.GetIncludes()[1].NumLines, 3);

    TakeLog();
    std::string Asm, Report;
    EXPECT_FALSE(CompileText("#include self.zss\n", Asm, &Report, Dir));
    EXPECT_EQ(Report, "Error: Includes nested deeper than 16 levels at the file " + Dir + "self.zss\n");
}

TEST(ZoltCompileReport, RepeatedReportsAfterALongSource)
{
    // A token that fails to scan is reported at every look at it (once per
    // precedence level); the count, the line and the caret must not depend
    // on how many tokens came before, which the lexer lets go of as it
    // reads on.
    auto Report = [](int Statements) {
        std::string Source = "func _Main()\n{\n    var x = 1, y;\n";
        for (int i = 0; i < Statements; ++i)
            Source += "    x = x + (y * 2);\n";
        Source += "    x = y ? 2;\n}\n";
        std::string Asm, Log;
        EXPECT_FALSE(CompileText(Source, Asm, &Log));
        return Log;
    };
    const std::string Line = "    x = y ? 2;\n          ^\n";
    std::string Expected;
    for (int i = 0; i < 10; ++i)
        Expected += "Error: '?' unexpected\nLine 4\n" + Line;
    Expected += "Error: Unexpected input ()\nLine 4\n" + Line;
    EXPECT_EQ(Report(0), Expected);
    std::string Long = Expected;
    for (size_t At = Long.find("Line 4\n"); At != std::string::npos; At = Long.find("Line 4\n", At))
        Long.replace(At, 7, "Line 3004\n");
    EXPECT_EQ(Report(3000), Long);
}
