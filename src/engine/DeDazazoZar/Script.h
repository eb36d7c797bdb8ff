#ifndef TV_ZOLT_SCRIPT_H
#define TV_ZOLT_SCRIPT_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Limits.h"
#include "DeDazazoZar/RuntimeStack.h"
#include "DeDazazoZar/FastForms.h"
#include "DeDazazoZar/Value.h"
#include "framework/RateWindow.h"
#include "framework/Serializer.h"

namespace ZOLT
{

struct sHostAPINode;

constexpr Uint8 ZES_VERSION_MAJOR = 2;  // the one major version this code reads
constexpr Uint8 ZES_VERSION_MINOR = 1;  // written; not tested when reading

struct sScriptHeader
{
    char ID[4] = {'Z', 'O', 'L', 'T'};  // "ZOLT", no terminator
    Uint8 VersionMajor = ZES_VERSION_MAJOR;
    Uint8 VersionMinor = ZES_VERSION_MINOR;
    Sint32 StackSize = 0;       // initial runtime-stack slots; below 0 counts as 0
    Sint32 GlobalDataSize = 0;  // number of global variables
    bool IsMainFuncPresent = false;
    Sint32 MainFuncIndex = 0;  // number of _Main in the function table
};

struct sFuncNode
{
    Sint32 index = 0;       // the function's number (its table position)
    std::string name;       // upper case as the assembler read it
    Uint32 entrypoint = 0;  // number of the first instruction
    Uint8 paramcount = 0;
    Uint32 localdatasize = 0;   // number of locals
    Uint32 stackframesize = 1;  // paramcount + localdatasize + 1
};

// Assembler-only tables (not stored in ZES files).
struct sSymbolNode
{
    Sint32 index = 0;
    std::string ident;  // upper case
    Sint32 size = 1;
    Sint32 stackindex = 0;  // 0 and up: global; negative: frame-relative local or parameter
    Sint32 funcindex = 0;   // owning function of a local or parameter
};

struct sLabelNode
{
    Sint32 index = 0;
    std::string ident;       // upper case
    Sint32 targetindex = 0;  // instruction the label stands before
    Sint32 funcindex = 0;
};

// How a prepared operand is reached, decided once when the code is
// prepared so that the interpreter takes the common cases directly.
enum OPERAND_KIND : Uint8
{
    OPK_NONE = 0,    // missing operand: resolves to nothing
    OPK_CONST,       // a literal (or any operand that reads as itself): pOp
    OPK_LOCAL,       // variable at frame + Index (Index < 0)
    OPK_GLOBAL,      // global variable Index (0 .. GlobalDataSize-1)
    OPK_ABS,         // variable at absolute slot Index (past the globals)
    OPK_REG,         // _RetVal
    OPK_ELEM_CONST,  // var[Index2] with a constant index, var reached as in SubKind/Index
    OPK_ELEM_VAR,    // var[v] with v a variable, var as SubKind/Index, v as SubKind2/Index2
    // A field of a record in an array of records: the same, then [Index3].
    OPK_ELEM2_CONST,  // var[Index2][Index3]
    OPK_ELEM2_VAR,    // var[v][Index3]
    OPK_ELEM2_VV,     // var[v][w], w a local at frame + Index3 (a matrix's a[i][j])
    OPK_GENERIC       // anything else: the instance's full resolution of pOp
};

struct sCodeOp
{
    Uint8 Kind = OPK_NONE;
    Uint8 SubKind = OPK_NONE;   // element operands: how the array variable is reached
    Uint8 SubKind2 = OPK_NONE;  // OPK_ELEM_VAR: how the index variable is reached
    Sint32 Index = 0;
    Sint32 Index2 = 0;
    Sint32 Index3 = 0;         // OPK_ELEM2_x: the second index, constant (a local's for OPK_ELEM2_VV)
    // Element operands: the frame slot where a quick form looks for the
    // array first, Index for a local array; for a global one the frame's
    // marker (-1), never an array, so that only then is the kind tested.
    Sint32 QuickIndex = 0;
    const sOp* pOp = nullptr;  // the image operand it reads (never null once prepared)
};

// Quick forms: one instruction whose operands the plain loop reaches
// without a kind dispatch, chosen when the code is prepared. Operand
// letters: L a local, K an integer or float literal, G a global, R
// _RetVal, E an element a[i], a[k], a[i][k] or a[k][j] of a local or global array
// (or of the record a by-reference parameter names) at a literal or local
// index, D an integer literal other than 0 and -1 (a divisor that never
// needs the ordinary way). As a destination, F is an element E at a
// constant last index whose record an entry before hands to it or that
// hands its record on (sCode::pShareNext); the other E forms take no
// part. A quick form acts only on plain numbers and never reports; any
// other value at run time takes the instruction's ordinary handler.
#define TV_ZOLT_QUICK_SOURCES(X, F, D) X(F, D, L) X(F, D, K) X(F, D, G) X(F, D, R) X(F, D, E)
// clang-format off
// Opcodes with a quick form for a local destination (or first operand),
// each given to Each(X, F, D) as family F.
#define TV_ZOLT_QUICK_FAMILIES(Each, X, D)                                                       \
    Each(X, MOV, D)                                                                              \
    Each(X, ADD, D) Each(X, SUB, D) Each(X, MUL, D) Each(X, DIV, D) Each(X, MOD, D)              \
    Each(X, RE, D) Each(X, RNE, D) Each(X, RG, D) Each(X, RL, D) Each(X, RGE, D) Each(X, RLE, D) \
    Each(X, JE, D) Each(X, JNE, D) Each(X, JG, D) Each(X, JL, D) Each(X, JGE, D) Each(X, JLE, D)
// Those with one for an element destination too.
#define TV_ZOLT_QUICK_ELEMENT_FAMILIES(Each, X, D) Each(X, MOV, D) Each(X, ADD, D) Each(X, SUB, D) Each(X, MUL, D)
// Source N: another field of the destination's record (a[i][0] += a[i][2],
// e[0] += e[2]); the record is looked up once for both (destination F).
#define TV_ZOLT_QUICK_NEIGHBOUR(X, F, D) X(F, D, N)
// Every quick form in QUICK_FORM order, the one list the enum and the
// interpreter's label table are built from: X(F, D, S) for family F with
// destination D and source S, Y(Name) for the others.
#define TV_ZOLT_QUICK_FORMS(X, Y)                                 \
    TV_ZOLT_QUICK_FAMILIES(TV_ZOLT_QUICK_SOURCES, X, L)           \
    TV_ZOLT_QUICK_ELEMENT_FAMILIES(TV_ZOLT_QUICK_SOURCES, X, E)   \
    TV_ZOLT_QUICK_ELEMENT_FAMILIES(TV_ZOLT_QUICK_NEIGHBOUR, X, F) \
    TV_ZOLT_QUICK_ELEMENT_FAMILIES(TV_ZOLT_QUICK_SOURCES, X, F)   \
    TV_ZOLT_QUICK_SOURCES(X, MOV, R) /* Mov _RetVal, s */         \
    Y(JMP)                           /* Jmp L */                  \
    Y(NEG_L)                         /* Neg local */              \
    Y(LNOT_L)                        /* LNot local */             \
    Y(LAND_LL)                       /* LAnd local, local */      \
    Y(LOR_LL)                        /* LOr local, local */       \
    Y(PUSH_L)                        /* Push local */             \
    Y(PUSH_K)                        /* Push literal */           \
    Y(PUSH_E)                        /* Push element */           \
    Y(PUSHR_L)                       /* PushR local */            \
    Y(PUSHR_E)                       /* PushR element */          \
    Y(CALLHOST)                      /* CallHost h */             \
    Y(DIV_LD)                        /* Div local, d */           \
    Y(MOD_LD)                        /* Mod local, d */
enum QUICK_FORM : Uint8
{
    QUICK_NONE = 0,
#define TV_ZOLT_X(F, D, S) QUICK_##F##_##D##S,
#define TV_ZOLT_Y(Name) QUICK_##Name,
    TV_ZOLT_QUICK_FORMS(TV_ZOLT_X, TV_ZOLT_Y)
#undef TV_ZOLT_Y
#undef TV_ZOLT_X
    QUICK_COUNT
};
static_assert(QUICK_ADD_FN == QUICK_MOV_FN + 1 && QUICK_MUL_FN == QUICK_MOV_FN + 3 &&
                  QUICK_MUL_EL - QUICK_MOV_EL == 3 * (QUICK_ADD_EL - QUICK_MOV_EL) &&
                  QUICK_MUL_FE - QUICK_MOV_FL == QUICK_MUL_EE - QUICK_MOV_EL,
              "the N forms follow the element families in their order, the F forms the E forms");
// clang-format on

// Quick pairs: the compiler's expression into a temporary, Mov t, a
// (entry k, a quick MOV_LA) then Op t, s (entry k + 1, a quick form of
// family Op with source S), carried out as one by a blocking run, which
// goes on at entry k + 2: one dispatch for the two, to an address
// computed from the entry rather than loaded. Integers, and floats as
// Add, Sub, Mul and Div compute them; anything else runs the Mov's quick
// form, and from there the Op's. Mov sources A and Op sources S as the
// quick forms' letters, and I an integer literal (for Div and Mod one
// other than 0 and -1: its type and value need no test).
#define TV_ZOLT_QUICK_PAIR_SOURCES(X, F, A) X(F, A, L) X(F, A, K) X(F, A, G) X(F, A, I)
#define TV_ZOLT_QUICK_PAIR_MOVES(X, F) \
    TV_ZOLT_QUICK_PAIR_SOURCES(X, F, L) TV_ZOLT_QUICK_PAIR_SOURCES(X, F, G) TV_ZOLT_QUICK_PAIR_SOURCES(X, F, E)
#define TV_ZOLT_QUICK_PAIRS(X)                                                                    \
    TV_ZOLT_QUICK_PAIR_MOVES(X, ADD) TV_ZOLT_QUICK_PAIR_MOVES(X, SUB) TV_ZOLT_QUICK_PAIR_MOVES(X, MUL) \
        TV_ZOLT_QUICK_PAIR_MOVES(X, DIV) TV_ZOLT_QUICK_PAIR_MOVES(X, MOD)
// Jump pairs: a quick form of these families with a local destination
// (QUICK_F_LS) followed by a Jmp, the jump taken by the same dispatch
// (the end of an if's branch, of a loop's body), as J forms (QUICK_F_JS).
#define TV_ZOLT_QUICK_JUMP_PAIRS(Each, X) Each(X, MOV, J) Each(X, ADD, J) Each(X, SUB, J) Each(X, MUL, J)
enum QUICK_PAIR : Uint8
{
    QUICK_PAIR_NONE = 0,
#define TV_ZOLT_X(F, A, S) QUICK_PAIR_##F##_##A##S,
    TV_ZOLT_QUICK_PAIRS(TV_ZOLT_X)
    TV_ZOLT_QUICK_JUMP_PAIRS(TV_ZOLT_QUICK_SOURCES, TV_ZOLT_X)
#undef TV_ZOLT_X
    QUICK_PAIR_COUNT
};

// Opcode of the entry past the last instruction of prepared code.
constexpr Uint8 CODE_END = INSTR_COUNT + 1;

// One instruction prepared for execution (built from m_InstrStream by
// Prepare): opcode and operand count checked, the jump target, function or
// host-call number checked against its table, operands pre-decoded.
struct sCode
{
    Uint8 Opcode = INSTR_COUNT;  // INSTRUCTIONS, or INSTR_COUNT for "does nothing"
    Uint8 OpCount = 0;
    Uint8 Fast = FAST_NONE;        // FAST_FORM standing for this and the next instructions
    bool FastJumpIfEqual = false;  // CMPJ: JE (jump when t == c) rather than JNE
    Sint32 FastNext = 0;           // where a fused form goes on (a following Jmp already taken)
    Sint32 FastTaken = 0;          // CMPJ: where it goes on when the jump is taken
    // CMPJ with a constant c: bit r set when the jump is taken after the
    // relation gave r (0 or 1); decided once, as t == c then never reads t.
    Uint8 FastWhen = 0;
    // The entry's own number: blocking runs keep no instruction pointer
    // while fused forms run, and an ordinary handler after one takes it
    // from here.
    Sint32 Self = 0;
    // Deepest local the form names, counted down from the frame: a frame
    // at least this far above slot 0 and within the slots holds every
    // local operand, so the form checks the frame once instead of each
    // operand.
    Sint32 FastReach = 0;
    // A form that ends in a push: FAST_CALL_NEXT when the entry at its
    // FastNext is a plain Call (entered without a dispatch), FAST_CALL_FORM
    // when it is a fused call (which then writes the pushed value with its
    // frame). FastTaken is where the push runs the ordinary way.
    Uint8 FastCall = 0;
    // A shaped compare-and-jump (not taken) or operation whose FastNext
    // is a RET_L returning its t (1) or a (2): the return is written at once.
    Uint8 FastRet = 0;
    // FastNext - Self (for STEP and ACC, their second part's FastNext -
    // Self) when it is below 256 and the form writes no return, else 0. A
    // handler that finds its usual distance here goes on at the entry that
    // many on, an address computed from pC: the next form's work then
    // waits on no load of a stored address.
    Uint8 FastNear = 0;
    // Where the entry also has a quick form, whether the fused form runs
    // instead (see FastBeatsQuick). Decided with the code and the same
    // with fused calls on or off, so both run the same forms and count
    // the same cycles.
    bool FastOverQuick = false;
    // Whether a blocking run runs this entry's fused form rather than its
    // quick form or ordinary handler.
    bool RunsFast() const { return Fast && (!Quick || FastOverQuick); }
    // CMPJ_Q, COND2_Q and the second relation of COND2_Q: the relation as
    // FAST_ORDER_x bits; the form that runs when the shaped one cannot.
    Uint8 FastRel = 0;
    Uint8 FastGeneral = FAST_NONE;
    // The entries FastNext and FastTaken name: the next fused form is one
    // load away, not an index computation.
    const sCode* pFastNext = nullptr;
    const sCode* pFastTaken = nullptr;
    sFastOp F[4];
    Sint32 Target = -1;  // Jmp/Jcc: target instruction; Call: function; CallHost: host index; -1 invalid
    sCodeOp Ops[MAX_INSTR_OPERANDS];
    // QUICK_FORM of the plain loop (QUICK_NONE: the ordinary handler).
    Uint8 Quick = QUICK_NONE;
    // QUICK_PAIR that a blocking run takes here in place of Quick
    // (QUICK_PAIR_NONE: none).
    Uint8 QuickPair = QUICK_PAIR_NONE;
    // A Mov t, a whose next entry relates the same local t to an operand
    // reached without an index (Rx t, b with b a local, literal, global or
    // _RetVal), with quick forms on: when a holds a text, a blocking run
    // compares it where it lies and writes t the relation, as the two
    // instructions leave t, without copying the text into t first.
    bool TextRel = false;
    // Quick forms: the deepest local they name, counted down from the
    // frame (as FastReach), and operand k's local as a byte offset from
    // the frame's slot.
    Sint32 QuickReach = 0;
    long QuickOff[2] = {0, 0};
    // Two fields of one record read together (QUICK_x_EN, FAST_COND2_QS):
    // the record is looked up once, then element Field[k] of it.
    Sint32 Field[2] = {0, 0};
    // A form that reads a record's field (an element destination of a
    // quick form, the first operand of CMPJ_Q or COND2_QS) at a constant
    // index and hands the record on or is handed one (see pShareNext): it
    // reaches the field as element Field[0] of the record.
    bool RecordRead = false;
    // Blocking runs: the entry this one goes on at next (pShareNext) or
    // when its jump is taken (pShareTaken), when that entry reads a field
    // of the same record and nothing between the two looks-ups can change
    // the way to it; the record found here is handed on, not looked up
    // again. Null otherwise.
    const sCode* pShareNext = nullptr;
    const sCode* pShareTaken = nullptr;
    // Quick jumps: the entry a taken jump goes on at (the next one for a
    // jump to itself).
    const sCode* pQuickTaken = nullptr;
    // Blocking runs, which count no cycles: the entry a taken jump goes on
    // at with the unconditional jumps there already taken (GoOn), as the
    // fused forms go on. (Not the next entry: its address is computed,
    // where a stored one would be one more load before the dispatch.)
    const sCode* pQuickFar = nullptr;
    // The interpreter's handler for Opcode, filled by the interpreter on
    // first use (it alone knows the address). Written without a lock: an
    // image runs on one thread at a time (see cVirtualMachine).
    mutable const void* pHandler = nullptr;
    // The same for a fused form going on here: for an ordinary entry, a
    // way in that first sets the instruction pointer the form did not keep.
    mutable const void* pFastHandler = nullptr;
    // FAST_CALL_FORM: the interpreter's code for the push and the call
    // together (filled with pHandler).
    mutable const void* pPushCall = nullptr;
};

// One executable script image: instructions, function table, host-call
// names, header, and the global variables its instances share.
//
// Filling an image (the assembler, LoadFromFile, tests): push instructions
// onto m_InstrStream, functions through AddFunc + SetFuncInfo, host-call
// names through AddString(name, m_HostAPICallTable), and set
// m_ScriptHeader.StackSize / GlobalDataSize / IsMainFuncPresent /
// MainFuncIndex. The image must not change after it has been run (the
// virtual machine prepares its code once).
class cScript
{
public:
    cScript() = default;
    cScript(const cScript& Other);
    cScript& operator=(const cScript& Other);
    ~cScript() { Free(); }
    // Takes over the tables of an image just loaded (and not yet run), which
    // is left empty: they change hands instead of being copied, as a copy
    // touches as much fresh memory again as the load did.
    void TakeLoadedImage(cScript& Loaded);

