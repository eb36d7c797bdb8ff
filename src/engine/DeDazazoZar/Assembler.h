#ifndef TV_ZOLT_ASSEMBLER_H
#define TV_ZOLT_ASSEMBLER_H

#include <SDL/SDL.h>

#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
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

// The text being assembled, one entry per line, each ending with its line
// feed. Lines and lexemes have no length limit: nothing is cut or lost.
using SourceLines = std::vector<std::string>;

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
    std::string CurrLexeme; // escapes resolved; upper case outside strings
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

    // Reads a whole file and splits it like LoadSourceString; false when
    // the file cannot be read.
    bool LoadSourceFile(const char* Path, SourceLines& Lines, long& Count);
    // Splits Text into lines, strips comments and surrounding whitespace.
    bool LoadSourceString(const char* Text, SourceLines& Lines, long& Count);
    void FreeSourceFile(SourceLines& Lines, long Count);

    // A new image (the caller owns it), or null after the first error has
    // been reported to the log.
    cScript* Assemble(const SourceLines& Lines, long Count);

    // Lexer.
    Sint32 GetNextToken();
    const char* GetCurrLexeme() const { return m_Lexer.CurrLexeme.c_str(); }
    char GetLookAheadChar() const;
    bool SkipToNextLine();
    void ResetLexer();

    static void StripComments(std::string& Line);
    static void TrimWhitespace(std::string& Line);

    // Error reports; each returns false so a failing step can return it.
    bool ExitOnCodeError(const char* Message);
    bool ExitOnCharExpectedError(char c);
    static bool ExitOnError(const char* Message);

private:
    bool Pass1(cScript& Script);
    bool Pass2(cScript& Script);
    bool ParseInstr(cScript& Script, sInstr& Instr);
    bool ParseOperand(cScript& Script, Uint32 Mask, sOp& Op);
    // Reads "[" index "]" ... for the array at StackIndex; Depth is the
    // depth of the node being read (1 for the first node of a chain).
    bool ParseElement(cScript& Script, Sint32 StackIndex, int Depth, std::unique_ptr<sElement>& Chain);
    // The variable the current lexeme names in the current function, as
    // cScript::GetSymbolByIdent finds it, remembered per function: operands
    // name the same few variables over and over.
    const sSymbolNode* FindSymbol(cScript& Script);
    const sInstrLookup* FindInstr(const char* UpperText) const;
    const sInstrLookup* FindInstr(const char* UpperText, size_t Length) const;
    // The line the lexer stands on; the last line once the text has ended.
    const std::string& CurrLine() const;
    bool IsWordToken() const;
    Sint32 ToInt32(const char* Text) const;

    // State of the function being read, for both passes.
    bool m_IsFuncActive = false;
    Sint32 m_CurrFuncParamCount = 0;
    Sint32 m_CurrFuncLocalDataSize = 0;
    std::string m_CurrFuncName;
    Sint32 m_InstrStreamSize = 0; // instructions counted by pass 1
    // Mnemonic lookup without a walk over the whole table: rows chained by
    // their first character, in table order, so the first equal row wins.
    Sint32 m_InstrFirst[256];
    Sint32 m_InstrNext[MAX_INSTR_LOOKUP_COUNT];
    // FindSymbol's memory: upper-case name -> symbol position, for the
    // function m_SymbolCacheFunc; emptied whenever a symbol is added.
    std::unordered_map<std::string, Sint32> m_SymbolCache;
    Sint32 m_SymbolCacheFunc = INT_MIN;
    // The row the lexer found for the current TOKEN_TYPE_INSTR lexeme.
    const sInstrLookup* m_pCurrInstr = nullptr;

public:
    Sint32 m_ErrorType = 0; // reserved
    Sint32 m_LastError = 0; // reserved
    const SourceLines* m_ppSourceCode = nullptr; // not owned; set during Assemble
    Sint32 m_SourceCodeSize = 0;
    bool m_IsSetStackSizeFound = false;
    sInstrLookup m_InstrTable[MAX_INSTR_LOOKUP_COUNT];
    Sint32 m_ITSize = 0;
    sLexer m_Lexer;
    Sint32 m_CurrInstrIndex = 0;
    Sint32 m_CurrFuncIndex = -1; // -1 outside functions
};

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
