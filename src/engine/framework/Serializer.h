#ifndef TV_FRAMEWORK_SERIALIZER_H
#define TV_FRAMEWORK_SERIALIZER_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <vector>

#include "Geometry.h"

// Bytes written at the back and read from the front. Held as one vector
// with a read position; the stored and unread bytes behave exactly like a
// queue of chunks.
class cBuffer
{
public:
    bool Write(const char* Data, int Len);
    bool Write(const std::vector<char>& Data);
    bool Read(char* DataOut, int Len);
    bool ReadConst(char* DataOut, int Len) const;
    Uint32 GetLength() const { return static_cast<Uint32>(m_Data.size() - m_Current); }
    // Unread bytes, contiguous (valid until the next write).
    const char* Peek() const { return m_Data.data() + m_Current; }

private:
    std::vector<char> m_Data;
    size_t m_Current = 0;  // read position
};

// Largest count a 16-bit length or list count can carry.
constexpr Uint32 SERIALIZER_MAX_SHORT_COUNT = 65535;

// The system's one encoding: integers big-endian, floats little-endian
// IEEE single, texts with a 16-bit length, vectors with a 32-bit count and
// lists with a 16-bit count. Records add free functions
// SerializePut(cSerializer&, const T&) / SerializeGet(cSerializer&, T&).
class cSerializer
{
public:
    Uint32 GetLength() const { return m_Buffer.GetLength(); }
    const char* Peek() const { return m_Buffer.Peek(); }

    bool PutRaw(const char* Data, int Len) { return m_Buffer.Write(Data, Len); }
    bool PutRaw(const std::vector<char>& Data) { return m_Buffer.Write(Data); }
    bool GetRaw(char* Data, int Len) { return m_Buffer.Read(Data, Len); }
    bool GetRawConst(char* Data, int Len) const { return m_Buffer.ReadConst(Data, Len); }

    bool Put(const Uint8& v);
    bool Put(const char& v) { return Put(static_cast<const Uint8&>(static_cast<Uint8>(v))); }
    bool Put(const bool& v);
    bool Put(const Sint16& v);
    bool Put(const Uint16& v);
    bool Put(const Sint32& v);
    bool Put(const Uint32& v);
    bool Put(const float& v);
    bool Put(const std::string& v);
    bool Put(const char* v) { return Put(std::string(v ? v : "")); }
    bool Put(const Point2D& v);
    bool Put(const SDL_Rect& v);
    bool Put(const cSerializer& v);

    bool Get(Uint8& v);
    bool Get(char& v);
    bool Get(bool& v);
    bool Get(Sint16& v);
    bool Get(Uint16& v);
    bool Get(Sint32& v);
    bool Get(Uint32& v);
    bool Get(float& v);
    bool Get(std::string& v);
    bool Get(Point2D& v);
    bool Get(SDL_Rect& v);

    template <class T>
    bool Put(const std::vector<T>& v)
    {
        if (!Put(static_cast<Uint32>(v.size())))
            return false;
        for (const T& e : v)
            if (!Put(e))
                return false;
        return true;
    }

    template <class T>
    bool Put(const std::list<T>& v)
    {
        return PutRange(v.begin(), v.end(), v.size());
    }

    template <class T>
    bool Get(std::vector<T>& v)
    {
        Uint32 Count;
        if (!Get(Count))
            return false;
        // Every element takes at least one byte: a larger count is a lie.
        if (Count > GetLength())
            return false;
        v.resize(Count);
        for (T& e : v)
            if (!Get(e))
                return false;
        return true;
    }

    template <class T>
    bool Get(std::list<T>& v)
    {
        v.clear();
        return GetRange(std::back_inserter(v), static_cast<T*>(nullptr));
    }

    // Records found by argument-dependent lookup.
    template <class T>
    bool Put(const T& v)
    {
        return SerializePut(*this, v);
    }
    template <class T>
    bool Get(T& v)
    {
        return SerializeGet(*this, v);
    }

    // A list: 16-bit count, then each element. Longer lists have no
    // encoding and are refused before anything is written.
    template <class It>
    bool PutRange(It Begin, It End, size_t Size)
    {
        if (Size > SERIALIZER_MAX_SHORT_COUNT)
        {
            LogListTooLong(Size);
            return false;
        }
        if (!Put(static_cast<Uint16>(Size)))
            return false;
        for (; Begin != End; ++Begin)
            if (!Put(*Begin))
                return false;
        return true;
    }

    template <class OutIt, class T>
    bool GetRange(OutIt Out, T* /*Tag*/)
    {
        Uint16 Count;
        if (!Get(Count))
            return false;
        for (Uint16 i = 0; i < Count; ++i)
        {
            T e{};
            if (!Get(e))
                return false;
            *Out++ = e;
        }
        return true;
    }

private:
    static void LogListTooLong(size_t Size);
    cBuffer m_Buffer;
};

#endif
