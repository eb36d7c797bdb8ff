#ifndef TV_ZOLT_ASSEMBLER_H
#define TV_ZOLT_ASSEMBLER_H

#include <SDL/SDL.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Limits.h"
#include "DeDazazoZar/Script.h"
#include "DeDazazoZar/Value.h"

// The two-pass assembler of ZOLT assembly text: pass 1 collects stack size,
// variables, functions, parameter counts and line labels; pass 2 writes the
// instructions. Everything outside string literals is case-insensitive.
namespace ZOLT
{

// The text being assembled, kept whole as it was given (up to its first
// NUL byte). A line, as the assembler reads it, is the text up to the next
// line feed with its comment and leading whitespace removed (trailing
// whitespace too on a last line without a line feed), always ending with
// one line feed. Lines and lexemes have no length limit: nothing is cut or
// lost. The text is read in place, so a line exists as a string only when
// one is asked for (error reports, callers listing the text).
class cSourceText
{
public:
    class const_iterator
    {
    public:
        std::string operator*() const;
        const_iterator& operator++();
        bool operator!=(const const_iterator& Other) const { return m_Line != Other.m_Line; }
        bool operator==(const const_iterator& Other) const { return m_Line == Other.m_Line; }

    private:
        friend class cSourceText;
        const cSourceText* m_pText = nullptr;
        size_t m_Line = 0;
        size_t m_Offset = 0; // where line m_Line starts in the text
    };

    size_t size() const { return m_LineCount; }
    bool empty() const { return m_LineCount == 0; }
    // Line i (below size()) as the assembler reads it.
    std::string operator[](size_t i) const;
    const_iterator begin() const;
    const_iterator end() const;
    // Empties the text and gives its memory back.
    void clear();

private:
    friend class cAssembler;
    std::string m_Text;
    size_t m_LineCount = 0; // line feeds + 1 when filled
};

using SourceLines = cSourceText;

enum TOKEN_TYPES_ASM : Sint32
{
    TOKEN_TYPE_INT = 0,
    TOKEN_TYPE_FLOAT = 1,
    TOKEN_TYPE_STRING = 2,
    TOKEN_TYPE_QUOTE = 3,
    TOKEN_TYPE_IDENT = 4,
    TOKEN_TYPE_COLON = 5,
    TOKEN_TYPE_OPEN_BRACKET = 6,
    TOKEN_TYPE_CLOSE_BRACKET = 7,
    TOKEN_TYPE_COMMA = 8,
    TOKEN_TYPE_OPEN_BRACE = 9,
    TOKEN_TYPE_CLOSE_BRACE = 10,
    TOKEN_TYPE_NEWLINE = 11,
    TOKEN_TYPE_INSTR = 12,
    TOKEN_TYPE_SETSTACKSIZE = 13,
    TOKEN_TYPE_VAR = 14,
    TOKEN_TYPE_FUNC = 15,
    TOKEN_TYPE_PARAM = 16,
    TOKEN_TYPE_REG_RETVAL = 17,
    TOKEN_TYPE_INVALID = 18,
    END_OF_TOKEN_STREAM = 19
};

enum LEX_STATES_ASM : Sint32
{
    LEX_STATE_NO_STRING = 0,
    LEX_STATE_IN_STRING = 1,
    LEX_STATE_END_STRING = 2
};

// Operand kinds an instruction accepts, one mask per operand.
enum OPERAND_MASK : Uint32
{
    OPND_ALLOW_INT = 0x01,      // integer literal
    OPND_ALLOW_FLOAT = 0x02,    // float literal
    OPND_ALLOW_STRING = 0x04,   // string literal
    OPND_ALLOW_VARIABLE = 0x08, // variable or array element
    OPND_ALLOW_LABEL = 0x10,    // line label of the current function
    OPND_ALLOW_FUNCTION = 0x20, // script function name
    OPND_ALLOW_HOSTCALL = 0x40, // host function name
    OPND_ALLOW_RETVAL = 0x80,   // _RetVal, optionally indexed
    OPND_DENY_ELEMENT = 0x100   // indexed variable or _RetVal refused
};

struct sInstrLookup
{
    char mnemonic[MAX_MNEMONIC_SIZE] = {}; // upper case
    Uint16 opcode = 0;
    std::vector<Uint32> oplist; // one OPERAND_MASK per operand
};

struct sLexer
{
    Sint32 CurrSourceLine = 0;
    size_t Index0 = 0; // start of the current lexeme in the line
    size_t Index1 = 0; // one past its end
    Sint32 CurrToken = TOKEN_TYPE_INVALID;
    Sint32 CurrLexState = LEX_STATE_NO_STRING;
};

class cAssembler
{
public:
    cAssembler() { Init(); }

