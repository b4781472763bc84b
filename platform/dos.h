// DOS: drives mapped to host folders, current drive and directories, the
// environment, read-only file handles.
//
// Names are matched without regard to case against the host folder's entries
// that are valid 8.3 names; ".." never climbs above a drive's root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct DosFile {
  std::FILE* file = nullptr;
};

struct Dos {
  std::map<char, std::string> drives;       // 'C' -> host folder
  std::map<char, std::string> directories;  // 'C' -> current directory, e.g. "SAVERS\\FLI" ("" is root)
  char current = 'C';
  std::string environment;                  // NAME=VALUE\0 ... \0
  std::vector<DosFile> files;               // handle - 5
  std::vector<std::string> args;
};

struct Pc;
// Resolves a DOS path to a host path. Returns a DOS error code (0 on success).
uint16_t DosResolve(Pc& pc, const char* path, std::string& host, bool& is_directory);
void DosCloseAll(Dos& dos);
