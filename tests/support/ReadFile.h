#ifndef TV_TESTS_READFILE_H
#define TV_TESTS_READFILE_H

#include <fstream>
#include <sstream>
#include <string>

// The whole file as it lies on disk; empty when it cannot be read.
inline std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

#endif
