#include "App.h"

namespace
{
const char* Text(const ZOLT::sOp* pArg)
{
    return pArg->type == ZOLT::OP_TYPE_STRING && pArg->pStringLiteral ? pArg->pStringLiteral->c_str() : "";
}
}  // namespace

// The configuration calls come first: start-up scripts set the server up
// with them. The rest of the server's host functions join here.
void cApp::AddHostAPI()
{
    m_VM.AddHostFunc("SETCONF", &cApp::HAPI_SetConf, {ZOLT::ARG_TYPE_STRING, ZOLT::ARG_TYPE_STRING});
    m_VM.AddHostFunc("GETCONF", &cApp::HAPI_GetConf, {ZOLT::ARG_TYPE_STRING});
}

void cApp::HAPI_SetConf(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cSingleton<cApp>::GetSingleton().SetConf(Text(Args[0]), Text(Args[1]), true);
}

float cApp::HAPI_GetConf(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    std::optional<cCVar> Var = cSingleton<cApp>::GetSingleton().m_CVars.GetCVar(Text(Args[0]));
    return Var ? Var->GetNumber() : 0.0f;
}
