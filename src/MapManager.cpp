/*
 * Loads level data files into the map manager, which owns every tile set and level and is reached
 * through g_pMapManager. A file is in one of two forms, told apart by a prefix: a binary one or a
 * text one. cLevelDataReader reads the fields of either form and tracks how many bytes remain.
 * ReadLevel builds one level from the reader, and Read walks the file's tile-set sections and the
 * levels in each. Load keeps what it reads and logs the first problem, while Check reads the same
 * way but stores nothing and returns the problem.
 */
#include "MapManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <limits>

#include "DeDazazoZar/SafeFile.h"
#include "GameHost.h"
#include "framework/Logger.h"
#include "zoltc/ScriptList.h"

// The constructor sets it and the destructor clears it; LookupLevel reads it.
cMapManager* g_pMapManager = nullptr;

std::FILE* OpenRegularFile(const char* Name, long* pSize)
{
    // The runtime's opener refuses devices, pipes and directories without
    // blocking on them; level data and map files have no size cap of their
    // own (their contents are checked as they are read).
    const int fd = ZOLT::OpenRegularFile(Name, std::numeric_limits<size_t>::max());
    if (fd < 0)
        return nullptr;
    struct stat Info;
    // After fdopen succeeds the FILE owns fd and fclose closes it. On either failure fd is closed
    // here, and *pSize is left unchanged.
    std::FILE* pFile = fstat(fd, &Info) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!pFile)
    {
        close(fd);
        return nullptr;
    }
    if (pSize)
        *pSize = static_cast<long>(Info.st_size);
    return pFile;
}

namespace
{
constexpr char BINARY_MAGIC[] = "vss";
// The count excludes the string's terminating null, so only the prefix bytes are read and
// compared.
constexpr long BINARY_MAGIC_SIZE = 3;
// Bytes of one cell in the binary form: Tile and Flags, 16 bits each.
constexpr Sint64 BINARY_CELL_BYTES = 4;
// The text form needs at least one byte for each of a cell's two numbers.
constexpr Sint64 TEXT_CELL_BYTES = 2;

// Reads the fields of either form and counts the bytes taken, so that
// sizes can be checked against what remains. The first failure is kept
// in Error and every later read fails.
class cLevelDataReader
{
public:
    // Pos is where reading starts (past the prefix in the binary form), so Remaining counts only
    // the bytes still ahead.
    cLevelDataReader(std::FILE* pFile, long Size, bool Binary, long Pos)
        : m_pFile(pFile), m_Size(Size), m_Pos(Pos), m_Binary(Binary)
    {
    }

    bool IsBinary() const { return m_Binary; }
    Sint64 Remaining() const { return m_Size > m_Pos ? m_Size - m_Pos : 0; }
    const std::string& Error() const { return m_Error; }
    // Returns false so callers can write return Fail(...) and stop in one step.
    bool Fail(const std::string& Why)
    {
        if (m_Error.empty())
            m_Error = Why;
        return false;
    }

    // A name and, in the binary form, the spare byte after it.
    bool Name(std::string& Out)
    {
        Out.clear();
        if (!m_Error.empty())
            return false;
        if (m_Binary)
        {
            // The name runs up to a zero byte, and one more byte is then consumed and dropped.
            for (int c = Get(); c != 0; c = Get())
            {
                if (c == EOF)
                    return Fail("the file ends inside a name");
                Out.push_back(static_cast<char>(c));
            }
            if (Get() == EOF)
                return Fail("the file ends inside a name");
            return true;
        }
        // A name stands alone on its line; blank lines before it are skipped.
        for (;;)
        {
            // The previous Number puts back its delimiter, usually a newline. For "2\nforest\n"
            // the first line read here is the empty rest of the number's line and is skipped, and
            // the name is "forest". Blanks around a name are kept.
            int c = Get();
            if (c == EOF)
                return Fail("the file ends before a name");
            for (; c != EOF && c != '\n'; c = Get())
                if (c != '\r')
                    Out.push_back(static_cast<char>(c));
            if (Out.find_first_not_of(" \t\v\f") != std::string::npos)
                return true;
            Out.clear();
        }
    }

