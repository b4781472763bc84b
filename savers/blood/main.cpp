/*
 * Runs the blood module through the host and returns its result.
 */
#include "host/host.h"
#include "savers/blood/blood.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kBloodModule); }
