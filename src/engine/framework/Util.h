#ifndef TV_FRAMEWORK_UTIL_H
#define TV_FRAMEWORK_UTIL_H

#include <SDL/SDL.h>

#include <atomic>
#include <istream>
#include <string>
#include <vector>

// Milliseconds since SDL started; the only clock of the system.
Uint32 GetTime();

// Signed decimal text of Value (only base 10 is produced).
std::string itoa(int Value, int Base = 10);

Uint16 endian_swaps(Uint16 v);
Uint32 endian_swapl(Uint32 v);

// Host (little-endian) to network (big-endian) order and back. Kept in a
// namespace because the C library declares functions of the same names.
namespace ByteOrder
{
inline Uint16 htons(Uint16 v) { return endian_swaps(v); }
inline Uint16 ntohs(Uint16 v) { return endian_swaps(v); }
inline Uint32 htonl(Uint32 v) { return endian_swapl(v); }
inline Uint32 ntohl(Uint32 v) { return endian_swapl(v); }
}

// Dotted text of an IPv4 address held in network order.
std::string inet_ntoa(Uint32 Address);

std::vector<std::string> SplitString(std::string Text, const char* Delimiter);

// True when the texts agree as far as both have characters.
bool CheckStringUntilNULL(const char* a, const char* b);

// Equality ignoring case; texts of different length are unequal.
int stricmp(const char* a, const char* b);

// Printable ASCII and the few code-page letters text fields accept.
bool IsValidChar(char c);

// Whole file plus a NUL; null when it cannot be read. Free with FreeFile.
char* LoadFile(const char* Filename, Uint32& Size);
void FreeFile(char* pData);

// Characters up to (excluding) the first NUL or the end of the stream.
std::string StringFromFile(std::istream& In);

bool StringToBool(const char* Text);

// Text-field typing: appends the key's character or handles backspace.
void Chat(std::string& Text, const SDL_keysym& Key);

// XOR of the data into four byte lanes (byte i into lane i mod 4).
Uint32 Checksum(const Uint8* pData, Uint32 Length);

struct FileInfo
{
    std::string Name;
    Uint32 Size = 0;
    Uint32 Checksum = 0;
};
FileInfo GetFileInfo(const char* Name);

// No list format exists: LoadFileList always releases and fails.
class cFileList
{
public:
    ~cFileList() { Free(); }
    bool LoadFileList(const char* Path);
    void Free();

    Uint16 m_NumFiles = 0;
    FileInfo* m_pInfo = nullptr;
    char* m_pFile = nullptr;
};

// Process-wide object numbers, from 0, never reused. Objects are made on
// several threads (the server's main and join threads), so the counter is
// atomic.
class cAutoIncID
{
public:
    cAutoIncID();
    virtual ~cAutoIncID() = default;
    Uint32 GetID() const { return m_ID; }

private:
    Uint32 m_ID;
    static std::atomic<Uint32> m_Current;  // the next number
};

#endif
