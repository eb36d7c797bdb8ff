#include "DeDazazoZar/HostAPI.h"

#include <cmath>
#include <cstdlib>

#include "framework/Geometry.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{

// AddNode upper-cases every name and appends it to a list, and FindString returns the first match.
// A name registered earlier than these therefore shadows the built-in of the same name.
void ZOLT_HAPI::Register(cVirtualMachine& VM)
{
    VM.AddHostFunc("Breakpoint", HAPI_Breakpoint, {});
    VM.AddHostFunc("GetLastError", HAPI_GetLastError, {});
    VM.AddHostFunc("GetLastErrorStr", HAPI_GetLastErrorStr, {});
    VM.AddHostFunc("ArraySize", HAPI_ArraySize, {ARG_TYPE_ARRAY});
    VM.AddHostFunc("GetTime", HAPI_GetTime, {});
    VM.AddHostFunc("Random", HAPI_Random, {});
    VM.AddHostFunc("SRand", HAPI_SRand, {ARG_TYPE_INT});
    VM.AddHostFunc("sin", HAPI_sin, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("cos", HAPI_cos, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("tan", HAPI_tan, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("arcsin", HAPI_arcsin, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("arccos", HAPI_arccos, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("arctan", HAPI_arctan, {ARG_TYPE_FLOAT});
    VM.AddHostFunc("GetAngle", HAPI_GetAngle, {ARG_TYPE_FLOAT, ARG_TYPE_FLOAT});
}

void ZOLT_HAPI::HAPI_Breakpoint(sScriptInstance* pInstance, const HostArgs&)
{
    // A script with no pScript is logged with an empty name.
    g_Logger << "Break in " << (pInstance->pScript ? pInstance->pScript->GetName() : std::string()) << ", instruction "
             << pInstance->InstrPointer << "\n";
}

long ZOLT_HAPI::HAPI_GetLastError(sScriptInstance* pInstance, const HostArgs&)
{
    return pInstance->GetError();
}

std::string ZOLT_HAPI::HAPI_GetLastErrorStr(sScriptInstance* pInstance, const HostArgs&)
{
    VM_ERRORS e = pInstance->GetError();
    // Codes outside 0..VM_ERROR_COUNT-1 give an empty string instead of indexing past the message
    // table.
    return e >= 0 && e < VM_ERROR_COUNT ? VM_ERROR_MESSAGE[e] : "";
}

long ZOLT_HAPI::HAPI_ArraySize(sScriptInstance*, const HostArgs& Args)
{
    // Any argument that is not an array reports size 0.
    return Args[0]->type == OP_TYPE_ARRAY ? static_cast<long>(Args[0]->pArrayLiteral->Size()) : 0;
}

long ZOLT_HAPI::HAPI_GetTime(sScriptInstance*, const HostArgs&)
{
    // The time is narrowed to Sint32, because a script's integer slot holds only that width.
    return static_cast<Sint32>(::GetTime());
}

// Random and SRand share the process-wide C generator; it belongs to the
// thread that runs the machine (see cVirtualMachine).
long ZOLT_HAPI::HAPI_Random(sScriptInstance*, const HostArgs&)
{
    return std::rand();
}

void ZOLT_HAPI::HAPI_SRand(sScriptInstance*, const HostArgs& Args)
{
    // A negative seed converts modulo 2^32, so -1 seeds with UINT_MAX.
    std::srand(static_cast<unsigned>(Args[0]->IntLiteral));
}

namespace
{
// FloatLiteral is valid only because every caller registered the argument as ARG_TYPE_FLOAT.
float Arg(const HostArgs& Args, size_t i)
{
    return Args[i]->FloatLiteral;
}
} // namespace

// Each function computes in double and narrows to float; asin and acos return NaN outside [-1, 1].
float ZOLT_HAPI::HAPI_sin(sScriptInstance*, const HostArgs& A) { return static_cast<float>(std::sin(static_cast<double>(Arg(A, 0)))); }
float ZOLT_HAPI::HAPI_cos(sScriptInstance*, const HostArgs& A) { return static_cast<float>(std::cos(static_cast<double>(Arg(A, 0)))); }
float ZOLT_HAPI::HAPI_tan(sScriptInstance*, const HostArgs& A) { return DoubleToFloat(std::tan(static_cast<double>(Arg(A, 0)))); }
float ZOLT_HAPI::HAPI_arcsin(sScriptInstance*, const HostArgs& A) { return static_cast<float>(std::asin(static_cast<double>(Arg(A, 0)))); }
float ZOLT_HAPI::HAPI_arccos(sScriptInstance*, const HostArgs& A) { return static_cast<float>(std::acos(static_cast<double>(Arg(A, 0)))); }
float ZOLT_HAPI::HAPI_arctan(sScriptInstance*, const HostArgs& A) { return static_cast<float>(std::atan(static_cast<double>(Arg(A, 0)))); }

float ZOLT_HAPI::HAPI_GetAngle(sScriptInstance*, const HostArgs& A)
{
    return ::GetAngle(Arg(A, 0), Arg(A, 1));
}

} // namespace ZOLT
