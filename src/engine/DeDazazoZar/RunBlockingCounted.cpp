// The run loop for a blocking call under a cycle limit
// (SetCallCycleLimit): fused forms, each counted as one cycle.
#define TV_ZOLT_RUN_FORMS 1
#include "DeDazazoZar/RunLoop.inc"

namespace ZOLT
{

template Uint32 cVirtualMachine::RunLoop<cVirtualMachine::RUN_BLOCKING_COUNTED>(sScriptInstance*, Uint32) const;

}  // namespace ZOLT
