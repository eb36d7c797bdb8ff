#ifndef TV_WORLD_COMMANDS_H
#define TV_WORLD_COMMANDS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Console commands: the server's console and administrator lines and the
// client's in-game console share this parser; the help tables differ by
// build. What each command does belongs to the programs.

// Selected by the first word of a line (exact, case-sensitive).
enum COMMAND_TYPE
{
    COMMAND_TYPE_INVALID = 0,        // any other first word
    COMMAND_TYPE_QUIT = 1,           // "quit", "exit"
    COMMAND_TYPE_KICK = 2,           // "kick"
    COMMAND_TYPE_HELP = 3,           // "help"
    COMMAND_TYPE_FPS = 4,            // "fps", "getfps"
    COMMAND_TYPE_NETSTAT = 5,        // "netstat", "netstats"
    COMMAND_TYPE_PLAYERS = 6,        // "players"
    COMMAND_TYPE_RELOADSCRIPTS = 7,  // "reloadscripts"
    COMMAND_TYPE_RELOADSCRIPT = 8,   // "reloadscript"
    COMMAND_TYPE_LOADSCRIPT = 9,     // "loadscript"
    COMMAND_TYPE_FREESCRIPT = 10,    // "removescript"
    COMMAND_TYPE_CVAR = 11,          // a word agreeing with "sv_" as far as both go
    COMMAND_TYPE_MOVE = 12,          // "move"
    COMMAND_TYPE_NAME = 13,          // "name"
    COMMAND_TYPE_MYPOS = 14,         // "mypos"
    COMMAND_TYPE_SHOWBINDINGS = 15,  // "showbindings"
    COMMAND_TYPE_MUSICVOLUME = 16,   // "musicvolume"
    COMMAND_TYPE_NOBG = 17,          // "nobg"
};

enum ARG_TYPE
{
    ARG_TYPE_INT = 0,
    ARG_TYPE_FLOAT = 1,
    ARG_TYPE_STRING = 2,
};

// One argument of a command. A new argument is the integer 0; a string is
// owned by the argument and copied deeply.
struct sArg
{
    union
    {
        long Long;
        float Float;
        char* String;
    };
    ARG_TYPE Type;

    sArg() : Long(0), Type(ARG_TYPE_INT) {}
    sArg(const sArg& Other);
    sArg(sArg&& Other) noexcept;
    sArg& operator=(const sArg& Other);
    sArg& operator=(sArg&& Other) noexcept;
    ~sArg() { Free(); }

    // Releases an owned string; the argument is the integer 0 again.
    void Free();
    // Makes the argument a string holding the Length bytes at pText.
    void SetString(const char* pText, size_t Length);
};

// A parsed line. Arg holds the arguments in reverse order: element 0 is the
// last argument of the line (for a configuration command, its name).
struct sCommand
{
    COMMAND_TYPE Type = COMMAND_TYPE_INVALID;
    std::vector<sArg> Arg;
};

// A console line is read up to this many bytes; the rest of a longer line
// is discarded, so one line cannot make the reader hold unbounded memory.
constexpr size_t MAX_INPUT_LINE = 4096;

// Reads one line from pFile into Line, without its line feed: at most
// MAX_INPUT_LINE bytes are kept and the rest of the line is read and
// discarded. False when the input had ended before any byte of a line.
bool ReadInputLine(std::FILE* pFile, std::string& Line);

// Parses pInput, or, when it is null, one line read from standard input
// (an ended input gives an empty line). Never fails; the caller deletes
// the result.
sCommand* GetInput(const char* pInput);

COMMAND_TYPE GetTypeFromString(const char* String);

// Help text of ctype from this build's table, after "Invalid argument(-s)\n"
// when InvalidArg is set.
std::string DisplayHelp(COMMAND_TYPE ctype, bool InvalidArg);

bool IsCharNumeric(char c);
// Blank, tab, line feed and the terminating zero (not carriage return).
bool IsCharWhitespace(char c);
// Digits, the first character may be "-" (a lone "-" counts).
bool IsStringInt(const char* String);
// Digits and exactly one "."; no sign.
bool IsStringFloat(const char* String);

#endif
