/*
 * Turns the text of the module list into checked entries. The file is read whole and parsed line
 * by line, and parsing stops at the first bad line with its number in the message; the file reader
 * then puts the path in front. Entries found before a bad line stay in the output vector, so it is
 * meaningful only when the result is true.
 */
#include "tools/savers/module_list.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

bool ParseModuleList(const std::string& text, std::vector<ModuleListEntry>& out, std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t a = t.find(" | ");
    // For "a | b | c" the separators are found at 1 and 5. If either is absent, the entry stays
    // empty and fails the check below.
    const size_t b = a == std::string::npos ? a : t.find(" | ", a + 3);
    ModuleListEntry e;
    if (b != std::string::npos) {
      e.name = Trim(t.substr(0, a));
      e.description = Trim(t.substr(a + 3, b - a - 3));
      e.about = Trim(t.substr(b + 3));
    }
    if (e.name.empty() || e.description.empty() || e.about.empty() || e.about.find(" | ") != std::string::npos) {
      error = "line " + std::to_string(number) + ": expected \"name | description | about\"";
      return false;
    }
    for (const auto& other : out)
      if (other.name == e.name) {
        error = "line " + std::to_string(number) + ": " + e.name + " is listed twice";
        return false;
      }
    out.push_back(e);
  }
  // A file of only comments and blank lines counts as an error.
  if (out.empty()) {
    error = "no modules listed";
    return false;
  }
  return true;
}

bool ReadModuleList(const std::string& path, std::vector<ModuleListEntry>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ParseModuleList(text, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}
