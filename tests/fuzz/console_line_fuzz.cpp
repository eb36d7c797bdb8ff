// libFuzzer target: arbitrary bytes as console lines. The bytes are parsed
// as one text and read line by line the way the console reads standard
// input. Nothing may be read beyond the text, every argument must be one of
// the three kinds with its integer inside the 32-bit range, and no string
// may be longer than the line it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Commands.h"

namespace
{
void Check(const sCommand& Cmd, size_t LineLength)
{
    if (Cmd.Type < COMMAND_TYPE_INVALID || Cmd.Type > COMMAND_TYPE_NOBG)
        std::abort();
    if (Cmd.Arg.size() > LineLength)
        std::abort();
    for (const sArg& a : Cmd.Arg)
    {
        if (a.Type == ARG_TYPE_INT && (a.Long < INT32_MIN || a.Long > INT32_MAX))
            std::abort();
        else if (a.Type == ARG_TYPE_STRING && std::strlen(a.String) > LineLength)
            std::abort();
        else if (a.Type != ARG_TYPE_INT && a.Type != ARG_TYPE_FLOAT && a.Type != ARG_TYPE_STRING)
            std::abort();
    }
    sCommand Copy = Cmd;
    if (Copy.Arg.size() != Cmd.Arg.size())
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // An exact-size copy, so that reading past the terminating zero is seen.
    std::unique_ptr<char[]> pText(new char[Size + 1]);
    std::memcpy(pText.get(), Data, Size);
    pText[Size] = 0;
    std::unique_ptr<sCommand> pCmd(GetInput(pText.get()));
    Check(*pCmd, std::strlen(pText.get()));

    std::FILE* f = fmemopen(const_cast<uint8_t*>(Data), Size, "rb");
    if (!f)
        return 0;
    std::string Line;
    size_t Lines = 0;
    while (ReadInputLine(f, Line))
    {
        if (Line.size() > MAX_INPUT_LINE || ++Lines > Size)
            std::abort();
        pCmd.reset(GetInput(Line.c_str()));
        Check(*pCmd, Line.size());
    }
    std::fclose(f);
    return 0;
}
