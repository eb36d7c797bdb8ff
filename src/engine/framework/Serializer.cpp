/*
 * Byte buffer and typed reader-writer for messages. cBuffer appends at its end and reads from a
 * cursor, compacting as it goes. cSerializer writes integers big-endian, floats as their bit
 * pattern least significant byte first, and texts with a 16-bit length prefix; each Get reads back
 * what the matching Put wrote. Every call returns false on failure, and size problems with texts
 * and lists are logged.
 */
#include "Serializer.h"

#include <cstring>

#include "Logger.h"

bool cBuffer::Write(const char* Data, int Len)
{
    if (Len <= 0)
        return true;
    if (!Data)
        return false;
    // Drop what was read once it is the larger part, so a serializer that
    // is filled and drained over and over stays small.
    if (m_Current > 0 && m_Current >= m_Data.size() / 2)
    {
        m_Data.erase(m_Data.begin(), m_Data.begin() + static_cast<std::ptrdiff_t>(m_Current));
        m_Current = 0;
    }
    m_Data.insert(m_Data.end(), Data, Data + Len);
    return true;
}

bool cBuffer::Write(const std::vector<char>& Data)
{
    return Data.empty() ? true : Write(Data.data(), static_cast<int>(Data.size()));
}

bool cBuffer::Read(char* DataOut, int Len)
{
    if (!ReadConst(DataOut, Len))
        return false;
    if (Len > 0)
        m_Current += static_cast<size_t>(Len);
    // Once everything is read the storage is emptied, so the cursor stays at zero between
    // messages.
    if (m_Current == m_Data.size())
    {
        m_Data.clear();
        m_Current = 0;
    }
    return true;
}

bool cBuffer::ReadConst(char* DataOut, int Len) const
{
    if (Len <= 0)
        return true;
    // m_Current never exceeds m_Data.size(), so the subtraction cannot wrap; a short buffer leaves
    // the cursor where it was.
    if (static_cast<size_t>(Len) > m_Data.size() - m_Current)
        return false;
    // A null DataOut only checks that Len bytes are there.
    if (DataOut)
        std::memcpy(DataOut, m_Data.data() + m_Current, static_cast<size_t>(Len));
    return true;
}

namespace
{
bool PutBE(cBuffer& Buf, Uint32 v, int Bytes)
{
    char b[4];
    // Most significant byte first: 0x1234 over two bytes becomes 0x12, 0x34.
    for (int i = 0; i < Bytes; ++i)
        b[i] = static_cast<char>((v >> (8 * (Bytes - 1 - i))) & 0xFF);
    return Buf.Write(b, Bytes);
}

bool GetBE(cBuffer& Buf, Uint32& v, int Bytes)
{
    unsigned char b[4];
    if (!Buf.Read(reinterpret_cast<char*>(b), Bytes))
        return false;
    v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = (v << 8) | b[i];
    return true;
}
}  // namespace

void cSerializer::LogListTooLong(size_t Size)
{
    // The size is capped at 32 bits only for the message.
    g_Logger.LogLine("Cannot write list with size ", static_cast<Uint32>(Size > 0xFFFFFFFFu ? 0xFFFFFFFFu : Size),
                     "\n");
}

bool cSerializer::Put(const Uint8& v)
{
    char c = static_cast<char>(v);
    return m_Buffer.Write(&c, 1);
}

bool cSerializer::Put(const bool& v)
{
    return Put(static_cast<Uint8>(v ? 1 : 0));
}

bool cSerializer::Put(const Sint16& v)
{
    // A signed value travels as its two's-complement bit pattern, and Get(Sint16) maps 0xFF 0xFE
    // back to -2.
    return PutBE(m_Buffer, static_cast<Uint16>(v), 2);
}

bool cSerializer::Put(const Uint16& v)
{
    return PutBE(m_Buffer, v, 2);
}

bool cSerializer::Put(const Sint32& v)
{
    return PutBE(m_Buffer, static_cast<Uint32>(v), 4);
}

bool cSerializer::Put(const Uint32& v)
{
    return PutBE(m_Buffer, v, 4);
}

bool cSerializer::Put(const float& v)
{
    Uint32 Bits;
    std::memcpy(&Bits, &v, 4);
    char b[4];
    // Unlike the integers, the bytes go least significant first; Get(float) reassembles them in
    // the same order.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((Bits >> (8 * i)) & 0xFF);
    return m_Buffer.Write(b, 4);
}

