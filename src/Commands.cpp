/*
 * Parses console lines into commands and supplies their help texts for the server or client build.
 * A given string or a line from ReadInputLine goes to ParseLine. ParseLine takes the command type
 * from the first word through GetTypeFromString and turns the later tokens into sArg values typed
 * as integer, float or owned string by the text tests. The arguments end up in reverse line order,
 * with a configuration word's name placed first. Each parse returns a new sCommand allocated with
 * new.
 */
#include "Commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/Logger.h"
#include "framework/Util.h"

#if !defined(TAVRUNE_SERVER) && !defined(TAVRUNE_CLIENT)
#error "The world model is built for the server (TAVRUNE_SERVER) or the client (TAVRUNE_CLIENT)"
#endif

// ---------------------------------------------------------------------------
// sArg

sArg::sArg(const sArg& Other) : Long(0), Type(ARG_TYPE_INT)
{
    *this = Other;
}

// A move leaves Other as integer 0, so the string has a single owner.
sArg::sArg(sArg&& Other) noexcept : Long(0), Type(ARG_TYPE_INT)
{
    *this = std::move(Other);
}

// Without the self check, Free would zero a number before it could be copied.
sArg& sArg::operator=(const sArg& Other)
{
    if (this == &Other)
        return *this;
    if (Other.Type == ARG_TYPE_STRING)
    {
        // SetString copies the text before freeing the old value, and it sets the type itself.
        SetString(Other.String, std::strlen(Other.String));
        return *this;
    }
    Free();
    if (Other.Type == ARG_TYPE_FLOAT)
        Float = Other.Float;
    else
        Long = Other.Long;
    Type = Other.Type;
    return *this;
}

sArg& sArg::operator=(sArg&& Other) noexcept
{
    if (this == &Other)
        return *this;
    Free();
    Type = Other.Type;
    if (Type == ARG_TYPE_STRING)
        String = Other.String;
    else if (Type == ARG_TYPE_FLOAT)
        Float = Other.Float;
    else
        Long = Other.Long;
    // Other becomes integer 0, so a later Free of Other does not delete the string that now
    // belongs here.
    Other.Type = ARG_TYPE_INT;
    Other.Long = 0;
    return *this;
}

void sArg::Free()
{
    // Only a string owns memory. Afterwards the value is integer 0, the same state the
    // constructors start from.
    if (Type == ARG_TYPE_STRING)
        delete[] String;
    Type = ARG_TYPE_INT;
    Long = 0;
}

void sArg::SetString(const char* pText, size_t Length)
{
    // The copy is made before Free, so pText may point into this sArg's own string.
    char* pCopy = new char[Length + 1];
    std::memcpy(pCopy, pText, Length);
    pCopy[Length] = 0;
    Free();
    String = pCopy;
    Type = ARG_TYPE_STRING;
}

// ---------------------------------------------------------------------------
// Character and text tests

bool IsCharNumeric(char c)
{
    return c >= '0' && c <= '9';
}

bool IsCharWhitespace(char c)
{
    // The terminating 0 counts as whitespace so that ParseLine ends the last token on it.
    return c == ' ' || c == '\t' || c == '\n' || c == 0;
}

bool IsStringInt(const char* String)
{
    // Null and empty strings are not integers. A '-' is accepted only first, so a lone "-" passes
    // and reads as 0.
    if (!String || !*String)
        return false;
    for (size_t i = 0; String[i]; ++i)
        if (!IsCharNumeric(String[i]) && !(i == 0 && String[i] == '-'))
            return false;
    return true;
}

bool IsStringFloat(const char* String)
{
    if (!String)
        return false;
    int Points = 0;
    for (size_t i = 0; String[i]; ++i)
    {
        if (String[i] == '.')
            ++Points;
        else if (!IsCharNumeric(String[i]))
            return false;
    }
    // Only digits and exactly one point pass: "1.5", ".5" and "." do, while "-1.5" and "1e5" do
    // not and become strings.
    return Points == 1;
}

// ---------------------------------------------------------------------------
// Command words

namespace
{
// Several spellings may map to the same type.
struct sCommandWord
{
    const char* Word;
    COMMAND_TYPE Type;
};

// In the order of the type values; the configuration prefix is tried last.
const sCommandWord COMMAND_WORDS[] = {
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
};
}  // namespace

