#include "zoltc/ICode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZOLTC
{

const char* const g_Mnemonics[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) CompilerMnemonic,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
static_assert(ZOLT::CountOf(g_Mnemonics) == ZOLT::INSTR_COUNT, "one compiler mnemonic per opcode");

// The widest operand column: mnemonics are padded with tabs up to it.
const int MNEMONIC_COLUMN = 15;
// Bytes the emitted text is expected to take per instruction or label, per
// symbol and per function (with its head and closing lines): a guess that
// may fall short (the text then grows as usual) or be generous.
const size_t EMITTED_NODE_BYTES = 32;
const size_t EMITTED_SYMBOL_BYTES = 24;
const size_t EMITTED_FUNC_BYTES = 64;

int IndexChainDepth(const ZOLT::sElement* pElement)
{
    if (!pElement)
        return 0;
    int Deeper = IndexChainDepth(pElement->pNext);
    if (pElement->ElementType == ZOLT::sElement::TYPE_NESTED_ELEMENT)
        Deeper = std::max(Deeper, IndexChainDepth(pElement->pNested));
    return 1 + Deeper;
}

ZOLT::sOp MakeOp(Uint8 Type, Sint32 Value)
{
    ZOLT::sOp Op;
    Op.type = Type;
    Op.IntLiteral = Value;
    return Op;
}

ZOLT::sOp MakeFloatOp(float Value) { return ZOLT::sOp(Value); }

std::string FormatFloatLiteral(float Value)
{
    if (!std::isfinite(Value))
        return "0.0";
    char Buffer[128];
    // Six decimals when they are exact, the familiar form; else as many as
    // the value needs to come back unchanged.
    std::snprintf(Buffer, sizeof(Buffer), "%f", static_cast<double>(Value));
    if (static_cast<float>(std::strtod(Buffer, nullptr)) == Value)
        return Buffer;
    for (int Decimals = 7; Decimals <= MAX_FLOAT_DECIMALS; ++Decimals)
    {
        std::snprintf(Buffer, sizeof(Buffer), "%.*f", Decimals, static_cast<double>(Value));
        if (static_cast<float>(std::strtod(Buffer, nullptr)) == Value)
            break;
    }
    return Buffer;
}

namespace
{

std::string Lower(const char* pText)
{
    std::string s(pText);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}


// The string as the source wrote it, except that line feeds inside it
// (raw, or escaped by a backslash) become the escape \n, since assembly
// text ends a line at every line feed.
void EmitStringLiteral(std::string& Out, const std::string& Text)
{
    Out += '"';
    for (size_t i = 0; i < Text.size(); ++i)
    {
        const char c = Text[i];
        if (c == '\\' && i + 1 < Text.size())
        {
            if (Text[i + 1] == '\n')
                Out += "\\n";
            else
            {
                Out += c;
                Out += Text[i + 1];
            }
            ++i;
        }
        else if (c == '\n')
            Out += "\\n";
        else
            Out += c;
    }
    Out += '"';
}

// Appends the decimal text of Value, as std::to_string writes it, without
// a string of its own.
void AppendInt(std::string& Out, int32_t Value)
{
    char Text[16];
    char* p = Text + sizeof(Text);
    uint32_t u = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
    do
        *--p = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (Value < 0)
        *--p = '-';
    Out.append(p, static_cast<size_t>(Text + sizeof(Text) - p));
}

} // namespace

int cICode::AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type)
{
    std::unordered_map<std::string, int>& Names = m_SymbolByScope[Scope];
    std::string Key = Lower(pIdent);
    if (Names.count(Key))
        return -1;
    sSymbolNode Node;
    Node.Index = static_cast<int32_t>(m_SymbolTable.size());
    Node.Ident = pIdent;
    Node.Size = Size;
    Node.Scope = Scope;
    Node.Type = Type;
    m_SymbolTable.push_back(Node);
    Names.emplace(std::move(Key), Node.Index);
    m_SymbolsByScope[Scope].push_back(Node.Index);
    return Node.Index;
}

sSymbolNode* cICode::GetSymbolByIdent(const char* pIdent, int Scope)
{
    auto Names = m_SymbolByScope.find(Scope);
    if (Names == m_SymbolByScope.end())
        return nullptr;
    auto It = Names->second.find(Lower(pIdent));
    return It == Names->second.end() ? nullptr : &m_SymbolTable[It->second];
}

