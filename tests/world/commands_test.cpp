/*
 * Exercises the command layer. GetInput turns a text line, or with null the next line of standard
 * input, into an sCommand that the caller owns, with its arguments held last-first.
 * GetTypeFromString maps the first word to a COMMAND_TYPE. IsStringInt, IsStringFloat and
 * IsCharWhitespace decide how each token is split and classified. ReadInputLine is checked for
 * cutting lines at MAX_INPUT_LINE and logging what it drops, and DisplayHelp for its per-type
 * text, which depends on whether TAVRUNE_SERVER is defined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"

namespace
{
// One expected argument: its kind and value.
struct sWant
{
    // Only the field matching Type is compared by ExpectArgs; the builders below zero the other
    // two.
    ARG_TYPE Type;
    long Long;
    float Float;
    std::string String;
};
sWant I(long v) { return {ARG_TYPE_INT, v, 0, ""}; }
sWant F(float v) { return {ARG_TYPE_FLOAT, 0, v, ""}; }
sWant S(std::string v) { return {ARG_TYPE_STRING, 0, 0, std::move(v)}; }

// Renders a line for failure traces with line feed, carriage return and tab spelled as escapes, so
// "kick 3\r" prints as line [kick 3\r] instead of hiding the return.
std::string Shown(const std::string& Line)
{
    std::string Out;
    for (char c : Line)
        Out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t")
                                                                                            : std::string(1, c);
    return "line [" + Out + "]";
}

void ExpectArgs(const sCommand& Cmd, const std::vector<sWant>& Want)
{
    // An ASSERT here leaves only this helper, so on a size mismatch no element is indexed out of
    // range and the calling test carries on.
    ASSERT_EQ(Cmd.Arg.size(), Want.size());
    for (size_t i = 0; i < Want.size(); ++i)
    {
        SCOPED_TRACE("Arg element " + std::to_string(i));
        const sArg& a = Cmd.Arg[i];
        // The kind is asserted first because it decides which value field is meaningful; floats
        // are then compared exactly, so expected floats must be exact results such as 0.25 or 5.0.
        ASSERT_EQ(a.Type, Want[i].Type);
        if (a.Type == ARG_TYPE_INT)
            EXPECT_EQ(a.Long, Want[i].Long);
        else if (a.Type == ARG_TYPE_FLOAT)
            EXPECT_EQ(a.Float, Want[i].Float);
        else
            EXPECT_STREQ(a.String, Want[i].String.c_str());
    }
}

struct sLineCase
{
    std::string Line;
    COMMAND_TYPE Type;
    std::vector<sWant> Arg;  // element 0 first: the last argument of the line
};
}  // namespace

// Every tokenizer rule, each as a line with its command and its arguments in
// the order sCommand holds them (reversed).
TEST(CommandParser, LinesGiveTypeAndReversedArguments)
{
    // A 1 followed by 40 zeros is past any 32- or 64-bit integer and past the float range, so it
    // checks saturation and, with ".5" appended, a float read as infinity.
    const std::string Huge = "1" + std::string(40, '0');
    // Worked readings of the table: "-2.5" stays a string because a float takes no sign; "move -"
    // gives 0 from a bare sign; "2147483648" saturates to INT32_MAX and "-2147483649" to
    // INT32_MIN, listed last-first; " quit" starts with a separator, so no word is taken as the
    // command and "quit" becomes an argument.
    const sLineCase Cases[] = {
        // Plain words, kinds of arguments, reverse order.
        {"kick 3 cheating", COMMAND_TYPE_KICK, {S("cheating"), I(3)}},
        {"move 1 -2.5 7", COMMAND_TYPE_MOVE, {I(7), S("-2.5"), I(1)}},
        {"quit", COMMAND_TYPE_QUIT, {}},
        {"frobnicate 1 x", COMMAND_TYPE_INVALID, {S("x"), I(1)}},
        {"kick\t3", COMMAND_TYPE_KICK, {I(3)}},
        {"kick  3 \t x ", COMMAND_TYPE_KICK, {S("x"), I(3)}},
        {"kick 3\nkick 4", COMMAND_TYPE_KICK, {I(3)}},
        // Configuration words: the name is set aside and becomes element 0.
        {"sv_gravity 300", COMMAND_TYPE_CVAR, {S("sv_gravity"), I(300)}},
        {"sv_name", COMMAND_TYPE_CVAR, {S("sv_name")}},
        {"sv_name \"My Server\" 2", COMMAND_TYPE_CVAR, {S("sv_name"), I(2), S("My Server")}},
        {"s 1", COMMAND_TYPE_CVAR, {S("s"), I(1)}},
        // Empty lines and lines without a command word.
        {"", COMMAND_TYPE_INVALID, {}},
        {"\n", COMMAND_TYPE_INVALID, {}},
        {"   ", COMMAND_TYPE_INVALID, {}},
        {" quit", COMMAND_TYPE_INVALID, {S("quit")}},
        {"\tkick 3", COMMAND_TYPE_INVALID, {I(3), S("kick")}},
        // A carriage return is part of the word before it.
        {"quit\r", COMMAND_TYPE_INVALID, {}},
        {"kick 3\r", COMMAND_TYPE_KICK, {S("3\r")}},
        // Quotes: only after the first separator; what follows a closing
        // quote loses its first character; a word before a quote is dropped.
        {"name \"A B\"", COMMAND_TYPE_NAME, {S("A B")}},
        {"name \"A B\" x", COMMAND_TYPE_NAME, {S("x"), S("A B")}},
        {"name \"A B\"x", COMMAND_TYPE_NAME, {S("A B")}},
        {"name \"A B\"xy 5", COMMAND_TYPE_NAME, {I(5), S("y"), S("A B")}},
        {"name ab\"c d\" e", COMMAND_TYPE_NAME, {S("e"), S("c d")}},
        {"name \"\"", COMMAND_TYPE_NAME, {S("")}},
        {"name \"a\"\"b\"", COMMAND_TYPE_NAME, {S(""), S("a")}},
        {"name \"open end", COMMAND_TYPE_NAME, {S("open end")}},
        {"name \"open\nkick 3", COMMAND_TYPE_NAME, {S("open")}},
        {"name \"A B\"\nkick 3", COMMAND_TYPE_NAME, {S("A B")}},
        {" \"a b\" c", COMMAND_TYPE_INVALID, {S("c"), S("a b")}},
        {"\"quit\"", COMMAND_TYPE_INVALID, {}},
        {"name \"1\"", COMMAND_TYPE_NAME, {S("1")}},
        // Numbers: a sign only on integers; one point makes a float.
        {"move - -0012 007", COMMAND_TYPE_MOVE, {I(7), I(-12), I(0)}},
        {"move .5 5. 0.25", COMMAND_TYPE_MOVE, {F(0.25f), F(5.0f), F(0.5f)}},
        {"move 1.2.3 1e5 --1 1- . +1", COMMAND_TYPE_MOVE, {S("+1"), F(0.0f), S("1-"), S("--1"), S("1e5"), S("1.2.3")}},
        // Integers saturate at the 32-bit range; long digit runs stay defined.
        {"move 2147483647 2147483648 -2147483648 -2147483649",
         COMMAND_TYPE_MOVE,
         {I(INT32_MIN), I(INT32_MIN), I(INT32_MAX), I(INT32_MAX)}},
        {"move " + Huge + " -" + Huge + " " + Huge + ".5", COMMAND_TYPE_MOVE, {F(INFINITY), I(INT32_MIN), I(INT32_MAX)}},
    };
    for (const sLineCase& c : Cases)
    {
        // The trace shows the escaped line on any failure in this iteration, including failures
        // raised inside ExpectArgs.
        SCOPED_TRACE(Shown(c.Line));
        std::unique_ptr<sCommand> pCmd(GetInput(c.Line.c_str()));
        // A null command ends the whole test here, because ASSERT returns from the test body.
        ASSERT_NE(pCmd, nullptr);
        EXPECT_EQ(pCmd->Type, c.Type);
        ExpectArgs(*pCmd, c.Arg);
    }
}

TEST(CommandParser, WordsSelectTypesExactly)
{
    // A word is a configuration word when it agrees with "sv_" over the shorter of the two
    // lengths. "s" and "sv" pass, "svx" fails at the third character and "sx_port" at the second.
    // All other words must match exactly, so "freescript" fails even though removescript gives
    // COMMAND_TYPE_FREESCRIPT.
    const std::pair<const char*, COMMAND_TYPE> Cases[] = {
        {"quit", COMMAND_TYPE_QUIT},
        {"exit", COMMAND_TYPE_QUIT},
        {"kick", COMMAND_TYPE_KICK},
        {"help", COMMAND_TYPE_HELP},
        {"fps", COMMAND_TYPE_FPS},
        {"getfps", COMMAND_TYPE_FPS},
        {"netstat", COMMAND_TYPE_NETSTAT},
        {"netstats", COMMAND_TYPE_NETSTAT},
        {"players", COMMAND_TYPE_PLAYERS},
        {"reloadscripts", COMMAND_TYPE_RELOADSCRIPTS},
        {"reloadscript", COMMAND_TYPE_RELOADSCRIPT},
        {"loadscript", COMMAND_TYPE_LOADSCRIPT},
        {"removescript", COMMAND_TYPE_FREESCRIPT},
        {"move", COMMAND_TYPE_MOVE},
        {"name", COMMAND_TYPE_NAME},
        {"mypos", COMMAND_TYPE_MYPOS},
        {"showbindings", COMMAND_TYPE_SHOWBINDINGS},
        {"musicvolume", COMMAND_TYPE_MUSICVOLUME},
        {"nobg", COMMAND_TYPE_NOBG},
        // Configuration: agreement with "sv_" as far as both words go.
        {"sv_port", COMMAND_TYPE_CVAR},
        {"sv_", COMMAND_TYPE_CVAR},
        {"sv", COMMAND_TYPE_CVAR},
        {"s", COMMAND_TYPE_CVAR},
        {"svx", COMMAND_TYPE_INVALID},
        {"sx_port", COMMAND_TYPE_INVALID},
        // Exact and case-sensitive.
        {"Quit", COMMAND_TYPE_INVALID},
        {"SV_PORT", COMMAND_TYPE_INVALID},
        {"kicks", COMMAND_TYPE_INVALID},
        {"reloadscriptss", COMMAND_TYPE_INVALID},
        {"freescript", COMMAND_TYPE_INVALID},
    };
    for (const auto& c : Cases)
        EXPECT_EQ(GetTypeFromString(c.first), c.second) << c.first;
    // A null word is answered with the invalid type rather than read.
    EXPECT_EQ(GetTypeFromString(nullptr), COMMAND_TYPE_INVALID);
}

// A lone "-" counts as an integer, which is why "move -" yields 0. A float needs exactly one point
// and no sign, so "." passes and reads as 0.0. The terminator and line feed end a word but a
// carriage return does not, which is why "\r" stays on the word before it.
TEST(CommandParser, NumberTests)
{
    EXPECT_TRUE(IsStringInt("-"));
    EXPECT_TRUE(IsStringInt("-12"));
    EXPECT_FALSE(IsStringInt("1-2"));
    EXPECT_FALSE(IsStringInt(""));
    EXPECT_TRUE(IsStringFloat("."));
    EXPECT_TRUE(IsStringFloat("5."));
    EXPECT_FALSE(IsStringFloat("-1.5"));
    EXPECT_FALSE(IsStringFloat("12"));
    EXPECT_FALSE(IsStringFloat("1..2"));
    EXPECT_TRUE(IsCharWhitespace('\0'));
    EXPECT_TRUE(IsCharWhitespace('\n'));
    EXPECT_FALSE(IsCharWhitespace('\r'));
}

TEST(CommandParser, ArgumentsOwnTheirStrings)
{
    // A default sArg is the integer 0, as the two checks below confirm.
    std::vector<sArg> Args(1);
    EXPECT_EQ(Args[0].Type, ARG_TYPE_INT);
    EXPECT_EQ(Args[0].Long, 0);
    Args[0].SetString("abc", 3);
    // SetString gives the argument its own text, and copying gives the copy a separate buffer, so
    // writing 'X' into the original leaves the copy at "abc".
    sArg Copy = Args[0];
    Args[0].String[0] = 'X';
    EXPECT_STREQ(Copy.String, "abc");
    // Growing the vector moves the strings along; assignment over a string
    // releases it (the sanitizer build reports a leak or a double free).
    for (int i = 0; i < 20; ++i)
        Args.push_back(Copy);
    // Plain assignment and then self-assignment; the self-assignment must keep "Xbc" intact
    // instead of freeing it before copying.
    Args[1] = Args[0];
    Args[1] = Args[1];
    EXPECT_STREQ(Args[1].String, "Xbc");
    EXPECT_STREQ(Args[20].String, "abc");
    // Assigning a default argument over a string releases the string and turns the element back
    // into an integer.
    Args[2] = sArg();
    EXPECT_EQ(Args[2].Type, ARG_TYPE_INT);
    // Free resets the argument to the integer 0.
    Copy.Free();
    EXPECT_EQ(Copy.Type, ARG_TYPE_INT);
    EXPECT_EQ(Copy.Long, 0);
    sCommand Cmd;
    Cmd.Arg = Args;
    sCommand Other = Cmd;
    // Copying an sCommand copies each argument's text into a new buffer, so the two commands'
    // pointers differ.
    EXPECT_NE(Other.Arg[0].String, Cmd.Arg[0].String);
}

// Lines from a stream: the line feed is not kept, a line is cut to the
// limit and the rest of it skipped, and the end of input is reported.
TEST(CommandReader, LinesAreCutAtTheLimitAndTheRestSkipped)
{
    // Exact fits the limit with nothing dropped; Long has "kick 9 over", 11 bytes, past the limit,
    // so those bytes are dropped and must not come back as a line of their own.
    const std::string Exact(MAX_INPUT_LINE, 'c');
    const std::string Long = std::string(MAX_INPUT_LINE, 'a') + "kick 9 over";
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The empty line and the final "last" without a line feed check that both are still returned
    // as lines.
    const std::string Text = "kick 3\n" + Long + "\n" + Exact + "\n\nlast";
    ASSERT_EQ(std::fwrite(Text.data(), 1, Text.size(), f), Text.size());
    // The stream is rewound after writing so reading starts at "kick 3".
    std::rewind(f);
    ClearLog();
    std::string Line;
    ASSERT_TRUE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, "kick 3");
    EXPECT_EQ(LogText(), "");
    ASSERT_TRUE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, Long.substr(0, MAX_INPUT_LINE));
    EXPECT_NE(LogText().find("11 bytes dropped"), std::string::npos) << LogText();
    ClearLog();
    ASSERT_TRUE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, Exact);
    EXPECT_EQ(LogText(), "");
    ASSERT_TRUE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, "");
    ASSERT_TRUE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, "last");
    // At the end of input the reader returns false and leaves the line empty.
    EXPECT_FALSE(ReadInputLine(f, Line));
    EXPECT_EQ(Line, "");
    std::fclose(f);
}

// Without a text, GetInput parses the next line of standard input; an ended
// input gives an empty command.
TEST(CommandReader, NullInputReadsStandardInput)
{
    cScratchDir Dir;
    ASSERT_TRUE(Dir.Ok());
    // The second line is MAX_INPUT_LINE - 5 spaces and then "12345678 x". The cut keeps the spaces
    // plus "12345" and skips "678 x", and the leading spaces leave no command word, so the result
    // is INVALID with the single argument 12345.
    Dir.Write("in.txt", "sv_gravity 300\n" + std::string(MAX_INPUT_LINE - 5, ' ') + "12345678 x\n");
    const std::string Path = Dir / "in.txt";
    // Reopening stdin onto the file makes GetInput(nullptr) read these lines.
    ASSERT_NE(std::freopen(Path.c_str(), "rb", stdin), nullptr);

    std::unique_ptr<sCommand> pCmd(GetInput(nullptr));
    EXPECT_EQ(pCmd->Type, COMMAND_TYPE_CVAR);
    ExpectArgs(*pCmd, {S("sv_gravity"), I(300)});
    pCmd.reset(GetInput(nullptr));
    EXPECT_EQ(pCmd->Type, COMMAND_TYPE_INVALID);
    ExpectArgs(*pCmd, {I(12345)});
    // The third call finds the input ended and still gets a command: invalid type, no arguments.
    pCmd.reset(GetInput(nullptr));
    EXPECT_EQ(pCmd->Type, COMMAND_TYPE_INVALID);
    EXPECT_TRUE(pCmd->Arg.empty());
}

// The build's help table, type by type, and the invalid-argument prefix.
TEST(CommandHelp, BuildTableAndInvalidArgumentPrefix)
{
    const std::string Unknown = "Unknown/undefined command.\n";
    const std::string Help =
        "Displays help about a specific command. If a command's argument\nhas a star (*), it is required that you "
        "pass that argument.\nUsage:\nhelp [command]\n";
    const std::string Players = "Lists all players connected to the server\n";
    const std::string Reload = "Frees all loaded scripts and loads all scripts that is currently put in the scriptlist\n";
    const std::string Script =
        "Loads/frees/reloads a specified script, (if (re-)loaded, the script's _Main()function will be executed, if "
        "unloaded, _Shutdown() is called)\n";
    // One entry per type value from 0 to COMMAND_TYPE_NOBG and one past it, each starting as the
    // unknown text, so any type without help in this build, and the value past the last, must give
    // that text.
    std::vector<std::string> Want(COMMAND_TYPE_NOBG + 2, Unknown);  // one past the last type too
    Want[COMMAND_TYPE_HELP] = Help;
    Want[COMMAND_TYPE_PLAYERS] = Players;
    Want[COMMAND_TYPE_RELOADSCRIPTS] = Reload;
    // The three single-script commands share one text.
    Want[COMMAND_TYPE_RELOADSCRIPT] = Want[COMMAND_TYPE_LOADSCRIPT] = Want[COMMAND_TYPE_FREESCRIPT] = Script;
#ifdef TAVRUNE_SERVER
    Want[COMMAND_TYPE_QUIT] = "Stops the server and exits.\n";
    Want[COMMAND_TYPE_KICK] = "Kick a player, usage:\nkick *[name/index] [reason]\n";
    Want[COMMAND_TYPE_FPS] = "Get the current FPS of the server, usage:\nfps\nOR\ngetfps\n";
    Want[COMMAND_TYPE_CVAR] = "Set/get a server configuration, the same as \"SetConf\" in scripts\n";
    Want[COMMAND_TYPE_MOVE] = "Move a player to a position\n";
    // Its sentence is free; the usage part is fixed.
    const std::string Netstat = DisplayHelp(COMMAND_TYPE_NETSTAT, false);
    const std::string Usage = " Usage:\nnetstat\n";
    ASSERT_GT(Netstat.size(), Usage.size() + 10);
    EXPECT_EQ(Netstat.substr(Netstat.size() - Usage.size()), Usage);
    EXPECT_EQ(Netstat.find('\n'), Netstat.size() - Usage.size() + 7);
    Want[COMMAND_TYPE_NETSTAT] = Netstat;
#else
    Want[COMMAND_TYPE_NAME] = "Change your nick to another. Usage:\nname *[name]\n";
    Want[COMMAND_TYPE_MYPOS] = "Prints the your current position in (x, y) coordinates\n";
    Want[COMMAND_TYPE_SHOWBINDINGS] = "Shows/hides collision boxes around all entities\n";
    Want[COMMAND_TYPE_MUSICVOLUME] = "Changes music volume (integer 0 - 128).\nUsage:\nmusicvolume *[value]\n";
#endif
    for (size_t t = 0; t < Want.size(); ++t)
    {
        SCOPED_TRACE("type " + std::to_string(t));
        const COMMAND_TYPE ctype = static_cast<COMMAND_TYPE>(t);
        EXPECT_EQ(DisplayHelp(ctype, false), Want[t]);
        // With the second argument true, the same text comes back behind the "Invalid
        // argument(-s)" line.
        EXPECT_EQ(DisplayHelp(ctype, true), "Invalid argument(-s)\n" + Want[t]);
    }
}