    // Empties the global slots, the instruction stream and every table;
    // the name and the header stay.
    void Free();

    void SetName(const std::string& Name) { m_Name = Name; }
    std::string GetName() const { return m_Name; }

    // Limits the warnings and errors of this image's instances in the log
    // (SCRIPT_REPORTS_PER_WINDOW); off by default, so zoltc shows them all.
    // Neither the setting nor the count is copied with the image.
    void LimitReports(bool On) { m_LimitReports = On; }
    // Whether one more warning or error may be logged at Now; Summary gets
    // the line counting those the last window left out, when it has ended
    // and left some out.
    bool AdmitReport(Uint32 Now, std::string& Summary);
    // That line for a window that has ended by Now (the window is then
    // closed); empty when there is none.
    std::string TakeHeldReports(Uint32 Now);

    // Gives Instr (one of m_InstrStream) Count default operands from the
    // image's operand pool, in place of the ones it had: the way the
    // image's makers fill an instruction. Instructions pushed with
    // operands of their own keep them.
    void PlaceOperands(sInstr& Instr, size_t Count)
    {
        if (Instr.oplist.IsLent() && Instr.oplist.size() == Count)
            RefillOperands(Instr);
        else
            Instr.oplist.Lend(m_Operands.Take(Count), Count);
    }
    // Room for Count more operands (an upper bound is fine: untouched room
    // costs no memory).
    void ReserveOperands(size_t Count) { m_Operands.Reserve(Count); }