COMMAND_TYPE GetTypeFromString(const char* String)
{
    if (!String)
        return COMMAND_TYPE_INVALID;
    // The match is exact and case-sensitive, and the first entry with the word wins.
    for (const sCommandWord& w : COMMAND_WORDS)
        if (std::strcmp(String, w.Word) == 0)
            return w.Type;
    // Agreement as far as both go: "s", "sv" and every "sv_..." word.
    if (CheckStringUntilNULL(String, "sv_"))
        return COMMAND_TYPE_CVAR;
    return COMMAND_TYPE_INVALID;
}

// ---------------------------------------------------------------------------
// Reading and parsing

bool ReadInputLine(std::FILE* pFile, std::string& Line)
{
    Line.clear();
    // Returns false only when the stream is already at its end; an empty line still returns true.
    int c = std::getc(pFile);
    if (c == EOF)
        return false;
    size_t Dropped = 0;
    for (; c != EOF && c != '\n'; c = std::getc(pFile))
    {
        // Bytes past MAX_INPUT_LINE are still read up to the newline, so the next call starts on
        // the next line.
        if (Line.size() < MAX_INPUT_LINE)
            Line.push_back(static_cast<char>(c));
        else
            ++Dropped;
    }
    if (Dropped)
        g_Logger << std::string("Console line longer than ") + std::to_string(MAX_INPUT_LINE) + " bytes: " +
                        std::to_string(Dropped) + " bytes dropped\n";
    return true;
}

namespace
{
// Digits with an optional leading "-": saturated to the 32-bit range that
// every integer of the wire and the scripts has. strtol itself saturates at
// the range of long, so no digit string overflows on the way.
long ToInt32(const char* Text)
{
    // Example: "99999999999" becomes INT32_MAX.
    long Value = std::strtol(Text, nullptr, 10);
    if (Value > INT32_MAX)
        return INT32_MAX;
    if (Value < INT32_MIN)
        return INT32_MIN;
    return Value;
}

sArg TokenArg(const char* pStart, size_t Length)
{
    std::string Text(pStart, Length);
    sArg a;
    // The integer test comes first, so "12" becomes a number and "12." a float; anything else
    // keeps its text.
    if (IsStringInt(Text.c_str()))
        a.Long = ToInt32(Text.c_str());
    else if (IsStringFloat(Text.c_str()))
    {
        // Too many digits give infinity here, never undefined behaviour.
        a.Float = std::strtof(Text.c_str(), nullptr);
        a.Type = ARG_TYPE_FLOAT;
    }
    else
        a.SetString(pStart, Length);
    return a;
}

bool EndsLine(char c)
{
    return c == 0 || c == '\n';
}

// The first token picks the type, and only later tokens become arguments. A double quote starts a
// quoted argument only after the first token, and spaces inside the quotes are kept.
sCommand* ParseLine(const char* pLine)
{
    sCommand* pCmd = new sCommand;
    std::vector<sArg> Added;
    sArg CvarName;
    bool IsCvar = false;
    size_t s = 0;  // start of the current token
    for (size_t r = 0;; ++r)
    {
        const char c = pLine[r];
        if (s > 0 && c == '"')
        {
            size_t End = r + 1;
            while (pLine[End] != '"' && !EndsLine(pLine[End]))
                ++End;
            sArg Quoted;
            // Example: for move "a b" 3 the line yields "a b" and then 3, before the reversal.
            Quoted.SetString(pLine + r + 1, End - r - 1);
            Added.push_back(std::move(Quoted));
            if (pLine[End] != '"')
                break;  // no closing quote: it ran to the end of the line
            r = End + 1;
            s = r + 1;
            if (EndsLine(pLine[r]))
                break;
            continue;  // the character after the closing quote is dropped
        }
        if (IsCharWhitespace(c))
        {
            // Runs of whitespace make no empty tokens, since r equals s there.
            if (r > s)
            {
                if (s == 0)
                {
                    std::string Word(pLine, r);
                    pCmd->Type = GetTypeFromString(Word.c_str());
                    // The configuration word itself is kept as a string argument, since the type
                    // alone does not say which setting is meant.
                    if (pCmd->Type == COMMAND_TYPE_CVAR)
                    {
                        CvarName.SetString(pLine, r);
                        IsCvar = true;
                    }
                }
                else
                    Added.push_back(TokenArg(pLine + s, r - s));
            }
            s = r + 1;
        }
        if (EndsLine(c))
            break;
    }
    if (IsCvar)
        Added.push_back(std::move(CvarName));
    pCmd->Arg.reserve(Added.size());
    // After the reversal the configuration name, added last, is Arg[0], followed by the line's
    // last argument.
    for (auto it = Added.rbegin(); it != Added.rend(); ++it)
        pCmd->Arg.push_back(std::move(*it));
    return pCmd;
}
}  // namespace