sSymbolNode* cICode::GetSymbolByIndex(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(m_SymbolTable.size()))
        return nullptr;
    return &m_SymbolTable[Index];
}

int cICode::AddFunc(const char* pName, bool IsHost)
{
    const std::string Key = Lower(pName);
    if (m_FuncByName.count(Key))
        return -1;
    sFuncNode Node;
    Node.Index = static_cast<int32_t>(m_FuncTable.size()) + 1;
    Node.Name = pName;
    Node.IsHostAPI = IsHost;
    m_FuncTable.push_back(std::move(Node));
    const int Index = m_FuncTable.back().Index;
    m_FuncByName.emplace(Key, Index);
    if (Key == "_main")
    {
        m_ScriptHeader.IsMainFuncPresent = true;
        m_ScriptHeader.MainFuncIndex = Index;
    }
    return Index;
}

sFuncNode* cICode::GetFuncByName(const char* pName)
{
    auto It = m_FuncByName.find(Lower(pName));
    return It == m_FuncByName.end() ? nullptr : &m_FuncTable[It->second - 1];
}

sFuncNode* cICode::GetFuncByIndex(int Index)
{
    if (Index == GLOBAL_CODE_SCOPE)
        return &m_GlobalCode;
    if (Index < 1 || Index > static_cast<int>(m_FuncTable.size()))
        return nullptr;
    return &m_FuncTable[Index - 1];
}

int cICode::AddICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, bool Append)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return -1;
    sICodeNode Node;
    Node.Type = ICODE_NODE_INSTR;
    Node.Instr.Opcode = Opcode;
    if (Append)
    {
        pFunc->ICodeStream.push_back(std::move(Node));
        return static_cast<int>(pFunc->ICodeStream.size()) - 1;
    }
    pFunc->ICodeStream.insert(pFunc->ICodeStream.begin(), std::move(Node));
    return 0;
}

void cICode::AppendICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, const ZOLT::sOp* pA, const ZOLT::sOp* pB,
                              const ZOLT::sOp* pC)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    pFunc->ICodeStream.emplace_back();
    sICode& Instr = pFunc->ICodeStream.back().Instr;
    Instr.Opcode = Opcode;
    for (const ZOLT::sOp* pOp : {pA, pB, pC})
        if (pOp && Instr.OpCount < MAX_INSTR_OPERANDS)
            Instr.OpList[Instr.OpCount++] = *pOp;
}

void cICode::AddICodeOp(int Scope, int Position, const ZOLT::sOp& Op)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc || Position < 0 || Position >= static_cast<int>(pFunc->ICodeStream.size()))
        return;
    sICode& Instr = pFunc->ICodeStream[Position].Instr;
    if (Instr.OpCount < MAX_INSTR_OPERANDS)
        Instr.OpList[Instr.OpCount++] = Op;
}

void cICode::AddICodeJumpTarget(int Scope, int Label)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    sICodeNode Node;
    Node.Type = ICODE_NODE_JUMP_TARGET;
    Node.JumpTargetIndex = Label;
    pFunc->ICodeStream.push_back(std::move(Node));
}

void cICode::AddICodeAsmCode(int Scope, const char* pText)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    sICodeNode Node;
    Node.Type = ICODE_NODE_ASM_CODE;
    Node.AsmIndex = static_cast<int32_t>(m_AsmTable.size());
    m_AsmTable.push_back(pText);
    pFunc->ICodeStream.push_back(std::move(Node));
}

int cICode::AddString(const std::string& Text)
{
    m_StringTable.push_back(Text);
    return static_cast<int>(m_StringTable.size()) - 1;
}

void cICode::MoveGlobalCodeToMain()
{
    auto Moved = m_SymbolsByScope.find(GLOBAL_CODE_SCOPE);
    const bool HasSymbols = Moved != m_SymbolsByScope.end() && !Moved->second.empty();
    if (m_GlobalCode.ICodeStream.empty() && !HasSymbols)
        return;
    if (!m_ScriptHeader.IsMainFuncPresent)
        AddFunc("_MAIN", false);
    const int Main = m_ScriptHeader.MainFuncIndex;
    sFuncNode* pMain = GetFuncByIndex(Main);
    pMain->ICodeStream.insert(pMain->ICodeStream.begin(), m_GlobalCode.ICodeStream.begin(),
                              m_GlobalCode.ICodeStream.end());
    m_GlobalCode.ICodeStream.clear();
    if (!HasSymbols)
        return;
    std::vector<int>& MainSymbols = m_SymbolsByScope[Main];
    for (int Index : Moved->second)
    {
        sSymbolNode& Symbol = m_SymbolTable[Index];
        Symbol.Scope = Main;
        m_SymbolByScope[Main].emplace(Lower(Symbol.Ident.c_str()), Index);
        MainSymbols.push_back(Index);
    }
    std::sort(MainSymbols.begin(), MainSymbols.end());
    m_SymbolsByScope.erase(GLOBAL_CODE_SCOPE);
    m_SymbolByScope.erase(GLOBAL_CODE_SCOPE);
}

