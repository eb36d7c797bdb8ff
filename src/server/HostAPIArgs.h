#ifndef TV_SERVER_HOSTAPIARGS_H
#define TV_SERVER_HOSTAPIARGS_H

// Reading the arguments of the server's host functions. The virtual
// machine has converted each argument to its registered kind already; these
// still read any kind, so a wrong registration cannot misread a payload.

#include <string>
#include <vector>

#include "DeDazazoZar/ScriptInstance.h"
#include "DeDazazoZar/Value.h"

namespace hapi
{

inline std::string Text(const ZOLT::sOp* pArg)
{
    if (!pArg)
        return std::string();
    if (pArg->type == ZOLT::OP_TYPE_STRING)
        return pArg->pStringLiteral ? *pArg->pStringLiteral : std::string();
    return pArg->ToString();
}

inline Sint32 Int(const ZOLT::sOp* pArg)
{
    if (!pArg)
        return 0;
    return pArg->type == ZOLT::OP_TYPE_INT ? pArg->IntLiteral : pArg->ToInt32();
}

inline float Float(const ZOLT::sOp* pArg)
{
    if (!pArg)
        return 0.0f;
    return pArg->type == ZOLT::OP_TYPE_FLOAT ? pArg->FloatLiteral : pArg->ToFloat();
}

// The elements of an array argument; none for any other value.
inline const std::vector<ZOLT::sOp>& Elements(const ZOLT::sOp* pArg)
{
    static const std::vector<ZOLT::sOp> None;
    if (!pArg || pArg->type != ZOLT::OP_TYPE_ARRAY || !pArg->pArrayLiteral)
        return None;
    return pArg->pArrayLiteral->Elements;
}

// The calling script's warning; the script goes on.
inline void Warn(const ZOLT::sScriptInstance* pInstance, const std::string& Text)
{
    if (pInstance)
        pInstance->VMWarning(Text);
}

// Elements a position array must hold to be read at all.
constexpr size_t POSITION_MIN_ELEMENTS = 11;
// Elements of the full position array that GetPos gives.
constexpr size_t POSITION_ELEMENTS = 13;

// Warns when a position array that is used (at least one element) is too
// short for cEntity::SetPos; false then.
inline bool CheckPosition(const ZOLT::sScriptInstance* pInstance, const char* Function,
                          const std::vector<ZOLT::sOp>& Position)
{
    if (Position.size() >= POSITION_MIN_ELEMENTS)
        return true;
    Warn(pInstance, std::string("In ") + Function + "; position array of " + std::to_string(Position.size()) +
                        " elements, " + std::to_string(POSITION_MIN_ELEMENTS) + " needed");
    return false;
}

}  // namespace hapi

#endif