    bool Init();
    // Row index, or -1 when the table is full or the mnemonic too long.
    long AddInstrLookup(const char* Mnemonic, long Opcode, long OperandCount);
    void SetOpType(long Row, long Operand, Uint32 Mask);
    // Copies the row whose mnemonic equals Text (upper-cased) into Row.
    bool GetInstrByMnemonic(const char* Text, sInstrLookup& Row) const;

    // Reads a whole file like LoadSourceString; false when the file cannot
    // be read.
    bool LoadSourceFile(const char* Path, SourceLines& Lines, long& Count);
    // Keeps a copy of Text; Count is its number of lines.
    bool LoadSourceString(const char* Text, SourceLines& Lines, long& Count);
    void FreeSourceFile(SourceLines& Lines, long Count);

    // A new image (the caller owns it), or null after the first error has
    // been reported to the log. The first form reads the first Count lines
    // of Lines; the second reads Text in place (up to its first NUL byte,
    // as LoadSourceString would keep it), which must stay unchanged until
    // it returns: the same image and reports without the copy.
    cScript* Assemble(const SourceLines& Lines, long Count);
    cScript* Assemble(std::string_view Text);

    // Lexer.
    Sint32 GetNextToken();
    const char* GetCurrLexeme() const { return m_pLexeme; }
    char GetLookAheadChar() const;
    // The same, the common case (the next character on the line) inline.
    char PeekChar() const
    {
        const size_t i = m_Lexer.Index1;
        if (i <= m_LineLength && m_pLine && m_Lexer.CurrLexState != LEX_STATE_IN_STRING &&
            static_cast<size_t>(m_Lexer.CurrSourceLine) < m_Source.LineLimit)
        {
            const char c = i < m_LineLength ? m_pLine[i] : '\n';
            if (c != ' ' && c != '\t' && c != '\r')
                return c;
        }
        return GetLookAheadChar();
    }
    bool SkipToNextLine();
    void ResetLexer();

    static void StripComments(std::string& Line);
    static void TrimWhitespace(std::string& Line);

    // Error reports; each returns false so a failing step can return it.
    bool ExitOnCodeError(const char* Message);
    bool ExitOnCharExpectedError(char c);
    static bool ExitOnError(const char* Message);

private:
    // Names of one kind found by hash: (scope, upper-case name) -> position
    // in the image's table of that kind, without building a key string per
    // look-up. Scope is a function's number, or -1 for globals and names
    // without a scope.
    // A name's hash and its first eight bytes (zero-padded): enough to
    // tell names of up to eight bytes apart without reading them again.
    struct sNameKey
    {
        Uint32 Hash;
        std::uint64_t Word;
    };
    class cNameIndex
    {
    public:
        void Clear();
        // Position of the entry, or -1; At(Position) gives an entry's name.
        template <typename NameAt>
        Sint32 Find(const sNameKey& Key, Sint32 Scope, const char* Name, size_t Length, const NameAt& At) const;
        // Adds an entry known to be absent.
        void Add(const sNameKey& Key, Sint32 Scope, size_t Length, Sint32 Position);

    private:
        struct sSlot
        {
            Uint32 Hash;
            Sint32 Scope;
            Sint32 Position; // -1: empty
            Uint32 Length;   // of the name, up to UINT32_MAX
            std::uint64_t Word;
        };
        std::vector<sSlot> m_Slots; // a power of two, at most half full
        size_t m_Used = 0;
    };

    // Where the text being assembled lies; lines are found as the lexer
    // reaches them.
    struct sSourceView
    {
        const char* pBegin = nullptr;
        const char* pEnd = nullptr;
        size_t LineLimit = 0; // lines read at most; lowered to the count once the last line is seen
    };

