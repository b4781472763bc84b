// DOS: drives mapped to host folders, current drive and directories, the
// environment, read-only file handles.
//
// Names are matched without regard to case against the host folder's entries
// that are valid 8.3 names; ".." never climbs above a drive's root.
//
// A memory file (for tests and fuzz targets) is a file whose bytes the host
// holds: it opens, reads, seeks and closes as a file on the drive does, at the
// same virtual cost, without touching the host's file system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct DosFile {
  std::FILE* file = nullptr;
  bool in_memory = false;      // a memory file: its bytes and the read position
  const uint8_t* bytes = nullptr;
  uint32_t size = 0, position = 0;
  bool open() const { return file != nullptr || in_memory; }
};

// Found before the drive's folder (which need not exist) under its full name:
// the drive letter, then the path from the root in capitals, e.g.
// "C:\\SAVERS\\MENUVOX.INI". The bytes stay the caller's and must outlive
// the handles opened on them.
struct DosMemoryFile {
  std::string name;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

struct Dos {
  std::map<char, std::string> drives;       // 'C' -> host folder
  std::map<char, std::string> directories;  // 'C' -> current directory, e.g. "SAVERS\\FLI" ("" is root)
  char current = 'C';
  std::string environment;                  // NAME=VALUE\0 ... \0
  std::vector<DosFile> files;               // handle - 5
  std::vector<DosMemoryFile> memory_files;
  std::vector<std::string> args;
};

struct Pc;
// Resolves a DOS path to a host path. Returns a DOS error code (0 on success).
uint16_t DosResolve(Pc& pc, const char* path, std::string& host, bool& is_directory);
void DosCloseAll(Dos& dos);
