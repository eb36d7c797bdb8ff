#ifndef TV_TESTS_SUPPORT_PNG_H
#define TV_TESTS_SUPPORT_PNG_H

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Writes 8-bit RGBA pixels (0xRRGGBBAA, top row first) as a PNG file whose
// image data are stored uncompressed: enough for test pictures and for
// screenshots to look at, without a compression library. False when the
// file cannot be written.
inline bool WritePng(const std::string& Path, int w, int h, const std::vector<Uint32>& Rgba)
{
    auto Crc = [](const std::string& Bytes) {
        Uint32 c = 0xFFFFFFFFu;
        for (unsigned char b : Bytes)
        {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto Be32 = [](std::string& s, Uint32 v) {
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            s += static_cast<char>((v >> Shift) & 0xFF);
    };
    std::string Out = "\x89PNG\r\n\x1a\n";
    auto Chunk = [&](const char* Type, const std::string& Data) {
        Be32(Out, static_cast<Uint32>(Data.size()));
        const std::string Body = Type + Data;
        Out += Body;
        Be32(Out, Crc(Body));
    };

    std::string Header;
    Be32(Header, static_cast<Uint32>(w));
    Be32(Header, static_cast<Uint32>(h));
    Header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, no interlace
    Chunk("IHDR", Header);

    std::string Raw; // each row: filter byte 0, then the pixels
    for (int y = 0; y < h; ++y)
    {
        Raw += '\0';
        for (int x = 0; x < w; ++x)
            Be32(Raw, Rgba[static_cast<size_t>(y) * w + x]);
    }
    // zlib stream of stored deflate blocks (at most 65535 bytes each).
    std::string Z = "\x78\x01";
    for (size_t At = 0; At < Raw.size() || At == 0; At += 65535)
    {
        const size_t n = std::min<size_t>(65535, Raw.size() - At);
        Z += static_cast<char>(At + n >= Raw.size() ? 1 : 0);
        Z += static_cast<char>(n & 0xFF);
        Z += static_cast<char>(n >> 8);
        Z += static_cast<char>(~n & 0xFF);
        Z += static_cast<char>((~n >> 8) & 0xFF);
        Z.append(Raw, At, n);
        if (Raw.empty())
            break;
    }
    Uint32 a = 1, b = 0;
    for (unsigned char c : Raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(Z, b << 16 | a);
    Chunk("IDAT", Z);
    Chunk("IEND", "");

    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return false;
    const bool Ok = std::fwrite(Out.data(), 1, Out.size(), f) == Out.size();
    return std::fclose(f) == 0 && Ok;
}

#endif