    cScript* AssembleView();
    bool Pass1(cScript& Script);
    bool Pass2(cScript& Script);
    bool ParseInstr(cScript& Script, sInstr& Instr);
    // The operands of a plain instruction line (numbers, names, _RetVal)
    // read straight from the line, with the results ParseInstr would
    // give; false, with the lexer untouched, for anything else, which
    // ParseInstr then reads token by token. pOps holds the row's count of
    // default operands.
    bool ParseOperandsFast(cScript& Script, const sInstrLookup& Row, sOp* pOps);
    // Gives Instr, a record just made, the Count operands at pOps (moved):
    // packed in the record when they are all plain, else in the pool.
    static void StoreOperands(cScript& Script, sInstr& Instr, sOp* pOps, size_t Count);
    bool ParseOperand(cScript& Script, Uint32 Mask, sOp& Op);
    // Reads "[" index "]" ... for the array at StackIndex; Depth is the
    // depth of the node being read (1 for the first node of a chain).
    bool ParseElement(cScript& Script, Sint32 StackIndex, int Depth, std::unique_ptr<sElement>& Chain);

    // The image's tables, filled and searched through the indices below,
    // with the rules of cScript's own AddSymbol, GetSymbolByIdent and the
    // like. Add returns the new position, or -1 when the name is taken in
    // its scope; Find looks up the current lexeme. Name is upper case.
    Sint32 AddSymbol(cScript& Script, const char* Name, size_t Length, const sNameKey& Key, Sint32 StackIndex,
                     Sint32 FuncIndex);
    // The Find forms with a key take the name upper case and zero-padded
    // as LexemeKey reads it.
    const sSymbolNode* FindSymbol(const cScript& Script, const sNameKey& Key, const char* Name, size_t Length) const;
    const sSymbolNode* FindSymbol(const cScript& Script) const
    {
        return FindSymbol(Script, LexemeKey(), m_pLexeme, m_LexemeLength);
    }
    Sint32 AddLabel(cScript& Script, const char* Name, size_t Length, const sNameKey& Key, Sint32 TargetIndex,
                    Sint32 FuncIndex);
    const sLabelNode* FindLabel(const cScript& Script, const sNameKey& Key, const char* Name, size_t Length) const;
    const sLabelNode* FindLabel(const cScript& Script) const
    {
        return FindLabel(Script, LexemeKey(), m_pLexeme, m_LexemeLength);
    }
    Sint32 AddFunc(cScript& Script, Uint32 EntryPoint);
    const sFuncNode* FindFunc(const cScript& Script, const sNameKey& Key, const char* Name, size_t Length) const;
    const sFuncNode* FindFunc(const cScript& Script) const
    {
        return FindFunc(Script, LexemeKey(), m_pLexeme, m_LexemeLength);
    }
    // Position of the name in the host-call table, added when new.
    Sint32 AddHostCall(cScript& Script, const sNameKey& Key, const char* Name, size_t Length);
    Sint32 AddHostCall(cScript& Script) { return AddHostCall(Script, LexemeKey(), m_pLexeme, m_LexemeLength); }

    // Padded: the upper-case text zero-padded to MAX_MNEMONIC_SIZE bytes.
    const sInstrLookup* FindInstr(const char* Padded, size_t Length) const
    {
        if (Length >= MAX_MNEMONIC_SIZE)
            return nullptr;
        std::uint64_t w[2];
        std::memcpy(w, Padded, sizeof(w));
        for (Sint32 i = m_InstrFirst[static_cast<unsigned char>(Padded[0])]; i >= 0; i = m_InstrNext[i])
            if (m_InstrLength[i] == Length && m_InstrWords[i][0] == w[0] && m_InstrWords[i][1] == w[1])
                return &m_InstrTable[i];
        return nullptr;
    }
    // Key of the current lexeme (upper case outside strings).
    sNameKey LexemeKey() const { return KeyOf(m_pLexeme, m_LexemeLength); }
    // Key of a name followed by at least eight zero bytes.
    static sNameKey KeyOf(const char* Padded, size_t Length);
    // The line the lexer stands on, with its line feed; the last line once
    // the text has ended.
    std::string CurrLine() const;
    // Makes line m_Lexer.CurrSourceLine, starting at pRaw, the current one.
    void EnterLine(const char* pRaw);
    bool IsWordToken() const;
    Sint32 ToInt32(const char* Text) const;
    // The current lexeme as a decimal integer (a TOKEN_TYPE_INT lexeme).
    Sint32 LexemeToInt32() const;
    void GrowLexeme(size_t Size);
    // GetNextToken inside a string (kept apart: the common path stays small).
    [[gnu::noinline]] Sint32 ScanString();

