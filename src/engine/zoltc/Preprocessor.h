#ifndef TV_ZOLTC_PREPROCESSOR_H
#define TV_ZOLTC_PREPROCESSOR_H

#include <string>
#include <vector>

#include "zoltc/Lexer.h"
#include "zoltc/Limits.h"

namespace ZOLTC
{


// Lines of a text up to its NUL: CR LF and a lone CR end a line like LF.
SourceLines LoadLinesFromMem(const char* pText);
// Lines of a whole file; an unreadable file gives an empty list.
SourceLines LoadLinesFromFile(const char* pPath);

// Expands #include lines and blanks comments, keeping the line structure.
class cPreprocessor
{
public:
    void SetWorkDir(const std::string& Dir) { m_WorkDir = Dir; }
    // False only when includes nest too deep or grow the text past its
    // bound; the report has then been logged.
    bool Preprocess(SourceLines& Lines);
    const std::vector<sInclusion>& GetIncludes() const { return m_LineIncludes; }

private:
    SourceLines* m_pSourceCode = nullptr;
    std::vector<sInclusion> m_LineIncludes;
    std::string m_WorkDir;
};

} // namespace ZOLTC

#endif
