/*
 * Hands the logoscroll module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/logoscroll/logoscroll.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kLogoScrollModule); }