    // State of the function being read, for both passes.
    bool m_IsFuncActive = false;
    Sint32 m_CurrFuncParamCount = 0;
    Sint32 m_CurrFuncLocalDataSize = 0;
    Sint32 m_InstrStreamSize = 0; // instructions counted by pass 1
    // Mnemonic lookup without a walk over the whole table: rows chained by
    // their first character, in table order, so the first equal row wins;
    // each row's mnemonic also as two zero-padded words for the comparison.
    Sint32 m_InstrFirst[256];
    Sint32 m_InstrNext[MAX_INSTR_LOOKUP_COUNT];
    std::uint64_t m_InstrWords[MAX_INSTR_LOOKUP_COUNT][2];
    Uint8 m_InstrLength[MAX_INSTR_LOOKUP_COUNT];
    // The row the lexer found for the current TOKEN_TYPE_INSTR lexeme.
    const sInstrLookup* m_pCurrInstr = nullptr;

    cNameIndex m_Symbols;   // scope: the owning function; -1 for globals
    cNameIndex m_Labels;    // scope: the function
    cNameIndex m_Funcs;     // no scope
    cNameIndex m_HostCalls; // no scope

    // The text and the lexer's place in it.
    sSourceView m_Source;
    const char* m_pLine = nullptr;     // current line's text, after its leading whitespace
    size_t m_LineLength = 0;           // its length without the line feed (the lexer sees one after it)
    const char* m_pNextLine = nullptr; // where the next line starts; null after the last line
    const char* m_pSemicolon = nullptr; // first ';' at or after the current line, or pEnd
    // Pass 1 notes where each line lies and what its first token is when
    // that decides pass 2's work: a mnemonic, or a token pass 2 passes
    // over. Pass 2 reads these notes instead of finding the lines and
    // reading those tokens again. A note is 8 bytes, as many as a line
    // of emitted text often has: where the line lies follows from where
    // the one before it ends, for the usual line, whose line feed comes
    // right after its text (no comment, not the last line); other lines
    // are found in the text again. A text of 4 GiB or more is read
    // without notes.
    struct sLineNote
    {
        Uint32 Length;   // m_LineLength
        Uint8 Lead;      // blanks before m_pLine, or NOTE_IN_TEXT
        Uint8 Token;     // the first token: TOKEN_TYPE_INSTR, NOTE_PASSED_OVER or NOTE_UNKNOWN
        Uint8 Row;       // a mnemonic's row in m_InstrTable
        Uint8 InstrEnd;  // Index1 after the mnemonic (it starts the line)
    };
    static constexpr Uint8 NOTE_UNKNOWN = 0xFF;     // read the token again
    static constexpr Uint8 NOTE_PASSED_OVER = 0xFE; // pass 2 does nothing with the line
    // Lead of a line found in the text again: its line feed does not
    // follow it (a comment, the last line), or it has 255 blanks or more.
    static constexpr Uint8 NOTE_IN_TEXT = 0xFF;
    // The note's place fields for the line just entered (m_pLine,
    // m_LineLength, m_pNextLine), which starts at pRaw.
    sLineNote PlaceNote(const char* pRaw) const
    {
        const size_t Lead = static_cast<size_t>(m_pLine - pRaw);
        const bool Derived = m_pNextLine && m_pNextLine == m_pLine + m_LineLength + 1 && Lead < NOTE_IN_TEXT;
        return {static_cast<Uint32>(m_LineLength), static_cast<Uint8>(Derived ? Lead : NOTE_IN_TEXT), NOTE_UNKNOWN,
                0, 0};
    }
    enum LINE_NOTES : Uint8
    {
        LINE_NOTES_OFF = 0,   // lines are found in the text
        LINE_NOTES_WRITE = 1, // found and noted (pass 1)
        LINE_NOTES_READ = 2   // taken from the notes (pass 2)
    };
    std::vector<sLineNote> m_LineNotes; // by line number
    Uint8 m_LineNoteMode = LINE_NOTES_OFF;
    // The first token of the line the lexer starts, from the notes when
    // they have it. A line passed over gives TOKEN_TYPE_NEWLINE.
    Sint32 GetFirstToken()
    {
        if (m_LineNoteMode == LINE_NOTES_READ && m_Lexer.Index1 == 0 &&
            static_cast<size_t>(m_Lexer.CurrSourceLine) < m_Source.LineLimit)
        {
            const sLineNote& Note = m_LineNotes[static_cast<size_t>(m_Lexer.CurrSourceLine)];
            if (Note.Token == TOKEN_TYPE_INSTR)
            {
                // The lexeme itself is not restored: whatever reads the
                // line further lexes again before it looks at a lexeme.
                m_Lexer.Index0 = 0;
                m_Lexer.Index1 = Note.InstrEnd;
                m_pCurrInstr = &m_InstrTable[Note.Row];
                return m_Lexer.CurrToken = TOKEN_TYPE_INSTR;
            }
            if (Note.Token == NOTE_PASSED_OVER)
                return m_Lexer.CurrToken = TOKEN_TYPE_NEWLINE;
        }
        return NoteFirstToken();
    }
    Sint32 NoteFirstToken();
    // Pass 1, done with a line: reads on over the plain lines after it
    // (blank, an instruction, a label, a variable declaration without
    // size) with the results of the token path, noting each, and stops
    // before any other line or any line that would not be accepted.
    void ReadPlainLines(cScript& Script);
    // SkipToNextLine with the next line's place taken from the notes.
    bool NextNotedLine()
    {
        const size_t Line = static_cast<size_t>(m_Lexer.CurrSourceLine) + 1;
        if (m_LineNoteMode != LINE_NOTES_READ || Line >= m_Source.LineLimit)
            return SkipToNextLine();
        m_Lexer.CurrSourceLine = static_cast<Sint32>(Line);
        m_Lexer.Index0 = 0;
        m_Lexer.Index1 = 0;
        m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
        const sLineNote& Note = m_LineNotes[Line];
        if (Note.Lead == NOTE_IN_TEXT)
        {
            EnterLine(m_pNextLine);
            return true;
        }
        m_pLine = m_pNextLine + Note.Lead;
        m_LineLength = Note.Length;
        m_pNextLine = m_pLine + m_LineLength + 1;
        return true;
    }
    // The current lexeme, NUL-terminated and followed by LEXEME_PADDING
    // zero bytes (read by the word comparison with mnemonics and by the
    // hash, a word at a time).
    static constexpr size_t LEXEME_PADDING = MAX_MNEMONIC_SIZE;
    std::vector<char> m_LexemeBuffer;
    char* m_pLexeme = nullptr;
    size_t m_LexemeLength = 0;
    // A name kept while the lexer reads on (declarations, labels).
    std::string m_Name;

public:
    Sint32 m_ErrorType = 0; // reserved
    Sint32 m_LastError = 0; // reserved
    bool m_IsSetStackSizeFound = false;
    sInstrLookup m_InstrTable[MAX_INSTR_LOOKUP_COUNT];
    Sint32 m_ITSize = 0;
    sLexer m_Lexer;
    Sint32 m_CurrInstrIndex = 0;
    Sint32 m_CurrFuncIndex = -1; // -1 outside functions
};

inline cAssembler::sNameKey cAssembler::KeyOf(const char* Padded, size_t Length)
{
    // Word by word over the zero-padded name.
    std::uint64_t Word;
    std::memcpy(&Word, Padded, sizeof(Word));
    std::uint64_t h = (Word ^ (0x9E3779B97F4A7C15ull * (Length + 1))) * 0xBF58476D1CE4E5B9ull;
    for (size_t i = sizeof(Word); i < Length; i += sizeof(Word))
    {
        std::uint64_t w;
        std::memcpy(&w, Padded + i, sizeof(w));
        h = (h ^ (h >> 31) ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    return {static_cast<Uint32>(h), Word};
}

// Character and text classes of assembly text.
bool IsCharNumeric(char c);
bool IsCharWhitespace(char c); // space, tab, carriage return
bool IsCharIdent(char c);
bool IsCharDelimiter(char c);
bool IsValidString(const char* Text);
bool IsStringInt(const char* Text);
bool IsStringFloat(const char* Text);
bool IsStringIdent(const char* Text);

} // namespace ZOLT

#endif
