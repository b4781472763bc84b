/*
 * Hands the pcxview module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/pcxview/pcxview.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kPcxviewModule); }