    // A number within [Low, High]: 16 bits little-endian (signed when Low
    // is below 0), or decimal text after any white space.
    bool Number(long Low, long High, long& Out)
    {
        if (!m_Error.empty())
            return false;
        if (m_Binary)
        {
            const int a = Get();
            const int b = Get();
            if (a == EOF || b == EOF)
                return Fail("the file ends inside a number");
            // Bytes 0x34, 0x12 give 0x1234, and 0xFF, 0xFF give -1 when Low < 0 but 65535
            // otherwise. Low and High are not checked here, and every caller asks for a full
            // 16-bit range.
            const Uint16 Raw = static_cast<Uint16>(a | (b << 8));
            Out = Low < 0 ? static_cast<long>(static_cast<Sint16>(Raw)) : static_cast<long>(Raw);
            return true;
        }
        int c = Get();
        while (c != EOF && std::isspace(c))
            c = Get();
        bool Negative = false;
        if (c == '-')
        {
            Negative = true;
            c = Get();
        }
        if (c == EOF)
            return Fail("the file ends inside a number");
        if (!std::isdigit(c))
            return Fail("a number was expected");
        long Value = 0;
        for (; c != EOF && std::isdigit(c); c = Get())
            if (Value <= High + 1L) // stops growing once out of range
                Value = Value * 10 + (c - '0');
        // The number must end at white space or the end of the file, so "12a" fails.
        if (c != EOF && !std::isspace(c))
            return Fail("a number was expected");
        // Putting the delimiter back lets a text Name after this number see the rest of the
        // number's line.
        Unget(c);
        if (Negative)
            Value = -Value;
        if (Value < Low || Value > High)
            return Fail("a number is out of its field's range");
        Out = Value;
        return true;
    }

private:
    int Get()
    {
        const int c = std::getc(m_pFile);
        if (c != EOF)
            ++m_Pos;
        return c;
    }
    void Unget(int c)
    {
        // ungetc of EOF is skipped, and the count goes back only when ungetc succeeds, so m_Pos
        // keeps matching the bytes consumed.
        if (c != EOF && std::ungetc(c, m_pFile) != EOF)
            --m_Pos;
    }

    std::FILE* m_pFile;
    long m_Size;
    long m_Pos;
    bool m_Binary;
    std::string m_Error;
};

constexpr long U16_MAX = 65535;

// One level: name, size and cells. False with the reader's Error set.
bool ReadLevel(cLevelDataReader& In, cLevel& Level)
{
    std::string Name;
    long w = 0, h = 0;
    if (!In.Name(Name) || !In.Number(0, U16_MAX, w) || !In.Number(0, U16_MAX, h))
        return false;
    // 64 bits, because 65535 × 65535 would overflow a 32-bit product.
    const Sint64 Cells = static_cast<Sint64>(w) * h;
    const Sint64 Needed = Cells * (In.IsBinary() ? BINARY_CELL_BYTES : TEXT_CELL_BYTES);
    // A text level of 100 × 50 needs at least 10000 bytes. The check comes before Resize, so a
    // header cannot make the level allocate more cells than the rest of the file could fill.
    if (w > MAX_LEVEL_SIDE || h > MAX_LEVEL_SIDE || Cells > MAX_LEVEL_CELLS || Needed > In.Remaining())
        return In.Fail("level " + Name + " of " + std::to_string(w) + " x " + std::to_string(h) +
                       " tiles is larger than the limits or the file");

    // Assigning a fresh level leaves nothing from whatever Level held before.
    Level = cLevel(Name);
    Level.Resize(static_cast<int>(w), static_cast<int>(h));
    long Value = 0;
    if (In.IsBinary())
    {
        // Binary cells give tile then flags, cell by cell. The text form gives the whole tile grid
        // and then the whole flag grid. Both go row by row with y outer and x inner, while storage
        // is [x][y].
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                if (!In.Number(-32768, 32767, Value))
                    return false;
                Level[x][y].Tile = static_cast<Sint16>(Value);
                if (!In.Number(0, U16_MAX, Value))
                    return false;
                Level[x][y].Flags = static_cast<Uint16>(Value);
            }
        return true;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (!In.Number(-32768, 32767, Value))
                return false;
            Level[x][y].Tile = static_cast<Sint16>(Value);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (!In.Number(0, U16_MAX, Value))
                return false;
            Level[x][y].Flags = static_cast<Uint16>(Value);
        }
    return true;
}

cLevel* LookupLevel(const char* Name)
{
    return g_pMapManager ? g_pMapManager->GetLevel(Name) : nullptr;
}

#ifdef TAVRUNE_CLIENT
void LoadTileSetImage(cTileSet& Set)
{
    // A set with an empty name gets no image.
    if (Set.GetName().empty())
        return;
    const std::string File = "tiles/" + Set.GetName() + ".png";
    cGameHost* pHost = cGameHost::GetSingletonPointer();
    // The path must pass ZOLTC::IsSafeScriptName; otherwise, or when loading fails, the image
    // stays null.
    if (pHost && ZOLTC::IsSafeScriptName(File))
        Set.SetImage(pHost->LoadImage(File));
}
#endif
} // namespace

cMapManager::cMapManager()
{
    g_pMapManager = this;
    // Lets code outside the manager resolve level names through LookupLevel while this manager
    // exists.
    SetLevelLookup(&LookupLevel);
}

cMapManager::~cMapManager()
{
    // Undoes the constructor, so no lookup reaches a destroyed manager through g_pMapManager.
    SetLevelLookup(nullptr);
    g_pMapManager = nullptr;
}

