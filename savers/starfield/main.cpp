/*
 * Hands the starfield module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/starfield/starfield.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kStarfieldModule); }