sCommand* GetInput(const char* pInput)
{
    // With no text, one line is read from standard input; at the end of input that line stays
    // empty and is parsed as such.
    if (pInput)
        return ParseLine(pInput);
    std::string Line;
    ReadInputLine(stdin, Line);
    return ParseLine(Line.c_str());
}

// ---------------------------------------------------------------------------
// Help texts

namespace
{
#if defined(TAVRUNE_CLIENT)
// The mixer's volume scale tops out here.
constexpr int MAX_MUSIC_VOLUME = 128;
#endif

const char* const HELP_UNKNOWN = "Unknown/undefined command.\n";
const char* const HELP_HELP =
    "Displays help about a specific command. If a command's argument\n"
    "has a star (*), it is required that you pass that argument.\nUsage:\nhelp [command]\n";
const char* const HELP_PLAYERS = "Lists all players connected to the server\n";
const char* const HELP_RELOADSCRIPTS =
    "Frees all loaded scripts and loads all scripts that is currently put in the scriptlist\n";
const char* const HELP_SCRIPT =
    "Loads/frees/reloads a specified script, (if (re-)loaded, the script's _Main()function will be "
    "executed, if unloaded, _Shutdown() is called)\n";

// A type with no text in this build, including the other build's commands, gets HELP_UNKNOWN.
std::string HelpText(COMMAND_TYPE ctype)
{
    switch (ctype)
    {
    case COMMAND_TYPE_HELP: return HELP_HELP;
    case COMMAND_TYPE_PLAYERS: return HELP_PLAYERS;
    case COMMAND_TYPE_RELOADSCRIPTS: return HELP_RELOADSCRIPTS;
    case COMMAND_TYPE_RELOADSCRIPT:
    case COMMAND_TYPE_LOADSCRIPT:
    case COMMAND_TYPE_FREESCRIPT: return HELP_SCRIPT;
#if defined(TAVRUNE_SERVER)
    case COMMAND_TYPE_QUIT: return "Stops the server and exits.\n";
    case COMMAND_TYPE_KICK: return "Kick a player, usage:\nkick *[name/index] [reason]\n";
    case COMMAND_TYPE_FPS: return "Get the current FPS of the server, usage:\nfps\nOR\ngetfps\n";
    case COMMAND_TYPE_NETSTAT:
        return "Gets you some numbers on how much the network is being used. Usage:\nnetstat\n";
    case COMMAND_TYPE_CVAR: return "Set/get a server configuration, the same as \"SetConf\" in scripts\n";
    case COMMAND_TYPE_MOVE: return "Move a player to a position\n";
#else
    case COMMAND_TYPE_NAME: return "Change your nick to another. Usage:\nname *[name]\n";
    case COMMAND_TYPE_MYPOS: return "Prints the your current position in (x, y) coordinates\n";
    case COMMAND_TYPE_SHOWBINDINGS: return "Shows/hides collision boxes around all entities\n";
    case COMMAND_TYPE_MUSICVOLUME:
        // The text is built at run time so that the range shown follows MAX_MUSIC_VOLUME.
        return "Changes music volume (integer 0 - " + std::to_string(MAX_MUSIC_VOLUME) +
               ").\nUsage:\nmusicvolume *[value]\n";
#endif
    default: return HELP_UNKNOWN;
    }
}
}  // namespace

std::string DisplayHelp(COMMAND_TYPE ctype, bool InvalidArg)
{
    std::string Text = HelpText(ctype);
    // The invalid-argument notice goes before the command's own text.
    if (InvalidArg)
        Text.insert(0, "Invalid argument(-s)\n");
    return Text;
}