void cICode::UnkeySymbols(int Scope)
{
    m_SymbolByScope[Scope].clear();
}

void cICode::RekeySymbols(int Scope)
{
    for (int Index : m_SymbolsByScope[Scope])
        m_SymbolByScope[Scope].emplace(Lower(m_SymbolTable[Index].Ident.c_str()), Index);
}

void cICode::Free()
{
    m_SymbolsByScope.clear();
    m_GlobalCode.ICodeStream.clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_FuncByName.clear();
    m_SymbolByScope.clear();
    m_AsmTable.clear();
}

std::string cICode::EmitHeader() { return "\n"; }

std::string cICode::EmitScopeSymbols(int Scope, SYMBOL_TYPE Type)
{
    std::string Out;
    AppendScopeSymbols(Out, Scope, Type);
    return Out;
}

void cICode::AppendScopeSymbols(std::string& Out, int Scope, SYMBOL_TYPE Type)
{
    bool Any = false;
    auto ScopeSymbols = m_SymbolsByScope.find(Scope);
    if (ScopeSymbols == m_SymbolsByScope.end())
        return;
    // A copy: adding _MAIN below must not disturb the walk.
    const std::vector<int> Indices = ScopeSymbols->second;
    for (int i : Indices)
    {
        const sSymbolNode& Symbol = m_SymbolTable[i];
        if (Symbol.Type != Type)
            continue;
        if (Scope != 0)
            Out += '\t';
        Out += (Type == SYMBOL_TYPE_PARAM) ? "Param\t\t" : "Var\t\t\t";
        Out += Symbol.Ident;
        Out += '\n';
        Any = true;
        if (Type == SYMBOL_TYPE_VAR && Symbol.Size > 0)
        {
            int Owner = Scope;
            if (Owner == 0)
            {
                if (!m_ScriptHeader.IsMainFuncPresent)
                    AddFunc("_MAIN", false);
                Owner = m_ScriptHeader.MainFuncIndex;
            }
            int Pos = AddICodeInstr(Owner, ZOLT::INSTR_SAS, false);
            AddICodeOp(Owner, Pos, MakeOp(ZOLT::OP_TYPE_VAR, Symbol.Index));
            AddICodeOp(Owner, Pos, MakeOp(ZOLT::OP_TYPE_INT, Symbol.Size));
        }
    }
    if (Any)
        Out += '\n';
}

std::string cICode::EmitElement(const ZOLT::sElement* pElement, bool WithName)
{
    std::string Out;
    AppendElement(Out, pElement, WithName);
    return Out;
}

void cICode::AppendElement(std::string& Out, const ZOLT::sElement* pElement, bool WithName)
{
    if (!pElement)
        return;
    if (WithName)
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(pElement->StackIndex);
        if (pSymbol)
            Out += pSymbol->Ident;
    }
    Out += '[';
    if (pElement->ElementType == ZOLT::sElement::TYPE_NONE)
        AppendInt(Out, pElement->Index);
    else if (pElement->ElementType == ZOLT::sElement::TYPE_STACK_INDEX)
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(pElement->Index);
        if (pSymbol)
            Out += pSymbol->Ident;
    }
    else
        AppendElement(Out, pElement->pNested, true);
    Out += ']';
    if (pElement->pNext)
        AppendElement(Out, pElement->pNext, false);
}

