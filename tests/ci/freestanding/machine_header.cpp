// Above the platform, yet reaching into the virtual PC's implementation.
#include "platform/machine.h"

int Nothing() { return 0; }
