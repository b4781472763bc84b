/*
 * Hands the logosoft module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/logosoft/logosoft.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kLogoSoftModule); }
