// Finding the screen-saver modules in a folder the way the shell does: by the
// length-prefixed saver signature each executable carries exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SaverEntry {
  std::string name;          // file name
  std::string path;
  std::string description;   // as the signature gives it, without the blank before "//END/"
};

struct SaverProblem {
  std::string name;
  std::string path;
  std::string reason;        // one line: why the file is not offered
};

struct SaverCatalog {
  std::vector<SaverEntry> modules;       // sorted by file name
  std::vector<SaverProblem> problems;    // files that carry a signature text but no usable one
  std::vector<std::string> unsigned_programs;   // executables without any signature text
};

// What one file's bytes say: the description, or an empty one and the reason.
struct SignatureCheck {
  int occurrences = 0;       // how often the signature's head appears
  std::string description;
  std::string reason;        // empty when exactly one well-formed signature was found
};
SignatureCheck CheckSignature(const std::vector<uint8_t>& file);

// Every regular executable file in the folder (not sub-folders). False and a
// message when the folder cannot be read.
bool ScanSaverFolder(const std::string& folder, SaverCatalog& out, std::string& error);
