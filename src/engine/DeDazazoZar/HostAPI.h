/*
 * The built-in host functions, grouped as static handlers so that their plain function pointers
 * can be registered. The machine stores each handler in the registry slot that matches its return
 * type: void, long, float or std::string.
 */
#ifndef TV_ZOLT_HOSTAPI_H
#define TV_ZOLT_HOSTAPI_H

#include <string>

#include "DeDazazoZar/VirtualMachine.h"

namespace ZOLT
{

// The fourteen built-in host functions every virtual machine registers.
struct ZOLT_HAPI
{
    // Must run against each machine before scripts are bound with InitScript; otherwise these
    // names are logged as missing and calling them raises VM_ERROR_NOHOST.
    static void Register(cVirtualMachine& VM);

    // Each handler receives the calling instance and the argument pointers, already converted to
    // the registered types.
    static void HAPI_Breakpoint(sScriptInstance* pInstance, const HostArgs& Args);
    static long HAPI_GetLastError(sScriptInstance* pInstance, const HostArgs& Args);
    static std::string HAPI_GetLastErrorStr(sScriptInstance* pInstance, const HostArgs& Args);
    static long HAPI_ArraySize(sScriptInstance* pInstance, const HostArgs& Args);
    static long HAPI_GetTime(sScriptInstance* pInstance, const HostArgs& Args);
    static long HAPI_Random(sScriptInstance* pInstance, const HostArgs& Args);
    static void HAPI_SRand(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_sin(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_cos(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_tan(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_arcsin(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_arccos(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_arctan(sScriptInstance* pInstance, const HostArgs& Args);
    static float HAPI_GetAngle(sScriptInstance* pInstance, const HostArgs& Args);
};

} // namespace ZOLT

#endif
