// The reading side of a fuzz target that drives a sequence of steps: the
// input is read from the front, and past its end every value is 0, so that
// any input, however short, is a whole sequence.
#ifndef TV_TESTS_FUZZSTEPS_H
#define TV_TESTS_FUZZSTEPS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <SDL/SDL_types.h>

class cFuzzSteps
{
public:
    cFuzzSteps(const uint8_t* Data, size_t Size) : m_p(Data), m_End(Data + Size) {}
    bool More() const { return m_p < m_End; }
    Uint8 Byte() { return m_p < m_End ? *m_p++ : 0; }
    // Values of several bytes read high byte first (one read after the other).
    Uint16 Word()
    {
        const Uint16 High = Byte();
        return static_cast<Uint16>(High << 8 | Byte());
    }
    Uint32 Long()
    {
        const Uint32 High = Word();
        return High << 16 | Word();
    }
    // Up to Max raw bytes.
    std::string Bytes(size_t Max)
    {
        const size_t n = Byte() % (Max + 1);
        std::string s;
        for (size_t i = 0; i < n && More(); ++i)
            s += static_cast<char>(Byte());
        return s;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_End;
};

#endif
