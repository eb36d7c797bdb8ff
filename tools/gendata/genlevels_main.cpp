#include <fstream>
#include <iostream>
#include <sstream>

#include "LevelGen.h"

// genlevels SOURCE TEXT-OUTPUT [BINARY-OUTPUT]: writes the level data file
// that the level source describes, in the text form and, when a second
// output is named, in the binary form as well.
int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: genlevels SOURCE TEXT-OUTPUT [BINARY-OUTPUT]\n";
        return 2;
    }
    std::ifstream In(argv[1], std::ios::binary);
    if (!In)
    {
        std::cerr << "genlevels: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream Source;
    Source << In.rdbuf();
    std::vector<sGenTileSet> Sets;
    std::string Error;
    if (!ParseLevelSource(Source.str(), Sets, Error))
    {
        std::cerr << "genlevels: " << argv[1] << ", " << Error << "\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i)
    {
        std::ofstream Out(argv[i], std::ios::binary | std::ios::trunc);
        Out << (i == 2 ? LevelDataText(Sets) : LevelDataBinary(Sets));
        if (!Out)
        {
            std::cerr << "genlevels: cannot write " << argv[i] << "\n";
            return 1;
        }
    }
    return 0;
}
