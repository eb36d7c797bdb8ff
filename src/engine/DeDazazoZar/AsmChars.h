#ifndef TV_ZOLT_ASMCHARS_H
#define TV_ZOLT_ASMCHARS_H

#include <SDL/SDL.h>

#include <cstdint>
#include <cstring>

// The character classes of assembly text and the small readers the
// assembler's lexer and its plain-line paths share.
namespace ZOLT
{
namespace AsmText
{

// Character classes of the lexer, one table look-up per character.
enum CHAR_CLASS : Uint8
{
    CC_DELIMITER = 0x01,  // ends a lexeme (IsCharDelimiter)
    CC_WHITESPACE = 0x02, // IsCharWhitespace
    CC_DIGIT = 0x04,      // 0-9
    CC_IDENT = 0x08,      // IsCharIdent
    CC_FLOAT = 0x10       // digit or '.'
};

struct sCharTables
{
    Uint8 Class[256];
    char Upper[256];
    constexpr sCharTables() : Class(), Upper()
    {
        for (int c = 0; c < 256; ++c)
        {
            Upper[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            Uint8 k = 0;
            if (c >= '0' && c <= '9')
                k |= CC_DIGIT | CC_IDENT | CC_FLOAT;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
                k |= CC_IDENT;
            if (c == '.')
                k |= CC_FLOAT;
            if (c == ' ' || c == '\t' || c == '\r')
                k |= CC_WHITESPACE | CC_DELIMITER;
            if (c == '\n' || c == '"' || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}')
                k |= CC_DELIMITER;
            Class[c] = k;
        }
    }
};
inline constexpr sCharTables g_Chars;

inline Uint8 ClassOf(char c)
{
    return g_Chars.Class[static_cast<unsigned char>(c)];
}

inline bool IsBlank(char c)
{
    return (ClassOf(c) & CC_WHITESPACE) != 0;
}

// The character an escape \c in a string lexeme stands for.
inline char Unescape(char c)
{
    switch (c)
    {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
    }
}

// An upper-cased word spelled like a directive or the register: the lexer
// never reads it as an identifier.
inline bool IsReservedWord(const char* p, size_t Length)
{
    switch (Length)
    {
    case 3: return std::memcmp(p, "VAR", 3) == 0;
    case 4: return std::memcmp(p, "FUNC", 4) == 0;
    case 5: return std::memcmp(p, "PARAM", 5) == 0;
    case 7: return std::memcmp(p, "_RETVAL", 7) == 0;
    case 12: return std::memcmp(p, "SETSTACKSIZE", 12) == 0;
    default: return false;
    }
}

// The line feed ending the line that starts at p, or null on the last line.
inline const char* FindFeed(const char* p, const char* pEnd)
{
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
}

// Digits after an optional '-' (an integer lexeme) as TextToInt32 reads
// them, without the library call. Past 2^31 the value only grows, so the
// walk stops saturated.
inline Sint32 DigitsToInt32(const char* p, size_t Len)
{
    const bool Negative = Len > 0 && p[0] == '-';
    std::uint64_t v = 0;
    for (size_t i = Negative ? 1 : 0; i < Len && v <= 0x80000000u; ++i)
        v = v * 10 + static_cast<std::uint64_t>(p[i] - '0');
    if (Negative)
        return v >= 0x80000000u ? INT32_MIN : -static_cast<Sint32>(v);
    return v > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<Sint32>(v);
}

} // namespace AsmText
} // namespace ZOLT

#endif
