/*
 * Hands the shelllogo module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/shelllogo/shelllogo.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kShelllogoModule); }
