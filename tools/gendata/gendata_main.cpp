#include <iostream>

#include "GenData.h"

// gendata [directory]: writes the small server set-up into the directory,
// the data directory above this program's own by default.
int main(int argc, char** argv)
{
    std::string Dir = argc > 1 ? argv[1] : "..";
    if (!GenerateServerData(Dir))
    {
        std::cerr << "gendata: cannot write into " << Dir << "\n";
        return 1;
    }
    std::cout << "gendata: wrote the server set-up into " << Dir << "\n";
    return 0;
}
