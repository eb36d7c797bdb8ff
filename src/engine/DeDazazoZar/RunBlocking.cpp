// The run loop for a blocking call run to its end (CallFunction without a
// cycle limit): fused forms, no cycles counted.
#define TV_ZOLT_RUN_FORMS 1
#include "DeDazazoZar/RunLoop.inc"

namespace ZOLT
{

template Uint32 cVirtualMachine::RunLoop<cVirtualMachine::RUN_BLOCKING>(sScriptInstance*, Uint32) const;

}  // namespace ZOLT
