/*
 * Runs the line art module through the host, returning its result.
 */
#include "host/host.h"
#include "savers/lineart/lineart.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kLineArtModule); }