    // False (with a log line) when the file cannot be written whole.
    bool SaveToFile(const char* Path) const;
    // False when the file is missing, malformed or hostile; the image is
    // then empty (nothing half-read can be bound or run).
    bool LoadFromFile(const char* Path);
    // The same from bytes already in memory (fuzzing, tests).
    bool LoadFromMemory(const char* Data, Uint32 Size);
    // The file's bytes (header, instructions, host-call names, functions).
    bool Serialize(cSerializer& Out) const;

    // Position of Text in List (exact comparison), appended when absent.
    int AddString(const char* Text, std::list<std::string>& List);
    int AddString(const char* Text, std::vector<std::string>& List);
    // -1 when a function of that name exists (ignoring case); otherwise
    // appends it and returns its number.
    int AddFunc(const char* Name, unsigned EntryPoint);
    // Sets paramcount, localdatasize and stackframesize. An unknown name is
    // logged and answered false.
    bool SetFuncInfo(const char* Name, Uint8 ParamCount, unsigned LocalDataSize);
    sFuncNode* GetFuncByName(const char* Name);
    const sFuncNode* GetFuncByName(const char* Name) const;
    // Function by number, null when out of range.
    const sFuncNode* GetFunc(long Index) const
    {
        return Index >= 0 && static_cast<size_t>(Index) < m_FuncTable.size() ? &m_FuncTable[Index] : nullptr;
    }

