// Running a module in-process from a test: its options, its module globals.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session.h"

// The host options of a command line `program args...`; a bad one fails the test.
inline HostOptions OptionsFor(const char* program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  HostOptions o;
  std::string error;
  EXPECT_TRUE(ParseHostOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
  return o;
}

// A running module's globals, as ModuleGlobals laid them out in its data segment.
template <class T>
T& GlobalsOf(Pc& pc) {
  return *static_cast<T*>(DataSegment(pc, sizeof(T), alignof(T)));
}
