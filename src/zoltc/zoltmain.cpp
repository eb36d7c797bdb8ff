// zoltc: takes one ZOLT source file through compiling, assembling, storing
// and, when asked, running its _Main.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <string>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Application.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "zoltc/Compiler.h"

namespace
{
// One word of standard input; the end of input answers no.
std::string ReadWord()
{
    std::string Word;
    if (!(std::cin >> Word))
        return std::string();
    return Word;
}

bool IsYes(const std::string& Word)
{
    std::string Lower;
    for (char c : Word)
        Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Lower == "y" || Lower == "yes";
}

bool Ask(const std::string& Question)
{
    g_Logger << Question;
    return IsYes(ReadWord());
}

// The file name without its extension. Only a '.' inside the last path
// component counts: "./test" keeps its name.
std::string BaseName(const std::string& Path)
{
    size_t Dot = Path.rfind('.');
    size_t Slash = Path.find_last_of("/\\");
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return Path;
    return Path.substr(0, Dot);
}

// True when Out names the file In (the same path, or the same file
// reached another way): writing it would destroy the source.
bool SameFile(const std::string& In, const std::string& Out)
{
    if (In == Out)
        return true;
    struct stat A, B;
    return stat(In.c_str(), &A) == 0 && stat(Out.c_str(), &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// The end-of-run pause waits for a key only when someone can press one.
void Pause()
{
    if (!isatty(STDIN_FILENO))
        return;
    std::cout << "Press Enter to continue...\n" << std::flush;
    std::cin.clear();
    std::string Line;
    std::getline(std::cin, Line);
    if (Line.empty() && std::cin.good())
        std::getline(std::cin, Line);
}

// Compiles, stores and runs; false when a step failed.
bool Run(int argc, char** argv, std::ofstream& LogFile)
{
    bool Presets = false;
    std::string Source, AsmAnswer, ExeAnswer;
    for (int i = 0; i < argc; ++i)
        g_Logger << "argv[" << i << "]: " << argv[i] << "\n";
    if (argc > 1)
    {
        Source = argv[1];
        AsmAnswer = "n";
        ExeAnswer = "y";
        Presets = true;
    }
    g_Logger.AddStream(LogFile);
    g_Logger << "\n";

    ZOLTC::cCompiler Compiler;
    if (!Presets)
    {
        g_Logger << "Enter source file (located in ./scripts/): ";
        Source = ReadWord();
    }
    std::string Base = BaseName(Source);
    std::string Path;
    if (Presets)
    {
        size_t Slash = Source.find_last_of("/\\");
        std::string WorkDir = Slash == std::string::npos ? "./scripts/" : Source.substr(0, Slash + 1);
        Compiler.SetWorkDir(WorkDir);
        g_Logger << "WorkDir: " << WorkDir << "\n";
        Path = Source;
    }
    else
    {
        Path = "./scripts/" + Source;
    }

    std::string SourceText;
    if (!ZOLTC::cCompiler::ReadSource(Path.c_str(), SourceText))
    {
        g_Logger << "Couldn't open sourcefile " << Path << "\n";
        return false;
    }
    g_Logger << "Compiling " << Path << "\n";
    Uint32 Start = GetTime();
    ZOLTC::cICode* pCode = Compiler.CompileText(SourceText.data(), SourceText.size());
    // Each stage's input goes as soon as the next stage has its own form of
    // it: the source here, the assembly text once it is assembled, the
    // assembler's tables with it; a large script never holds them all.
    std::string().swap(SourceText);
    g_Logger << "ASDASD\n";
    if (!pCode)
    {
        g_Logger << "Failed to compile\n";
        return false;
    }
    g_Logger << "Emitting code...\n";
    std::string Text = pCode->CodeEmission();
    delete pCode;
    g_Logger << Text << "\n\n";
    g_Logger << "Compiled successfully in " << static_cast<Uint32>(GetTime() - Start) << " ms\n";

    bool Ok = true;
    std::string Prefix = Presets ? Base : "./scripts/" + Base;
    std::string AsmName = Prefix + ".zas";
    bool StoreAsm = Presets ? IsYes(AsmAnswer) : Ask("Store assembly script (as " + AsmName + ")? ");
    if (StoreAsm && SameFile(Path, AsmName))
    {
        g_Logger << "Refusing to write " << AsmName << " over the source file\n";
        Ok = false;
    }
    else if (StoreAsm)
    {
        std::ofstream Out(AsmName.c_str(), std::ios::out | std::ios::trunc | std::ios::binary);
        if (Out.is_open() && Out.good() && (Out << Text) && (Out.flush()))
        {
            g_Logger << "Assembly script " << AsmName << " stored successfully\n";
        }
        else
        {
            g_Logger << "Unable to write to file " << AsmName << "\n";
            Ok = false;
        }
    }

    if (Text.empty())
    {
        g_Logger << "Unable to load source code into the assembler\n";
        return false;
    }
    // Assembled where it lies: the same image and reports without a copy.
    ZOLT::cScript* pScript = ZOLT::cAssembler().Assemble(std::string_view(Text));
    std::string().swap(Text);
    if (!pScript)
    {
        g_Logger << "Failed to assemble! :S\n";
        return false;
    }
    g_Logger << "Assembled script successfully!\n\n";

    std::string ExeName = Prefix + ".zes";
    bool StoreExe = Presets ? IsYes(ExeAnswer) : Ask("Store executable script (as " + ExeName + ")? ");
    if (StoreExe && SameFile(Path, ExeName))
    {
        g_Logger << "Refusing to write " << ExeName << " over the source file\n";
        Ok = false;
    }
    else if (StoreExe)
    {
        if (pScript->SaveToFile(ExeName.c_str()))
        {
            g_Logger << "Stored executable file " << ExeName << " successfully\n";
        }
        else
        {
            g_Logger << "Unable to write to file " << ExeName << "\n";
            Ok = false;
        }
    }

    const ZOLT::sFuncNode* pMain = pScript->GetFuncByName("_main");
    if (!pMain)
    {
        g_Logger << "Couldn't find main function to execute\n";
    }
    else if (Ask("Want to execute the script (via _Main())? "))
    {
        // No host functions are bound: every host call the script makes
        // does nothing.
        ZOLT::cVirtualMachine VM;
        VM.Init();
        VM.CallFunction(pScript, pMain, nullptr, 0);
    }
    delete pScript;
    g_Logger << "\n";
    return Ok;
}
}  // namespace

int main(int argc, char** argv)
{
    g_Logger.AddStream(std::cout);
    bool Ok;
    {
        cApplication App(nullptr, nullptr);
        App.SetAppPath(argv[0]);
        std::ofstream LogFile("./zoltc.log", std::ios::out | std::ios::trunc);
        Ok = Run(argc, argv, LogFile);
        Pause();
        g_Logger.RemoveStream(LogFile);
    }
    return Ok ? 0 : 1;
}