    // Symbols: a global (stackindex >= 0) is visible in every function; a
    // local or parameter hides a global of the same name in its function.
    // AddSymbol refuses (-1) only a name already declared in the same scope.
    int AddSymbol(const char* Ident, long Size, long StackIndex, long FuncIndex);
    // The local or parameter of FuncIndex with that exact name, else the
    // global of that name, else null.
    sSymbolNode* GetSymbolByIdent(const char* Ident, long FuncIndex);
    long GetStackIndexByIdent(const char* Ident, long FuncIndex);
    long GetSizeByIdent(const char* Ident, long FuncIndex);
    int AddLabel(const char* Ident, long TargetIndex, long FuncIndex);
    sLabelNode* GetLabelByIdent(const char* Ident, long FuncIndex);
    void SetStrings() {}

    // Prepared code for the virtual machine (built on first need): one
    // entry per instruction and, past the last, one with opcode
    // CODE_END, so running off the end needs no check per instruction.
    const std::vector<sCode>& GetCode()
    {
        if (m_Code.size() != m_InstrStream.size() + 1)
            Prepare();
        return m_Code;
    }
    void Prepare();
    // The prepared code as it stands, for a run (which GetCode prepared).
    const sCode* PreparedCode() const { return m_Code.data(); }
    // Whether prepared code carries fused forms (on by default). Off, the
    // same image runs instruction by instruction: the reference the fused
    // forms are checked against.
    void SetFastForms(bool On)
    {
        if (On != m_FastForms)
            m_Code.clear();
        m_FastForms = On;
    }
    bool GetFastForms() const { return m_FastForms; }
    // Whether fused forms include the calls (FAST_CALL_x with a push
    // before them, a return written by the form before it; on by
    // default): off, the same code runs as Call, the push and RET_L one by
    // one (what they are checked against, cycle counts included).
    void SetFastCalls(bool On)
    {
        if (On != m_FastCalls)
            m_Code.clear();
        m_FastCalls = On;
    }
    // Whether prepared code carries quick forms (QUICK_FORM; on by
    // default). Off, every instruction takes its ordinary handler: the
    // reference the quick forms are checked against.
    void SetQuickForms(bool On)
    {
        if (On != m_QuickForms)
            m_Code.clear();
        m_QuickForms = On;
    }
    // The integer constants fused forms read (SEG_CONST), built by Prepare.
    const std::vector<sOp>& GetConstants() const { return m_Constants; }

