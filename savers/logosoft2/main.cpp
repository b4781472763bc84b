/*
 * Hands the logosoft2 module record to HostMain and returns its result.
 */
#include "host/host.h"
#include "savers/logosoft2/logosoft2.h"

int main(int argc, char** argv) { return HostMain(argc, argv, kLogosoft2Module); }
