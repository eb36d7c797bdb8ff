/*
 * Checks what the server sends before the client uses it: file names are vetted part by part
 * before any file is looked at, and texts are cut to length with control characters blanked.
 * AcceptServerFile joins that check to a log line.
 */
#include "ServerInput.h"

#include <sys/stat.h>

#include "framework/Logger.h"

bool IsSafeRelativeName(const std::string& Name)
{
    if (Name.empty() || Name.size() > MAX_SERVER_FILE_NAME || Name[0] == '/')
        return false;
    size_t Start = 0;
    // Runs one step past the end with a made-up '/' so the last part is checked too: for "a/..", i
    // = 4 ends the part ".." and the name is refused.
    for (size_t i = 0; i <= Name.size(); ++i)
    {
        const unsigned char c = i < Name.size() ? static_cast<unsigned char>(Name[i]) : '/';
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
        if (c == '/')
        {
            // Only a whole ".." part is refused; "..a" or "a..b" pass.
            if (i - Start == 2 && Name.compare(Start, 2, "..") == 0)
                return false;
            Start = i + 1;
        }
    }
    return true;
}

namespace
{
std::string Clean(const std::string& Text, bool KeepLineBreaks)
{
    std::string Clean = Text.substr(0, MAX_SERVER_TEXT);
    for (char& c : Clean)
        if ((static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && !(KeepLineBreaks && c == '\n'))
            c = ' ';
    return Clean;
}
}  // namespace

std::string CleanServerText(const std::string& Text)
{
    return Clean(Text, true);
}

std::string CleanServerLine(const std::string& Text)
{
    return Clean(Text, false);
}

SERVER_FILE CheckServerFile(const std::string& Dir, const std::string& Name)
{
    if (!IsSafeRelativeName(Name))
        return SERVER_FILE_UNSAFE;
    struct stat Info;
    const std::string Path = Dir + Name;
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
        return SERVER_FILE_MISSING;
    return SERVER_FILE_OK;
}

bool AcceptServerFile(const std::string& Dir, const std::string& Name, const char* What)
{
    switch (CheckServerFile(Dir, Name))
    {
    case SERVER_FILE_OK:
        return true;
    case SERVER_FILE_UNSAFE:
        // The refused name goes through CleanServerLine so its control characters cannot split the
        // log line.
        g_Logger.LogLine("Refused ", What, " name \"", CleanServerLine(Name), "\" from the server\n");
        return false;
    default:
        g_Logger.LogLine("No ", What, " file \"", Dir + Name, "\"\n");
        return false;
    }
}