    std::string m_Name;
    cRuntimeStack m_GlobalData;  // shared by every instance; sized on first run
    sScriptHeader m_ScriptHeader;
    std::vector<sInstr> m_InstrStream;
    std::list<std::string> m_StringTable;            // declared, never filled
    std::vector<sFuncNode> m_FuncTable;              // a function's number is its position
    std::vector<sSymbolNode> m_SymbolTable;          // assembler only
    std::vector<sLabelNode> m_LabelTable;            // assembler only
    std::vector<std::string> m_HostAPICallTable;     // upper case, each once
    std::vector<const sHostAPINode*> m_HostAPIFunc;  // filled by cVirtualMachine::InitScript
    Uint32 m_HostBindSerial = 0;                     // registry generation m_HostAPIFunc was bound against

private:
    // Name lookups of the assembler in constant time: a script with
    // thousands of names must not assemble in quadratic time. Each index
    // covers the first Count entries of its table and catches up with
    // entries appended since; Free and assignment reset it.
    struct sNameIndex
    {
        std::unordered_map<std::string, Sint32> Map;  // key -> first position
        size_t Count = 0;
        void Reset()
        {
            Map.clear();
            Count = 0;
        }
    };
    static std::string UpperKey(const char* Name);
    // Locals and labels are keyed by their function, globals by "G".
    static std::string ScopeKey(const char* Ident, bool Global, long FuncIndex);
    void SyncFuncIndex();
    void SyncSymbolIndex();
    void SyncLabelIndex();
    void SyncHostCallIndex();
    void ResetIndices();

