// How the assembler reads what emission writes: the row each mnemonic
// finds, how each name lexes, what a literal's digits and a string's
// escapes read back as.
#include "zoltc/image/ImageReading.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeDazazoZar/AsmChars.h"
#include "DeDazazoZar/Assembler.h"

namespace ZOLTC
{

using namespace ZOLT::AsmText;

namespace
{

// A zero-padded upper-case mnemonic of the assembler's table, compared a
// word at a time.
struct sMnemonicWord
{
    std::uint64_t Words[2];
    size_t Length;
};
static_assert(ZOLT::MAX_MNEMONIC_SIZE == sizeof(sMnemonicWord::Words), "a mnemonic fills two words");

struct sImageTables
{
    sImageInstr Instr[ZOLT::INSTR_COUNT];
    // Every mnemonic of the assembler, by its first character: a name
    // spelled like one is lexed as an instruction.
    std::vector<sMnemonicWord> Mnemonics[256];

    sImageTables()
    {
        const ZOLT::cAssembler Assembler;
        for (Sint32 r = 0; r < Assembler.m_ITSize; ++r)
        {
            const char* pMnemonic = Assembler.m_InstrTable[r].mnemonic;
            sMnemonicWord Word = {};
            Word.Length = std::strlen(pMnemonic);
            std::memcpy(Word.Words, pMnemonic, Word.Length);
            Mnemonics[static_cast<unsigned char>(pMnemonic[0])].push_back(Word);
        }
        for (int Op = 0; Op < ZOLT::INSTR_COUNT; ++Op)
        {
            // The row the assembler finds for the written mnemonic: the
            // first of that text in table order.
            char Upper[ZOLT::MAX_MNEMONIC_SIZE] = {};
            const size_t Length = std::strlen(g_Mnemonics[Op]);
            if (Length >= sizeof(Upper))
                continue;
            for (size_t i = 0; i < Length; ++i)
                Upper[i] = g_Chars.Upper[static_cast<unsigned char>(g_Mnemonics[Op][i])];
            for (Sint32 r = 0; r < Assembler.m_ITSize; ++r)
            {
                const ZOLT::sInstrLookup& Row = Assembler.m_InstrTable[r];
                if (std::strcmp(Row.mnemonic, Upper) != 0)
                    continue;
                if (Row.oplist.size() <= static_cast<size_t>(MAX_INSTR_OPERANDS))
                {
                    sImageInstr& Info = Instr[Op];
                    Info.Known = true;
                    Info.Opcode = Row.opcode;
                    Info.Count = static_cast<Uint8>(Row.oplist.size());
                    for (size_t i = 0; i < Row.oplist.size(); ++i)
                        Info.Mask[i] = Row.oplist[i];
                }
                break;
            }
        }
    }

    // Padded: the upper-case name zero-padded to MAX_MNEMONIC_SIZE bytes.
    bool IsMnemonic(const char* pPadded, size_t Length) const
    {
        if (Length >= ZOLT::MAX_MNEMONIC_SIZE)
            return false;
        std::uint64_t w[2];
        std::memcpy(w, pPadded, sizeof(w));
        for (const sMnemonicWord& Word : Mnemonics[static_cast<unsigned char>(pPadded[0])])
            if (Word.Length == Length && Word.Words[0] == w[0] && Word.Words[1] == w[1])
                return true;
        return false;
    }
};

const sImageTables& Tables()
{
    static const sImageTables Built;
    return Built;
}

} // namespace

const sImageInstr* AssembledInstrs()
{
    return Tables().Instr;
}

namespace
{

// Names up to this long are upper-cased in a buffer of fixed size; longer
// ones (seldom seen) in the string itself.
constexpr size_t SHORT_NAME = 64;
// Names shorter than this fit a string's own buffer (no allocation).
constexpr size_t SMALL_STRING = 16;

} // namespace

WORD_KIND UpperWord(std::string_view Name, std::string& Upper, uint32_t& Hash)
{
    const size_t Length = Name.size();
    if (Length == 0 || (ClassOf(Name[0]) & CC_DIGIT))
        return WORD_NONE;
    char Short[SHORT_NAME + ZOLT::MAX_MNEMONIC_SIZE];
    char* const p = Length <= SHORT_NAME ? Short : (Upper.resize(Length), &Upper[0]);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < Length; ++i)
    {
        const char c = Name[i];
        if (!(ClassOf(c) & CC_IDENT))
            return WORD_NONE;
        p[i] = g_Chars.Upper[static_cast<unsigned char>(c)];
        h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    }
    Hash = h ^ (h >> 15);
    if (p != Short)
        return IsReservedWord(p, Length) ? WORD_OTHER : WORD_IDENT; // too long for a mnemonic
    std::memset(Short + Length, 0, ZOLT::MAX_MNEMONIC_SIZE);
    // A short name is built in place and moved: cheaper than assign's
    // general path, and Upper is mostly a fresh table entry.
    if (Length < SMALL_STRING)
        Upper = std::string(Short, Length);
    else
        Upper.assign(Short, Length);
    return IsReservedWord(Short, Length) || Tables().IsMnemonic(Short, Length) ? WORD_OTHER : WORD_IDENT;
}

bool ReadBackString(const std::string& Text, std::string& Out)
{
    if (Text.find_first_of(std::string("\\\"\0", 3)) == std::string::npos)
    {
        // Nothing escaped: a line feed is written as \n and read back as one.
        Out = Text;
        return true;
    }
    struct sStringWriter
    {
        std::string Text;
        void Put(char c) { Text += c; }
        void PutLiteral(const char* p) { Text += p; }
    } Writer;
    Writer.Text.reserve(Text.size() + 8);
    WriteStringBody(Writer, Text);
    const std::string& Written = Writer.Text;
    // The whole text cut at a NUL byte; a quote ends the string early; a
    // backslash last escapes the closing quote.
    size_t End = 0;
    while (End < Written.size())
    {
        const char c = Written[End];
        if (c == '"' || c == '\0')
            return false;
        End += c == '\\' ? 2 : 1;
    }
    if (End != Written.size())
        return false;
    Out.clear();
    for (size_t k = 0; k < End; ++k)
    {
        char c = Written[k];
        if (c == '\\' && k + 1 < End)
        {
            c = Unescape(Written[++k]);
        }
        Out += c;
    }
    return true;
}

float ReadBackFloat(float Value)
{
    return static_cast<float>(std::strtod(FormatFloatLiteral(Value).c_str(), nullptr));
}

} // namespace ZOLTC
