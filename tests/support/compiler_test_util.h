#ifndef TV_TESTS_COMPILER_TEST_UTIL_H
#define TV_TESTS_COMPILER_TEST_UTIL_H

#include <memory>
#include <sstream>
#include <string>

#include "framework/Logger.h"
#include "zoltc/Compiler.h"

// Everything the logger writes during a test, taken and cleared. The stream
// is never destroyed: the global logger flushes its streams when it dies.
inline std::ostringstream& LogCapture()
{
    static std::ostringstream* pStream = nullptr;
    if (!pStream)
    {
        pStream = new std::ostringstream;
        g_Logger.AddStream(*pStream);
    }
    return *pStream;
}

inline std::string TakeLog()
{
    std::string Text = LogCapture().str();
    LogCapture().str("");
    return Text;
}

// Compiles source text to assembly text; false (and the log in Report)
// when compilation fails.
inline bool CompileText(const std::string& Source, std::string& Asm, std::string* pReport = nullptr,
                        const std::string& WorkDir = "./scripts/")
{
    LogCapture();
    TakeLog();
    ZOLTC::cCompiler Compiler;
    Compiler.SetWorkDir(WorkDir);
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Source.c_str())));
    if (pReport)
        *pReport = TakeLog();
    if (!ICode)
        return false;
    Asm = ICode->CodeEmission();
    return true;
}

#endif
