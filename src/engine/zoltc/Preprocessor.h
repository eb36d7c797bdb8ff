#ifndef TV_ZOLTC_PREPROCESSOR_H
#define TV_ZOLTC_PREPROCESSOR_H

#include <string>
#include <vector>

#include "zoltc/Lexer.h"
#include "zoltc/Limits.h"

namespace ZOLTC
{


// Lines of a text up to its NUL: CR LF and a lone CR end a line like LF.
// A UTF-8 byte-order mark at the start is skipped.
SourceLines LoadLinesFromMem(const char* pText);
// Lines of Size bytes; NUL bytes stay in their lines for the preprocessor
// to report.
SourceLines LoadLinesFromBuffer(const char* pText, size_t Size);
// Lines of a whole regular file of at most MAX_SOURCE_FILE_SIZE bytes; a
// file that cannot be read gives an empty list (and the reason in *pWhy).
SourceLines LoadLinesFromFile(const char* pPath, std::string* pWhy = nullptr);

// A source as one text: its lines, each ending with one line feed, lie
// one after another in the text at pBase (Size bytes: the caller's, or
// Text when its line breaks had to change), except the lines kept in
// Copies (a last line that gained its line feed, and lines whose comments
// the preprocessor blanked). Lines tells where each lies (see sSourceLine:
// pBase is the text, Copies the copied lines).
struct sSourceText
{
    const char* pBase = nullptr;
    size_t Size = 0;
    std::string Text;
    std::string Copies;
    std::vector<sSourceLine> Lines;
};
// The lines of Size bytes as LoadLinesFromBuffer makes them. Without a CR
// the text is not copied: it must then outlive the lines.
void LoadTextFromBuffer(const char* pText, size_t Size, sSourceText& Out);

// Expands #include lines and blanks comments, keeping the line structure.
class cPreprocessor
{
public:
    void SetWorkDir(const std::string& Dir) { m_WorkDir = Dir; }
    // False when an include cannot be read, includes nest too deep or
    // grow the text past its bounds, or a line holds a NUL byte; the
    // report has then been logged.
    bool Preprocess(SourceLines& Lines);
    // Preprocess for a text without #include lines, which needs neither
    // the include records nor the source map. At the first #include line
    // it stops with nothing changed that was logged, and sets FoundInclude:
    // the text then takes Preprocess over its lines.
    bool PreprocessText(sSourceText& Source, bool& FoundInclude);
    const std::vector<sInclusion>& GetIncludes() const { return m_LineIncludes; }
    // Where each line of the last Preprocess came from.
    const sSourceMap& GetSourceMap() const { return m_Map; }

private:
    SourceLines* m_pSourceCode = nullptr;
    std::vector<sInclusion> m_LineIncludes;
    sSourceMap m_Map;
    std::string m_WorkDir;
};

} // namespace ZOLTC

#endif
