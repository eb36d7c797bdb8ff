#include "zoltc/Preprocessor.h"

#include <cstring>
#include <list>

#include "DeDazazoZar/SafeFile.h"

#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLTC
{

SourceLines LoadLinesFromMem(const char* pText)
{
    return LoadLinesFromBuffer(pText, std::strlen(pText));
}

SourceLines LoadLinesFromBuffer(const char* pText, size_t Size)
{
    SourceLines Lines;
    const char* p = pText;
    const char* const pStop = pText + Size;
    // Editors may put a UTF-8 byte-order mark before the first line.
    if (Size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    for (;;)
    {
        // A line runs to the next CR, LF or the end of the text.
        const char* pEnd = p;
        while (pEnd < pStop && *pEnd != '\r' && *pEnd != '\n')
            ++pEnd;
        std::string Line;
        Line.reserve(static_cast<size_t>(pEnd - p) + 1);
        Line.append(p, pEnd);
        Line += '\n';
        Lines.push_back(std::move(Line));
        if (pEnd == pStop)
            break;
        p = pEnd + ((pEnd[0] == '\r' && pEnd + 1 < pStop && pEnd[1] == '\n') ? 2 : 1);
    }
    return Lines;
}

SourceLines LoadLinesFromFile(const char* pPath, std::string* pWhy)
{
    std::string Text;
    if (!ZOLT::ReadRegularFile(pPath, MAX_SOURCE_FILE_SIZE, Text, pWhy))
        return SourceLines();
    return LoadLinesFromBuffer(Text.data(), Text.size());
}

namespace
{

// Blanks comments in one line; the two flags carry over to the next line.
void BlankComments(std::string& Line, bool& InString, bool& InBlock)
{
    size_t Start = 0;
    if (!InString && !InBlock)
    {
        // Outside strings and comments only a quote or a slash changes
        // anything: the walk starts at the first one, if any.
        const char* pText = Line.data();
        const size_t Size = Line.size();
        while (Start < Size && pText[Start] != '"' && pText[Start] != '/')
            ++Start;
        if (Start == Size)
            return;
    }
    for (size_t p = Start; p < Line.size(); ++p)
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
    m_Map = sSourceMap();
    m_Map.Files.emplace_back();
    bool InString = false;
    bool InBlock = false;
    // The texts that enclose the current line, innermost last: where each
    // ends among the lines and the origin of its next line. Their count
    // less one is the include depth. The origin of every line is recorded
    // as the walk passes it.
    struct sEnclosing
    {
        long End;
        sLineOrigin Next;
    };
    std::vector<sEnclosing> Enclosing;
    Enclosing.push_back(sEnclosing{-1, sLineOrigin{0, 1}});
    m_Map.Lines.reserve(Lines.size());
    size_t Bytes = 0;
    for (const std::string& Line : Lines)
        Bytes += Line.size();
    // The report of a line that cannot be taken, in the compiler's form.
    auto Report = [this](const std::string& Message, const sLineOrigin& At) {
        g_Logger << "Error: " << Message << "\nLine " << At.Line;
        if (At.File > 0)
            g_Logger << " in " << m_Map.Files[static_cast<size_t>(At.File)];
        g_Logger << "\n";
    };

    long i = 0;
    SourceLines::iterator It = Lines.begin();
    while (It != Lines.end())
    {
        // The main text (End -1) never ends before its lines do.
        while (Enclosing.back().End >= 0 && i >= Enclosing.back().End)
            Enclosing.pop_back();
        const sLineOrigin At = Enclosing.back().Next;
        std::string& Line = *It;
        if (Line.find('\0') != std::string::npos)
        {
            Report("NUL byte in the source", At);
            return false;
        }
        if (Line.empty() || Line[0] != '#' || Line.compare(1, 7, "include") != 0 || Line.size() <= 9)
        {
            if (Line.empty() || Line[0] != '#')
                BlankComments(Line, InString, InBlock);
            m_Map.Lines.push_back(At);
            ++Enclosing.back().Next.Line;
            ++It;
            ++i;
            continue;
        }
        const std::string Path = m_WorkDir + Line.substr(9, Line.size() - 10);
        if (Enclosing.size() - 1 >= static_cast<size_t>(MAX_INCLUDE_DEPTH))
        {
            g_Logger << "Error: Includes nested deeper than " << MAX_INCLUDE_DEPTH << " levels at the file "
                     << Path << "\n";
            return false;
        }
        std::string Why;
        SourceLines Included = LoadLinesFromFile(Path.c_str(), &Why);
        if (Included.empty())
        {
            // Compiling on without the text would give a program other
            // than the one written.
            Report("Unable to include the file " + Path + " (" + Why + ")", At);
            return false;
        }
        const long n = static_cast<long>(Included.size());
        size_t Added = 0;
        for (const std::string& New : Included)
            Added += New.size();
        if (Lines.size() - 1 + Included.size() > MAX_SOURCE_LINES || Bytes + Added > MAX_SOURCE_BYTES)
        {
            g_Logger << "Error: Including the file " << Path << " makes the source longer than "
                     << MAX_SOURCE_LINES << " lines or " << MAX_SOURCE_BYTES << " bytes\n";
            return false;
        }
        Bytes += Added;
        sInclusion Record;
        Record.LineNum = static_cast<int32_t>(i);
        Record.NumLines = static_cast<int32_t>(n);
        m_LineIncludes.push_back(Record);
        const int32_t File = static_cast<int32_t>(m_Map.Files.size());
        m_Map.Files.push_back(Path);

        It = Lines.erase(It);
        It = Lines.insert(It, Included.begin(), Included.end());
        // The include line gives way to the included text.
        ++Enclosing.back().Next.Line;
        for (sEnclosing& Outer : Enclosing)
            if (Outer.End >= 0)
                Outer.End += n - 1;
        Enclosing.push_back(sEnclosing{i + n, sLineOrigin{File, 1}});
    }
    return true;
}

} // namespace ZOLTC