void cICode::EmitOperand(std::string& Out, const ZOLT::sOp& Op)
{
    switch (Op.type)
    {
    case ZOLT::OP_TYPE_INT: AppendInt(Out, Op.IntLiteral); break;
    case ZOLT::OP_TYPE_FLOAT: Out += FormatFloatLiteral(Op.FloatLiteral); break;
    case ZOLT::OP_TYPE_STRING_INDEX:
        if (Op.IntLiteral >= 0 && Op.IntLiteral < static_cast<int>(m_StringTable.size()))
            EmitStringLiteral(Out, m_StringTable[Op.IntLiteral]);
        else
            Out += "\"\"";
        break;
    case ZOLT::OP_TYPE_VAR:
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(Op.IntLiteral);
        if (pSymbol)
            Out += pSymbol->Ident;
        break;
    }
    case ZOLT::OP_TYPE_ELEMENT: AppendElement(Out, Op.pElementLiteral, true); break;
    case ZOLT::OP_TYPE_FUNC_INDEX:
    {
        const sFuncNode* pFunc = GetFuncByIndex(Op.IntLiteral);
        if (pFunc)
            Out += pFunc->Name;
        break;
    }
    case ZOLT::OP_TYPE_REG: Out += "_RetVal"; break;
    case ZOLT::OP_TYPE_JUMP_TARGET_INDEX:
        Out += "_L";
        AppendInt(Out, Op.IntLiteral);
        break;
    default: break;
    }
}

std::string cICode::EmitFunc(sFuncNode* pFunc)
{
    std::string Out;
    AppendFunc(Out, pFunc);
    return Out;
}

void cICode::AppendFunc(std::string& Out, sFuncNode* pFunc)
{
    Out += "Func ";
    Out += pFunc->Name;
    Out += "\n{\n";
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_PARAM);
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_VAR);
    for (const sICodeNode& Node : pFunc->ICodeStream)
    {
        switch (Node.Type)
        {
        case ICODE_NODE_INSTR:
        {
            const char* pMnemonic = (Node.Instr.Opcode < ZOLT::INSTR_COUNT)
                                        ? g_Mnemonics[Node.Instr.Opcode]
                                        : "";
            Out += '\t';
            Out += pMnemonic;
            if (Node.Instr.OpCount > 0)
            {
                const int Tabs = (MNEMONIC_COLUMN - static_cast<int>(std::strlen(pMnemonic))) / 4;
                Out.append(static_cast<size_t>(Tabs > 0 ? Tabs : 0), '\t');
                for (int i = 0; i < Node.Instr.OpCount; ++i)
                {
                    if (i)
                        Out += ", ";
                    EmitOperand(Out, Node.Instr.OpList[i]);
                }
            }
            Out += '\n';
            break;
        }
        case ICODE_NODE_JUMP_TARGET:
            Out += "_L";
            AppendInt(Out, Node.JumpTargetIndex);
            Out += ":\n";
            break;
        case ICODE_NODE_ASM_CODE:
            Out += '\n';
            if (Node.AsmIndex >= 0 && Node.AsmIndex < static_cast<int>(m_AsmTable.size()))
                Out += m_AsmTable[Node.AsmIndex];
            Out += '\n';
            break;
        default: break;
        }
    }
    Out += "}\n\n";
}

std::string cICode::CodeEmission()
{
    // Room for the whole text at once, by a generous guess per line: a
    // long script's text then grows without being copied into fresh
    // memory at every doubling, and untouched room costs no memory.
    size_t Guess = 256 + m_SymbolTable.size() * EMITTED_SYMBOL_BYTES;
    for (const sFuncNode& Func : m_FuncTable)
        Guess += EMITTED_FUNC_BYTES + Func.ICodeStream.size() * EMITTED_NODE_BYTES;
    Guess += m_GlobalCode.ICodeStream.size() * EMITTED_NODE_BYTES;
    std::string Out;
    Out.reserve(Guess);
    Out += EmitHeader();
    Out += "; --- Global Variables -----------------\n\n";
    AppendScopeSymbols(Out, 0, SYMBOL_TYPE_VAR);
    Out += "; --- Functions ------------------------\n\n";
    for (size_t i = 0; i < m_FuncTable.size(); ++i)
    {
        sFuncNode& Func = m_FuncTable[i];
        if (Func.IsHostAPI)
            continue;
        if (m_ScriptHeader.IsMainFuncPresent && Func.Index == m_ScriptHeader.MainFuncIndex)
            continue;
        AppendFunc(Out, &Func);
    }
    if (m_ScriptHeader.IsMainFuncPresent)
    {
        Out += "; --- Main -----------------------------\n\n";
        AppendFunc(Out, GetFuncByIndex(m_ScriptHeader.MainFuncIndex));
    }
    return Out;
}

} // namespace ZOLTC
