/*
 * Passes the command line and the logomove module record to HostMain, whose result becomes the
 * exit code.
 */
#include "host/host.h"
#include "savers/logomove/logomove.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kLogoMoveModule); }
