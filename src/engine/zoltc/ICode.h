#ifndef TV_ZOLTC_ICODE_H
#define TV_ZOLTC_ICODE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZOLTC
{

// Instruction codes, numbered as the assembler's instruction table.
enum INSTRUCTIONS
{
    INSTR_MOV = 0, INSTR_ADD, INSTR_SUB, INSTR_MUL, INSTR_DIV, INSTR_MOD, INSTR_EXP, INSTR_NEG,
    INSTR_INC, INSTR_DEC, INSTR_AND, INSTR_OR, INSTR_XOR, INSTR_NOT, INSTR_SHL, INSTR_SHR,
    INSTR_CONCAT, INSTR_GETCHAR, INSTR_SETCHAR, INSTR_JMP, INSTR_JE, INSTR_JNE, INSTR_JG, INSTR_JL,
    INSTR_JGE, INSTR_JLE, INSTR_PUSH, INSTR_POP, INSTR_PUSHR, INSTR_POPR, INSTR_REST, INSTR_CALL,
    INSTR_RET, INSTR_CALLHOST, INSTR_PAUSE, INSTR_EXIT, INSTR_GVT, INSTR_CVT, INSTR_PRINT, INSTR_SAS,
    INSTR_LAND, INSTR_LOR, INSTR_LNOT, INSTR_RE, INSTR_RNE, INSTR_RG, INSTR_RL, INSTR_RGE, INSTR_RLE,
    INSTR_COUNT
};

extern const char* const g_Mnemonics[INSTR_COUNT];

// Operand kinds of the intermediate code; the codes are the runtime's
// value type codes for the same kinds.
enum ICODE_OP_TYPE
{
    ICODE_OP_INT = 0,
    ICODE_OP_FLOAT = 1,
    ICODE_OP_STRING_INDEX = 2,
    ICODE_OP_ELEMENT = 5,
    ICODE_OP_FUNC_INDEX = 12,
    ICODE_OP_REG = 14,
    ICODE_OP_JUMP_TARGET_INDEX = 15,
    ICODE_OP_VAR = 17
};

// One index of an array-element operand; a[1][i] is a chain of two.
struct sICodeElement
{
    enum ELEMENT_TYPE
    {
        TYPE_NONE = 0,          // Index is the constant index
        TYPE_STACK_INDEX = 1,   // Index is the symbol holding the index
        TYPE_NESTED_ELEMENT = 2 // pNested is the element holding the index
    };

    int32_t ElementType = TYPE_NONE;
    int32_t StackIndex = 0; // symbol of the array (first node only)
    int32_t Index = 0;
    std::unique_ptr<sICodeElement> pNested;
    std::unique_ptr<sICodeElement> pNext;

    sICodeElement() = default;
    sICodeElement(const sICodeElement& Other) { *this = Other; }
    sICodeElement(sICodeElement&&) = default;
    sICodeElement& operator=(const sICodeElement& Other);
    sICodeElement& operator=(sICodeElement&&) = default;
    bool operator==(const sICodeElement& Other) const;
};

// Nodes along the longest path of an index chain (dimensions and nested
// indexes together), as the assembler counts them.
int IndexChainDepth(const sICodeElement* pElement);

// An operand: literal, variable, element chain, function, register or label.
struct sICodeOp
{
    int32_t Type = ICODE_OP_INT;
    union
    {
        int32_t IntLiteral = 0; // integer, string index, symbol, function or label number
        float FloatLiteral;
    };
    std::unique_ptr<sICodeElement> pElement;

    sICodeOp() = default;
    sICodeOp(const sICodeOp& Other) { *this = Other; }
    sICodeOp(sICodeOp&&) = default;
    sICodeOp& operator=(const sICodeOp& Other);
    sICodeOp& operator=(sICodeOp&&) = default;
    // Same kind and same value (floats bit for bit).
    bool operator==(const sICodeOp& Other) const;
    bool operator!=(const sICodeOp& Other) const { return !(*this == Other); }
    // Literals; everything else names storage.
    bool IsConstant() const
    {
        return Type == ICODE_OP_INT || Type == ICODE_OP_FLOAT || Type == ICODE_OP_STRING_INDEX;
    }

    static sICodeOp Int(int32_t Value);
    static sICodeOp Float(float Value);
    static sICodeOp Of(int32_t Type, int32_t Value);
};

// The widest instructions, the conditional jumps, take three operands.
const int MAX_INSTR_OPERANDS = 3;

// Operands are held in place: one instruction costs no allocation of its own.
struct sICode
{
    int32_t Opcode = INSTR_MOV;
    int32_t OpCount = 0;
    sICodeOp OpList[MAX_INSTR_OPERANDS];
};

enum ICODE_NODE_TYPE
{
    ICODE_NODE_INSTR = 0,
    ICODE_NODE_SOURCE_LINE = 1,
    ICODE_NODE_JUMP_TARGET = 2,
    ICODE_NODE_ASM_CODE = 3
};

struct sICodeNode
{
    int32_t Type = ICODE_NODE_INSTR;
    sICode Instr;
    int32_t JumpTargetIndex = 0;
    int32_t AsmIndex = 0; // position of the text in the assembly table
};

struct sFuncNode
{
    int32_t Index = 0; // 1-based position in the function table
    std::string Name;
    bool IsHostAPI = false;
    bool Prototype = false;
    int32_t ParamCount = 0;
    std::vector<sICodeOp> DefaultParams; // literal defaults of the last parameters
    std::vector<bool> ParamByRef;        // per parameter in order; false for '#'
    std::vector<sICodeNode> ICodeStream;
};

enum SYMBOL_TYPE
{
    SYMBOL_TYPE_PARAM = 0,
    SYMBOL_TYPE_VAR = 1
};

struct sSymbolNode
{
    int32_t Index = 0;
    std::string Ident;
    int32_t Size = 0;  // array size, 0 for a scalar
    int32_t Scope = 0; // 0 global, else the owning function's Index
    int32_t Type = SYMBOL_TYPE_VAR;
    bool Reference = false; // parameter passed by reference
    bool Const = false;
    bool Inited = false;
};

struct sScriptHeader
{
    int32_t StackSize = 0;
    bool IsMainFuncPresent = false;
    int32_t MainFuncIndex = 0;
};

// Code written at global scope collects in a function of its own under
// this scope number; the compiler moves it to the start of _MAIN.
const int GLOBAL_CODE_SCOPE = -1;

// Text of a float that reads back as the same single-precision value, in
// the plain digits-point-digits form the assembler accepts.
std::string FormatFloatLiteral(float Value);

// The intermediate code of one compilation and its rendering as assembly
// text. Names are compared without regard to case.
class cICode
{
public:
    int AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type);
    sSymbolNode* GetSymbolByIdent(const char* pIdent, int Scope);
    sSymbolNode* GetSymbolByIndex(int Index);
    size_t CountSymbols(int Scope) const
    {
        auto It = m_SymbolsByScope.find(Scope);
        return It == m_SymbolsByScope.end() ? 0 : It->second.size();
    }
    int AddFunc(const char* pName, bool IsHost);
    sFuncNode* GetFuncByName(const char* pName);
    sFuncNode* GetFuncByIndex(int Index);

    int AddICodeInstr(int Scope, int Opcode, bool Append = true);
    void AddICodeOp(int Scope, int Position, const sICodeOp& Op);
    void AddICodeJumpTarget(int Scope, int Label);
    void AddICodeAsmCode(int Scope, const char* pText);

    int AddString(const std::string& Text);

    // Puts the global-scope code, and the temporaries it uses, at the start
    // of the main function, creating _MAIN when there is none.
    void MoveGlobalCodeToMain();
    // Renaming the symbols of a scope: drop their name keys, rename, then
    // key them again.
    void UnkeySymbols(int Scope);
    void RekeySymbols(int Scope);

    void Free();

    // Adds the array set-up (and a _MAIN function when a global array needs
    // one), so it is called once per intermediate code.
    std::string CodeEmission();
    std::string EmitHeader();
    std::string EmitScopeSymbols(int Scope, SYMBOL_TYPE Type);
    std::string EmitFunc(sFuncNode* pFunc);
    std::string EmitElement(const sICodeElement* pElement, bool WithName);

    std::vector<std::string> m_StringTable;
    std::vector<std::string> m_AsmTable; // texts of asm blocks, as collected
    std::deque<sFuncNode> m_FuncTable;
    std::deque<sSymbolNode> m_SymbolTable;
    sScriptHeader m_ScriptHeader;

private:
    void EmitOperand(std::string& Out, const sICodeOp& Op);

    // Lookups by lower-cased name; tables only grow, so indices stay valid.
    std::unordered_map<std::string, int> m_FuncByName;
    std::unordered_map<int, std::unordered_map<std::string, int>> m_SymbolByScope;
    // Symbol indices of each scope in creation order, so emitting one
    // function does not walk every symbol of the script.
    std::unordered_map<int, std::vector<int>> m_SymbolsByScope;
    sFuncNode m_GlobalCode;
};

} // namespace ZOLTC

#endif
