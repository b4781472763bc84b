// The one module this program runs; MVX_MODULE names its ModuleInfo.
#include "frame/module.h"
#include "platform/dos/dos_pc.h"

extern const ModuleInfo MVX_MODULE;

int RunModule(Pc& pc) { return MVX_MODULE.main(pc); }
