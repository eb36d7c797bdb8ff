#include "zoltc/Preprocessor.h"

#include <cstring>

#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLTC
{

SourceLines LoadLinesFromMem(const char* pText)
{
    SourceLines Lines;
    const char* p = pText;
    for (;;)
    {
        // A line runs to the next CR, LF or the terminating NUL.
        const char* pEnd = p + std::strcspn(p, "\r\n");
        std::string Line;
        Line.reserve(static_cast<size_t>(pEnd - p) + 1);
        Line.append(p, pEnd);
        Line += '\n';
        Lines.push_back(std::move(Line));
        if (*pEnd == '\0')
            break;
        p = pEnd + ((pEnd[0] == '\r' && pEnd[1] == '\n') ? 2 : 1);
    }
    return Lines;
}

SourceLines LoadLinesFromFile(const char* pPath)
{
    Uint32 Size = 0;
    char* pData = LoadFile(pPath, Size);
    if (!pData)
        return SourceLines();
    SourceLines Lines = LoadLinesFromMem(pData);
    FreeFile(pData);
    return Lines;
}

namespace
{

// Blanks comments in one line; the two flags carry over to the next line.
void BlankComments(std::string& Line, bool& InString, bool& InBlock)
{
    for (size_t p = 0; p < Line.size(); ++p)
    {
        const char c = Line[p];
        const char Next = p + 1 < Line.size() ? Line[p + 1] : '\0';
        // A backslash in a string escapes the next character, as the lexer
        // reads it, so "a\\" closes where the lexer closes it.
        if (InString && !InBlock && c == '\\')
        {
            ++p;
            continue;
        }
        if (c == '"' && !InBlock)
            InString = !InString;
        if (c == '/' && Next == '/' && !InString && !InBlock)
        {
            Line.erase(p);
            Line += '\n';
            return;
        }
        if (c == '/' && Next == '*' && !InString && !InBlock)
            InBlock = true;
        if (InBlock && c == '*' && Next == '/')
        {
            Line[p] = ' ';
            Line[p + 1] = ' ';
            InBlock = false;
        }
        if (InBlock && c != '\n')
            Line[p] = ' ';
    }
}

} // namespace

bool cPreprocessor::Preprocess(SourceLines& Lines)
{
    m_pSourceCode = &Lines;
    m_LineIncludes.clear();
    bool InString = false;
    bool InBlock = false;
    // End indices of the included texts that enclose the current line,
    // innermost last; their count is the include depth.
    std::vector<long> Enclosing;

    long i = 0;
    SourceLines::iterator It = Lines.begin();
    while (It != Lines.end())
    {
        while (!Enclosing.empty() && i >= Enclosing.back())
            Enclosing.pop_back();
        std::string& Line = *It;
        if (Line.empty() || Line[0] != '#')
        {
            BlankComments(Line, InString, InBlock);
            ++It;
            ++i;
            continue;
        }
        if (Line.compare(1, 7, "include") != 0 || Line.size() <= 9)
        {
            ++It;
            ++i;
            continue;
        }
        const std::string Path = m_WorkDir + Line.substr(9, Line.size() - 10);
        if (Enclosing.size() >= static_cast<size_t>(MAX_INCLUDE_DEPTH))
        {
            g_Logger << "Error: Includes nested deeper than " << MAX_INCLUDE_DEPTH << " levels at the file "
                     << Path << "\n";
            return false;
        }
        SourceLines Included = LoadLinesFromFile(Path.c_str());
        if (Included.empty())
            g_Logger << "Warning; unable to include the file " << Path << "\n";
        const long n = static_cast<long>(Included.size());
        if (Lines.size() - 1 + Included.size() > MAX_SOURCE_LINES)
        {
            g_Logger << "Error: Including the file " << Path << " makes the source longer than "
                     << MAX_SOURCE_LINES << " lines\n";
            return false;
        }
        sInclusion Record;
        Record.LineNum = static_cast<int32_t>(i);
        Record.NumLines = static_cast<int32_t>(n);
        m_LineIncludes.push_back(Record);

        It = Lines.erase(It);
        SourceLines::iterator First = It;
        if (n > 0)
            First = Lines.insert(It, Included.begin(), Included.end());
        It = First;
        for (long& End : Enclosing)
            End += n - 1;
        if (n > 0)
            Enclosing.push_back(i + n);
    }
    return true;
}

} // namespace ZOLTC
