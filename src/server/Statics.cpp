#include "CommandQueue.h"
#include "GameMode.h"

// Built before main in this order and destroyed after it in reverse.
cModeDeathmatch g_GM_DM;
cModeTeamDeathmatch g_GM_TDM;
cModeCaptureTheFlag g_GM_CTF;
cModeAYBABTU g_GM_BASE;
cCommandQueue g_CommandList;
