// How a module presents itself to the host program.
#pragma once

#include <cstdint>

struct Pc;

struct ModuleInfo {
  const char* name;           // the program's file name, e.g. "blood"
  int (*main)(Pc& pc);        // the main program; returns the DOS exit code
  const uint8_t* signature;   // the saver signature as the executable carries it
};
