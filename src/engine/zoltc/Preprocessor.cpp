#include "zoltc/Preprocessor.h"

#include <algorithm>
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

void LoadTextFromBuffer(const char* pText, size_t Size, sSourceText& Out)
{
    Out.Lines.clear();
    Out.Text.clear();
    Out.Copies.clear();
    const char* p = pText;
    const char* const pStop = pText + Size;
    if (Size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    if (!std::memchr(p, '\r', static_cast<size_t>(pStop - p)))
    {
        // Without a CR the lines stay where they are, but for the last,
        // which gains a line feed. The line ends are counted first: the
        // table then takes its size at once, where growing it would copy
        // it through fresh memory several times over.
        Out.pBase = p;
        Out.Size = static_cast<size_t>(pStop - p);
        auto NextBreak = [pStop](const char* pFrom) {
            return static_cast<const char*>(std::memchr(pFrom, '\n', static_cast<size_t>(pStop - pFrom)));
        };
        size_t Breaks = 0;
        for (const char* pAt = NextBreak(p); pAt; pAt = NextBreak(pAt + 1))
            ++Breaks;
        Out.Lines.reserve(Breaks + 1);
        const char* pLine = p;
        while (const char* pEnd = NextBreak(pLine))
        {
            Out.Lines.push_back(sSourceLine{static_cast<int32_t>(pLine - p), static_cast<int32_t>(pEnd + 1 - pLine)});
            pLine = pEnd + 1;
        }
        Out.Copies.assign(pLine, pStop);
        Out.Copies += '\n';
        Out.Lines.push_back(sSourceLine{-1, static_cast<int32_t>(Out.Copies.size())});
        return;
    }
    // Each line break gives way to one line feed, and the last line gains
    // one: the text is never longer than Size + 1.
    Out.Text.resize(Size + 1);
    char* const pOut = &Out.Text[0];
    char* q = pOut;
    char* pLine = pOut;
    // A line ends at each CR or LF (a CR LF pair makes one end).
    Out.Lines.reserve(static_cast<size_t>(std::count_if(p, pStop, [](char c) { return c == '\r' || c == '\n'; })) +
                      1);
    for (;;)
    {
        while (p < pStop && *p != '\r' && *p != '\n')
            *q++ = *p++;
        *q++ = '\n';
        Out.Lines.push_back(sSourceLine{static_cast<int32_t>(pLine - pOut), static_cast<int32_t>(q - pLine)});
        pLine = q;
        if (p == pStop)
            break;
        p += (p[0] == '\r' && p + 1 < pStop && p[1] == '\n') ? 2 : 1;
    }
    // Shorter, never moved.
    Out.Text.resize(static_cast<size_t>(q - pOut));
    Out.pBase = Out.Text.data();
    Out.Size = Out.Text.size();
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

// Blanks comments in the Size characters of one line; the two flags carry
// over to the next line. A line comment is cut off: the line then ends
// with a line feed where the comment began, and Size is its new length.
// Whether it wrote anything.
bool BlankComments(char* Line, size_t& Size, bool& InString, bool& InBlock, size_t From = 0)
{
    bool Wrote = false;
    for (size_t p = From; p < Size; ++p)
    {
        // Outside strings and comments only a quote or a slash changes
        // anything.
        if (!InString && !InBlock)
        {
            while (p < Size && Line[p] != '"' && Line[p] != '/')
                ++p;
            if (p == Size)
                return Wrote;
        }
        const char c = Line[p];
        const char Next = p + 1 < Size ? Line[p + 1] : '\0';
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
            Line[p] = '\n';
            Size = p + 1;
            return true;
        }
        if (c == '/' && Next == '*' && !InString && !InBlock)
            InBlock = true;
        if (InBlock && c == '*' && Next == '/')
        {
            Line[p] = ' ';
            Line[p + 1] = ' ';
            InBlock = false;
            Wrote = true;
        }
        if (InBlock && c != '\n')
        {
            Line[p] = ' ';
            Wrote = true;
        }
    }
    return Wrote;
}

void BlankComments(std::string& Line, bool& InString, bool& InBlock)
{
    size_t Size = Line.size();
    BlankComments(&Line[0], Size, InString, InBlock);
    Line.resize(Size);
}

bool IsIncludeLine(const char* pLine, size_t Size)
{
    return Size > 9 && pLine[0] == '#' && std::memcmp(pLine + 1, "include", 7) == 0;
}

} // namespace

bool cPreprocessor::PreprocessText(sSourceText& Source, bool& FoundInclude)
{
    FoundInclude = false;
    m_LineIncludes.clear();
    m_Map = sSourceMap();
    bool InString = false;
    bool InBlock = false;
    const char* const pBase = Source.pBase;
    const char* const pTextEnd = pBase + Source.Size;
    // Most texts hold no NUL at all: one look then spares one per line.
    const bool AnyNul = std::memchr(pBase, 0, Source.Size) != nullptr ||
                        std::memchr(Source.Copies.data(), 0, Source.Copies.size()) != nullptr;
    // Outside strings and comments a line without a quote or a slash is
    // left as it is: the next of each in the text tells which lines have
    // none.
    auto Next = [pTextEnd](const char* pFrom, char c) {
        const void* pFound = std::memchr(pFrom, c, static_cast<size_t>(pTextEnd - pFrom));
        return pFound ? static_cast<const char*>(pFound) : pTextEnd;
    };
    const char* pQuote = Next(pBase, '"');
    const char* pSlash = Next(pBase, '/');
    // The text is not written: a line whose comments are blanked is copied
    // to the end of Copies first, and the text of the rest stays as it is.
    for (size_t i = 0; i < Source.Lines.size(); ++i)
    {
        sSourceLine& Line = Source.Lines[i];
        // A line outside the text (the last one, when it is in Copies) is
        // looked through from its start.
        const bool InText = Line.At >= 0;
        const char* const pLine =
            InText ? pBase + Line.At : Source.Copies.data() + (-1 - static_cast<ptrdiff_t>(Line.At));
        size_t Size = static_cast<size_t>(Line.Size);
        if (AnyNul && std::memchr(pLine, 0, Size))
        {
            g_Logger << "Error: NUL byte in the source\nLine " << (i + 1) << "\n";
            return false;
        }
        if (IsIncludeLine(pLine, Size))
        {
            FoundInclude = true;
            return false;
        }
        if (pLine[0] == '#')
            continue;
        const char* const pEnd = pLine + Size;
        if (InText)
        {
            if (pQuote < pLine)
                pQuote = Next(pLine, '"');
            if (pSlash < pLine)
                pSlash = Next(pLine, '/');
        }
        if (!InText || InString || InBlock || pQuote < pEnd || pSlash < pEnd)
        {
            // Outside strings and comments the characters before the
            // first quote or slash change nothing.
            const size_t From =
                (!InText || InString || InBlock) ? 0 : static_cast<size_t>(std::min(pQuote, pSlash) - pLine);
            // The last line of a text read without a copy is in Copies
            // already, first, and is blanked where it is; any other is
            // blanked in a copy, kept only when something was blanked.
            const size_t Place = InText ? Source.Copies.size() : static_cast<size_t>(-1 - Line.At);
            if (InText)
                Source.Copies.append(pLine, Size);
            if (!BlankComments(&Source.Copies[Place], Size, InString, InBlock, From))
            {
                if (InText)
                    Source.Copies.resize(Place);
                continue;
            }
            Line.Size = static_cast<int32_t>(Size);
            if (InText)
            {
                Source.Copies.resize(Place + Size);
                Line.At = -1 - static_cast<int32_t>(Place);
            }
        }
    }
    return true;
}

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