    void PrepareFastForms();
    // Fills sCode::RecordRead, pShareNext and pShareTaken.
    void ShareRecords();
    void Quicken(Sint32 i);
    // Fills sCode::QuickPair (after the fused forms are chosen).
    void PairQuickForms();
    void Fuse(Sint32 i);
    // Element: an array element may stand here (it is reached before any
    // write of the fused form).
    bool FastOperand(const sCodeOp& O, bool Write, sFastOp& Out, bool Element = true);

    // Empties Instr's lent operands in place (the assembler's second
    // reading of a line fills the same room).
    static void RefillOperands(sInstr& Instr);
    // Copies Other's instructions, their operands into this image's pool
    // (packed lists stay packed).
    void CopyInstructions(const std::vector<sInstr>& Other);
    // Gives each packed operand list its operands in the pool: prepared
    // code keeps the addresses of whole operands.
    void UnpackOperands();

    cOperandPool m_Operands;       // operands lent to m_InstrStream
    std::vector<sCode> m_Code;     // prepared m_InstrStream
    std::vector<sOp> m_Constants;  // SEG_CONST of the fused forms
    bool m_FastForms = true;
    bool m_FastCalls = true;
    bool m_QuickForms = true;
    bool m_LimitReports = false;
    cRateWindow m_Reports{SCRIPT_REPORTS_PER_WINDOW, SCRIPT_REPORT_WINDOW_MS};
    sNameIndex m_FuncIndex;      // upper-cased name
    sNameIndex m_SymbolIndex;    // scope key (see ScopeKey) + name
    sNameIndex m_LabelIndex;     // function number + name
    sNameIndex m_HostCallIndex;  // exact name
};

}  // namespace ZOLT

