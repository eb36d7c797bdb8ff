// The run loop for time slices (Execute): one instruction per cycle,
// counted.
#define TV_ZOLT_RUN_FORMS 0
#include "DeDazazoZar/RunLoop.inc"

namespace ZOLT
{

template Uint32 cVirtualMachine::RunLoop<cVirtualMachine::RUN_SLICED>(sScriptInstance*, Uint32) const;

}  // namespace ZOLT