bool cMapManager::Load(const char* Filename)
{
    std::string Problem;
    // The result is ignored: problems are logged by Read, and the levels read before them are
    // kept.
    Read(Filename, true, Problem);
    return true;
}

bool cMapManager::Check(const char* Filename, std::string& Problem)
{
    return Read(Filename, false, Problem);
}

bool cMapManager::Read(const char* Filename, bool Keep, std::string& Problem)
{
    long Size = 0;
    std::FILE* pFile = OpenRegularFile(Filename, &Size);
    if (!pFile)
    {
        Problem = "does not open";
        return false;
    }
    char Magic[BINARY_MAGIC_SIZE];
    // A file shorter than the prefix is read as text; rewind returns a text file to its first
    // byte.
    const bool Binary = std::fread(Magic, 1, BINARY_MAGIC_SIZE, pFile) == BINARY_MAGIC_SIZE &&
                        std::memcmp(Magic, BINARY_MAGIC, BINARY_MAGIC_SIZE) == 0;
    if (!Binary)
        std::rewind(pFile);
    cLevelDataReader In(pFile, Size, Binary, Binary ? BINARY_MAGIC_SIZE : 0);

    long SetCount = 0;
    // If this fails, the error stops the loop before it starts and is reported below as Problem.
    In.Number(0, U16_MAX, SetCount);
    for (long i = 0; i < SetCount && In.Error().empty(); ++i)
    {
        std::string Name;
        long TW = 0, TH = 0, CountX = 0, CountY = 0, LevelCount = 0;
        if (!In.Name(Name) || !In.Number(0, U16_MAX, TW) || !In.Number(0, U16_MAX, TH) ||
            !In.Number(0, U16_MAX, CountX) || !In.Number(0, U16_MAX, CountY) ||
            !In.Number(0, U16_MAX, LevelCount))
            break;
        // MIN_TILE_SIZE also keeps tile sizes above zero.
        if (TW < MIN_TILE_SIZE || TW > MAX_TILE_SIZE || TH < MIN_TILE_SIZE || TH > MAX_TILE_SIZE)
        {
            In.Fail("tile set " + Name + " has tiles of " + std::to_string(TW) + " x " + std::to_string(TH) +
                    " pixels");
            break;
        }

        // A name already loaded keeps its first tile set; this section's
        // levels use that one.
        cTileSet* pSet = GetTileSet(Name.c_str());
        // A set is created only when kept and when it has levels. With Keep false, pSet may be
        // null, which does not matter because no level is stored.
        if (!pSet && LevelCount > 0 && Keep)
        {
            m_TileSets.emplace_back(Name, static_cast<Uint16>(TW), static_cast<Uint16>(TH),
                                    static_cast<Uint16>(CountX), static_cast<Uint16>(CountY));
            pSet = &m_TileSets.back();
#ifdef TAVRUNE_CLIENT
            LoadTileSetImage(*pSet);
#endif
        }
        for (long j = 0; j < LevelCount; ++j)
        {
            cLevel Level;
            // A level that fails part way is not stored. The reader's error then also ends the
            // outer loop.
            if (!ReadLevel(In, Level))
                break;
            // A level whose name is already loaded is still read, to move past its cells, but the
            // first one keeps the name.
            if (!Keep || GetLevel(Level.GetName().c_str()))
                continue;
            Level.SetTileSet(pSet);
            // m_Levels is a std::list, so pointers given out earlier stay valid as later files add
            // levels.
            m_Levels.push_back(std::move(Level));
        }
    }
    // Only the first error is reported, because Fail keeps the first reason it is given.
    Problem = In.Error();
    if (!Problem.empty() && Keep)
        g_Logger << "Level data file " << Filename << ": " << Problem << "; reading stopped there\n";
    std::fclose(pFile);
    return Problem.empty();
}

void cMapManager::Free()
{
    // Afterwards no pointer from GetLevel or GetTileSet refers to a live object, including those
    // in a cMap's level list and in the levels.
    m_Levels.clear();
    m_TileSets.clear();
}

cLevel* cMapManager::GetLevel(const char* Identifier)
{
    auto It = GetLevelIt(Identifier);
    return It == m_Levels.end() ? nullptr : &*It;
}

std::list<cLevel>::iterator cMapManager::GetLevelIt(const char* Identifier)
{
    // A null name finds nothing; otherwise the first level with that name is returned.
    if (!Identifier)
        return m_Levels.end();
    for (auto It = m_Levels.begin(); It != m_Levels.end(); ++It)
        if (It->GetName() == Identifier)
            return It;
    return m_Levels.end();
}

cTileSet* cMapManager::GetTileSet(const char* Identifier)
{
    // A null name finds nothing; otherwise the first set with that name is returned.
    if (!Identifier)
        return nullptr;
    for (cTileSet& Set : m_TileSets)
        if (Set.GetName() == Identifier)
            return &Set;
    return nullptr;
}