bool cSerializer::Put(const std::string& v)
{
    // A longer text has no encoding; writing a wrapped length would
    // desynchronise every reader after it.
    if (v.size() > SERIALIZER_MAX_SHORT_COUNT)
    {
        g_Logger.LogLine("Cannot write string with size ", static_cast<Uint32>(v.size()), "\n");
        return false;
    }
    // A two-byte length, then the bytes with no terminator.
    if (!Put(static_cast<Uint16>(v.size())))
        return false;
    if (!m_Buffer.Write(v.data(), static_cast<int>(v.size())))
    {
        g_Logger.LogLine("Cannot write string with size ", static_cast<Uint32>(v.size()), "\n");
        return false;
    }
    return true;
}

bool cSerializer::Put(const Point2D& v)
{
    // && stops at the first failure, leaving any field already written in the buffer.
    return Put(v.x) && Put(v.y);
}

bool cSerializer::Put(const SDL_Rect& v)
{
    return Put(v.x) && Put(v.y) && Put(v.w) && Put(v.h);
}

bool cSerializer::Put(const cSerializer& v)
{
    Uint32 Len = v.GetLength();
    // Copies the unread bytes of v without consuming them from v.
    return Len == 0 ? true : m_Buffer.Write(v.Peek(), static_cast<int>(Len));
}

bool cSerializer::Get(Uint8& v)
{
    char c;
    if (!m_Buffer.Read(&c, 1))
        return false;
    v = static_cast<Uint8>(c);
    return true;
}

bool cSerializer::Get(char& v)
{
    return m_Buffer.Read(&v, 1);
}

bool cSerializer::Get(bool& v)
{
    Uint8 b;
    if (!Get(b))
        return false;
    v = b != 0;
    return true;
}

bool cSerializer::Get(Sint16& v)
{
    Uint32 u;
    if (!GetBE(m_Buffer, u, 2))
        return false;
    v = static_cast<Sint16>(static_cast<Uint16>(u));
    return true;
}

bool cSerializer::Get(Uint16& v)
{
    Uint32 u;
    if (!GetBE(m_Buffer, u, 2))
        return false;
    v = static_cast<Uint16>(u);
    return true;
}

bool cSerializer::Get(Sint32& v)
{
    Uint32 u;
    if (!GetBE(m_Buffer, u, 4))
        return false;
    v = static_cast<Sint32>(u);
    return true;
}

bool cSerializer::Get(Uint32& v)
{
    return GetBE(m_Buffer, v, 4);
}

bool cSerializer::Get(float& v)
{
    unsigned char b[4];
    if (!m_Buffer.Read(reinterpret_cast<char*>(b), 4))
        return false;
    Uint32 Bits = static_cast<Uint32>(b[0]) | (static_cast<Uint32>(b[1]) << 8) | (static_cast<Uint32>(b[2]) << 16) |
                  (static_cast<Uint32>(b[3]) << 24);
    std::memcpy(&v, &Bits, 4);
    return true;
}

bool cSerializer::Get(std::string& v)
{
    Uint16 Count;
    if (!Get(Count))
        return false;
    // A count larger than what remains is refused before anything is allocated; by then the two
    // length bytes are consumed and v is untouched.
    if (Count > GetLength())
    {
        g_Logger.LogLine("Cannot read string with size ", Count, "\n");
        return false;
    }
    std::string Text(Count, '\0');
    if (Count > 0 && !m_Buffer.Read(&Text[0], Count))
        return false;
    // The text ends at its first NUL: the five bytes "ab\0cd" are read as "ab", and all five are
    // consumed.
    size_t Nul = Text.find('\0');
    if (Nul != std::string::npos)
        Text.resize(Nul);
    // The swap happens only here, so every failure path above leaves v unchanged.
    v.swap(Text);
    return true;
}

bool cSerializer::Get(Point2D& v)
{
    // On failure v.x may already hold its new value.
    return Get(v.x) && Get(v.y);
}

bool cSerializer::Get(SDL_Rect& v)
{
    return Get(v.x) && Get(v.y) && Get(v.w) && Get(v.h);
}
