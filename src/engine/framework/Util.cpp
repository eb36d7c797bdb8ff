/*
 * Small helpers shared across the engine: the SDL clock, byte swapping behind the ByteOrder
 * wrappers, text splitting, comparing and parsing, whole-file loading with a checksum, text-field
 * typing and process-wide object numbers. GetFileInfo ties several together: it loads a file with
 * LoadFile, checksums the bytes and releases them with FreeFile. StringToBool relies on stricmp,
 * and Chat relies on IsValidChar.
 */
#include "Util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Uint32 GetTime()
{
    return SDL_GetTicks();
}

std::string itoa(int Value, int /*Base*/)
{
    return std::to_string(Value);
}

Uint16 endian_swaps(Uint16 v)
{
    return static_cast<Uint16>((v >> 8) | (v << 8));
}

Uint32 endian_swapl(Uint32 v)
{
    // Reverses the four bytes, for example 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

std::string inet_ntoa(Uint32 Address)
{
    // Reads the bytes in memory order, so on a little-endian host a network-order address prints
    // its first octet first.
    const Uint8* b = reinterpret_cast<const Uint8*>(&Address);
    char Text[32];
    snprintf(Text, sizeof(Text), "%i.%i.%i.%i", b[0], b[1], b[2], b[3]);
    return Text;
}

std::vector<std::string> SplitString(std::string Text, const char* Delimiter)
{
    std::vector<std::string> Pieces;
    std::string Delim = Delimiter ? Delimiter : "";
    if (Delim.empty())
    {
        Pieces.push_back(Text);
        return Pieces;
    }
    // Adjacent delimiters give empty pieces and a trailing delimiter gives an empty last piece, so
    // "a,,b," split on "," yields "a", "", "b", "".
    size_t Start = 0;
    for (;;)
    {
        size_t At = Text.find(Delim, Start);
        if (At == std::string::npos)
        {
            Pieces.push_back(Text.substr(Start));
            return Pieces;
        }
        Pieces.push_back(Text.substr(Start, At - Start));
        Start = At + Delim.size();
    }
}

bool CheckStringUntilNULL(const char* a, const char* b)
{
    if (!a || !b)
        return true;
    // Stops at the shorter text's end, so "abc" and "ab" agree.
    for (; *a && *b; ++a, ++b)
        if (*a != *b)
            return false;
    return true;
}

int stricmp(const char* a, const char* b)
{
    size_t la = std::strlen(a), lb = std::strlen(b);
    // Length is compared first, so "ab" sorts before "A" whatever the letters.
    if (la != lb)
        return la < lb ? -1 : 1;
    for (size_t i = 0; i < la; ++i)
    {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

bool IsValidChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u <= 126)
        return true;
    static const unsigned char Extra[] = {0x80, 0xA3, 0xA4, 0xA8, 0xB4, 0xC4, 0xC5,
                                          0xD6, 0xDC, 0xE4, 0xE5, 0xF6, 0xFC};
    for (unsigned char e : Extra)
        if (u == e)
            return true;
    return false;
}

char* LoadFile(const char* Filename, Uint32& Size)
{
    if (!Filename)
        return nullptr;
    FILE* f = std::fopen(Filename, "rb");
    if (!f)
        return nullptr;
    std::vector<char> Data;
    char Chunk[65536];
    size_t n;
    // Reads in chunks so the size need not be known beforehand; ferror afterwards tells a read
    // error apart from the end of the file.
    while ((n = std::fread(Chunk, 1, sizeof(Chunk), f)) > 0)
        Data.insert(Data.end(), Chunk, Chunk + n);
    bool Failed = std::ferror(f) != 0;
    std::fclose(f);
    // Directories open but do not read; files beyond 4 GiB have no Uint32 size.
    if (Failed || Data.size() > 0xFFFFFFFEu)
        return nullptr;
    // The extra byte holds the NUL, which lets the text be used as a C string.
    char* pOut = new char[Data.size() + 1];
    if (!Data.empty())
        std::memcpy(pOut, Data.data(), Data.size());
    pOut[Data.size()] = '\0';
    Size = static_cast<Uint32>(Data.size());
    return pOut;
}

void FreeFile(char* pData)
{
    delete[] pData;
}

std::string StringFromFile(std::istream& In)
{
    std::string Out;
    char c;
    // Consumes the NUL itself, leaving the stream at the byte after it.
    while (In.get(c) && c != '\0')
        Out += c;
    return Out;
}

bool StringToBool(const char* Text)
{
    if (!Text)
        return false;
    if (stricmp(Text, "no") == 0 || stricmp(Text, "false") == 0)
        return false;
    if (stricmp(Text, "yes") == 0 || stricmp(Text, "true") == 0)
        return true;
    // Any other text counts by its leading integer, so "2" is true and "abc" is false.
    return std::atoi(Text) != 0;
}

void Chat(std::string& Text, const SDL_keysym& Key)
{
    if (Key.sym == SDLK_BACKSPACE)
    {
        if (!Text.empty())
            Text.erase(Text.size() - 1);
        return;
    }
    // Only the low byte of the key's character is kept; keys with no character give 0, which
    // IsValidChar rejects.
    char c = static_cast<char>(Key.unicode & 0xFF);
    if (IsValidChar(c))
        Text += c;
}

Uint32 Checksum(const Uint8* pData, Uint32 Length)
{
    Uint32 Sum = 0;
    for (Uint32 i = 0; i < Length; ++i)
        Sum ^= static_cast<Uint32>(pData[i]) << (8 * (i % 4));
    return Sum;
}

FileInfo GetFileInfo(const char* Name)
{
    FileInfo Info;
    Uint32 Size = 0;
    char* pData = LoadFile(Name, Size);
    // An unreadable file gives an empty name with size and checksum 0.
    if (!pData)
        return Info;
    Info.Name = Name;
    Info.Size = Size;
    Info.Checksum = Checksum(reinterpret_cast<const Uint8*>(pData), Size);
    FreeFile(pData);
    return Info;
}

bool cFileList::LoadFileList(const char* /*Path*/)
{
    Free();
    return false;
}

void cFileList::Free()
{
    delete[] m_pInfo;
    m_pInfo = nullptr;
    delete[] m_pFile;
    m_pFile = nullptr;
    m_NumFiles = 0;
}

std::atomic<Uint32> cAutoIncID::m_Current{0};

// fetch_add returns the value before the increment, so the first object gets 0.
cAutoIncID::cAutoIncID() : m_ID(m_Current.fetch_add(1))
{
}
