// The one list of modules (savers/modules.txt): name, the description its
// signature carries, and the sentences XScreenSaver's settings dialog shows.
#pragma once

#include <string>
#include <vector>

struct ModuleListEntry {
  std::string name;
  std::string description;   // as in the signature
  std::string about;         // two or three sentences for the settings dialog
};

// Lines "name | description | about"; blank lines and "#" comments are skipped.
// False with a message naming the line when one is malformed.
bool ParseModuleList(const std::string& text, std::vector<ModuleListEntry>& out, std::string& error);
bool ReadModuleList(const std::string& path, std::vector<ModuleListEntry>& out, std::string& error);