namespace ZOLT
{
// Where execution goes after entry k of prepared code with N instructions,
// through at most a few unconditional jumps (a Jmp to itself or to nowhere
// falls through).
Sint32 GoOn(const std::vector<sCode>& Code, Sint32 N, Sint32 k);
// Whether element operands x and y are two fields of one record: the same
// local array (or by-reference parameter) at the same index, then each a
// constant index of its own (RecordField), so the record is looked up once.
bool SameRecord(const sCodeOp& x, const sCodeOp& y);
Sint32 RecordField(const sCodeOp& x);
}  // namespace ZOLT

// The ZES encodings (integers big-endian, floats little-endian IEEE).
bool SerializePut(cSerializer& s, const ZOLT::sScriptHeader& v);
bool SerializeGet(cSerializer& s, ZOLT::sScriptHeader& v);
bool SerializePut(cSerializer& s, const ZOLT::sElement& v);
bool SerializeGet(cSerializer& s, ZOLT::sElement& v);
bool SerializePut(cSerializer& s, const ZOLT::sOp& v);
bool SerializeGet(cSerializer& s, ZOLT::sOp& v);
bool SerializePut(cSerializer& s, const ZOLT::sInstr& v);
bool SerializeGet(cSerializer& s, ZOLT::sInstr& v);
bool SerializePut(cSerializer& s, const ZOLT::sFuncNode& v);
bool SerializeGet(cSerializer& s, ZOLT::sFuncNode& v);

#endif
