#ifndef TV_FRAMEWORK_CONTROLCHARS_H
#define TV_FRAMEWORK_CONTROLCHARS_H

#include <cstddef>
#include <string>

// Control characters in a text that reaches a terminal, a log file or
// another player's screen can rewrite what is shown there (escape
// sequences, bells, carriage returns). They are blanked: every C0 control
// (below 32), DEL (127) and every UTF-8 encoded C1 control (U+0080 to
// U+009F, the bytes 0xC2 0x80 to 0xC2 0x9F) becomes one blank. Other bytes,
// other UTF-8 characters included, stay as they are.
//
// KeepLayout keeps line feeds and tabs, for texts whose lines and columns
// are the program's own (log lines).

// The length of the control character starting at p (of n bytes left): 1
// or 2, or 0 when none starts there.
inline size_t ControlCharAt(const char* p, size_t n, bool KeepLayout)
{
    const unsigned char c = static_cast<unsigned char>(p[0]);
    if (c < 32)
        return KeepLayout && (c == '\n' || c == '\t') ? 0 : 1;
    if (c == 127)
        return 1;
    if (c == 0xC2 && n > 1)
    {
        const unsigned char d = static_cast<unsigned char>(p[1]);
        return d >= 0x80 && d <= 0x9F ? 2 : 0;
    }
    return 0;
}

// Whether any control character stands in the n bytes at p.
inline bool HasControlChars(const char* p, size_t n, bool KeepLayout)
{
    for (size_t i = 0; i < n; ++i)
        if (ControlCharAt(p + i, n - i, KeepLayout))
            return true;
    return false;
}

// The n bytes at p with each control character replaced by one blank.
inline std::string BlankControlChars(const char* p, size_t n, bool KeepLayout)
{
    std::string Out;
    Out.reserve(n);
    for (size_t i = 0; i < n;)
    {
        const size_t Length = ControlCharAt(p + i, n - i, KeepLayout);
        if (Length)
        {
            Out += ' ';
            i += Length;
        }
        else
            Out += p[i++];
    }
    return Out;
}

inline std::string BlankControlChars(const std::string& Text, bool KeepLayout = false)
{
    return BlankControlChars(Text.data(), Text.size(), KeepLayout);
}

#endif
