// Checks of what the server sends that need no running client: file names,
// texts, limits and the mix of a positional sound.
#ifndef TV_CLIENT_SERVERINPUT_H
#define TV_CLIENT_SERVERINPUT_H

#include <string>

#include "Protocol.h"

// Player slots and teams a server may announce; the server keeps no more.
constexpr int MAX_SERVER_SLOTS = 32;
constexpr int MAX_SERVER_TEAMS = 32;
// Texts from the server are cut to this many bytes: a chat line, a kick
// reason or a name never needs more.
constexpr size_t MAX_SERVER_TEXT = 512;
// A file name from the server has at most this many bytes (a file system's
// own limit for one name).
constexpr size_t MAX_SERVER_FILE_NAME = 255;
// An entity's scale is kept within this either way: larger ones would only
// fill the screen or overflow the drawing.
constexpr float MAX_ENTITY_SCALE = 16.0f;

// A name below a data directory: not empty, not absolute, no ".." part, no
// backslash or control character, at most MAX_SERVER_FILE_NAME bytes.
bool IsSafeRelativeName(const std::string& Name);
// What a file name from the server comes to.
enum SERVER_FILE
{
    SERVER_FILE_OK,      // a safe name of a regular file below Dir
    SERVER_FILE_UNSAFE,  // a name that IsSafeRelativeName refuses
    SERVER_FILE_MISSING  // a safe name, but no regular file has it
};
SERVER_FILE CheckServerFile(const std::string& Dir, const std::string& Name);
// A file the server names: accepted when its name is safe and Dir + Name is
// a regular file; otherwise a log line names What and the name, and false.
bool AcceptServerFile(const std::string& Dir, const std::string& Name, const char* What);
// Text cut to MAX_SERVER_TEXT bytes with control characters as blanks,
// except line breaks, which the console and the chat board split at.
std::string CleanServerText(const std::string& Text);
// The same for a text shown on one line (a name, a row of a list): line
// breaks become blanks too.
std::string CleanServerLine(const std::string& Text);

// Volume and pans of a sound heard at (MyX, MyY).
struct sSoundMix
{
    int Volume;
    int Left, Right;
};
sSoundMix PositionalMix(const sPlaySound& Sound, float MyX, float MyY);

#endif
