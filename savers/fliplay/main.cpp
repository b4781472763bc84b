/*
 * Runs the FLI player module through the host, returning its result.
 */
#include "host/host.h"
#include "savers/fliplay/fliplay.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kFliplayModule); }
