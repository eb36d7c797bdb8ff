#include <iostream>

#include "GenData.h"

// gendata DIRECTORY: writes the small server set-up of the tests into the
// directory. It names no default: the data directory holds the bundled
// content, which this set-up would replace.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: gendata DIRECTORY\n";
        return 2;
    }
    const std::string Dir = argv[1];
    if (!GenerateServerData(Dir))
    {
        std::cerr << "gendata: cannot write into " << Dir << "\n";
        return 1;
    }
    std::cout << "gendata: wrote the server set-up into " << Dir << "\n";
    return 0;
}
