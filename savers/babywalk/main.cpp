/*
 * Runs the babywalk module through the host and returns its result.
 */
#include "host/host.h"
#include "savers/babywalk/babywalk.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kBabywalkModule); }
