/*
 * Reads the programs resource out of X resource text and rewrites it without touching the bytes
 * around it. The text is cut into logical lines that remember their byte range, the programs value
 * is split into entries, and a change filters or extends these, formats them anew and puts the
 * result in the old range. It works on strings alone; reading and writing the files is left to the
 * caller.
 */
#include "tools/savers/xscreensaver.h"

#include <cstring>
#include <utility>

namespace {

struct Resource {
  size_t begin = 0, end = 0;   // byte range of the whole logical line, line end included
  std::string name;
  std::string value;           // continuations joined
  // Number of the first physical line, counted from 1, for messages.
  int line = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Line breaks are trimmed as well, since a joined value keeps one for each continuation.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (IsBlank(s[a]) || s[a] == '\n')) ++a;
  while (b > a && (IsBlank(s[b - 1]) || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// Whether the physical line ends in an odd number of backslashes: it goes on.
bool Continues(const std::string& line) {
  // Backslashes pair up: one at the end continues the line, two are an escaped backslash and end
  // it.
  size_t n = 0, i = line.size();
  while (i > 0 && IsBlank(line[i - 1])) --i;   // XScreenSaver's own files never pad here, pasted ones may
  while (i > 0 && line[i - 1] == '\\') --i, ++n;
  return n % 2 == 1;
}

bool ReadResources(const std::string& text, std::vector<Resource>& out, std::string& error) {
  if (std::memchr(text.data(), 0, text.size()) != nullptr) {
    error = "it holds NUL bytes: not a resource file";
    return false;
  }
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    Resource r;
    r.begin = at;
    r.line = line + 1;
    std::string logical;
    for (;;) {
      // Reached when a continued line was the last one and had its line end; the check further
      // down catches the same case without a line end.
      if (at >= text.size()) {
        error = "line " + std::to_string(r.line) + ": the file ends inside a continued line";
        return false;
      }
      size_t nl = text.find('\n', at);
      const bool last = nl == std::string::npos;
      if (last) nl = text.size();
      std::string physical = text.substr(at, nl - at);
      at = last ? nl : nl + 1;
      ++line;
      if (!Continues(physical)) {
        logical += physical;
        break;
      }
      size_t cut = physical.size();
      while (cut > 0 && IsBlank(physical[cut - 1])) --cut;
      // Drops the trailing blanks and the one continuing backslash but keeps the line break, so
      // that Continued can write it back later.
      logical += physical.substr(0, cut - 1) + "\n";
      if (last) {
        error = "line " + std::to_string(line) + ": the file ends inside a continued line";
        return false;
      }
    }
    // The range takes in the final line end, so replacing it swaps whole lines.
    r.end = at;
    const std::string t = Trim(logical);
    if (t.empty() || t[0] == '!' || t[0] == '#') continue;
    const size_t colon = t.find(':');
    std::string name = colon == std::string::npos ? "" : Trim(t.substr(0, colon));
    // An entry cut off from its resource, such as "Label" command on a line of its own, fails here
    // instead of being passed over.
    if (name.empty() || name.find_first_of(" \t\"") != std::string::npos) {
      error = "line " + std::to_string(r.line) + ": expected NAME: VALUE, got \"" + t.substr(0, 40) + "\"";
      return false;
    }
    // A leading * is X's loose binding, so "*programs" and "programs" count as the same resource.
    r.name = name[0] == '*' ? name.substr(1) : name;
    r.value = t.substr(colon + 1);
    out.push_back(r);
  }
  return true;
}

// Finding none is no error: found is then null. Otherwise it points into rs, which must stay alive
// and unchanged while it is used.
bool FindPrograms(const std::vector<Resource>& rs, const Resource*& found, std::string& error) {
  found = nullptr;
  for (const Resource& r : rs) {
    if (r.name != "programs") continue;
    if (found != nullptr) {
      error = "line " + std::to_string(r.line) + ": a second programs resource (the first is on line " +
              std::to_string(found->line) + ")";
      return false;
    }
    found = &r;
  }
  return true;
}

std::vector<std::string> SplitEntries(const std::string& value) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t sep = value.find("\\n", at);
    const std::string e = Trim(value.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
    if (!e.empty()) out.push_back(e);
    if (sep == std::string::npos) break;
    at = sep + 2;
  }
  return out;
}

// An entry XScreenSaver wrapped over several lines keeps its line breaks, as continuations.
std::string Continued(const std::string& entry) {
  std::string out;
  for (char c : entry) out += c == '\n' ? std::string(" \\\n") : std::string(1, c);
  return out;
}

std::string ProgramsText(const std::vector<std::string>& entries) {
  std::string t = "programs:\t\t\t\t\t\t\t\t      \\\n";
  for (size_t i = 0; i < entries.size(); ++i)
    t += "\t\t\t\t  " + Continued(entries[i]) + (i + 1 < entries.size() ? "\t\t    \\n\\\n" : "\t\t    \\n\n");
  // With no entries the header's backslash would draw the file's next line into this resource, so
  // a plain empty one is written.
  if (entries.empty()) t = "programs:\n";
  return t;
}

}  // namespace

bool ReadProgramsResource(const std::string& text, std::vector<std::string>& entries, std::string& error) {
  std::vector<Resource> rs;
  const Resource* programs = nullptr;
  if (!ReadResources(text, rs, error) || !FindPrograms(rs, programs, error)) return false;
  if (programs == nullptr) {
    error = "no programs resource";
    return false;
  }
  entries = SplitEntries(programs->value);
  return true;
}

// Strips the optional parts in the order they are written: - GL: "Line Art" /x/lineart --root
// gives /x/lineart. An entry with an unclosed label gives an empty string.
std::string ProgramOfEntry(const std::string& entry) {
  std::string s = Trim(entry);
  if (!s.empty() && s[0] == '-') s = Trim(s.substr(1));
  // A visual ("GL:", "default:") is one word ending in a colon.
  const size_t space = s.find_first_of(" \t\n");
  const std::string first = s.substr(0, space);
  if (!first.empty() && first.back() == ':' && first[0] != '"') s = Trim(space == std::string::npos ? "" : s.substr(space));
  if (!s.empty() && s[0] == '"') {
    const size_t close = s.find('"', 1);
    s = close == std::string::npos ? "" : Trim(s.substr(close + 1));
  }
  return s.substr(0, s.find_first_of(" \t\n"));
}

std::string ProgramsEntry(const std::string& label, const std::string& command) {
  return "\"" + label + "\" " + command;
}

namespace {

bool Change(const std::string& text, const std::string& defaults, const std::vector<std::string>& ours,
            const std::string& folder, bool remove, ProgramsChange& out, std::string& error) {
  std::vector<Resource> rs;
  const Resource* programs = nullptr;
  if (!ReadResources(text, rs, error) || !FindPrograms(rs, programs, error)) return false;
  std::vector<std::string> entries;
  // The defaults come in only when the text has no programs resource; an existing one is taken as
  // it is, even if empty.
  if (programs != nullptr) {
    entries = SplitEntries(programs->value);
  } else if (!defaults.empty()) {
    std::string e;
    if (!ReadProgramsResource(defaults, entries, e)) {
      error = "the system's XScreenSaver defaults: " + e;
      return false;
    }
  }
  // The closing slash keeps folder /a/savers from matching a program in /a/savers2.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> kept;
  for (const std::string& e : entries) {
    if (remove && ProgramOfEntry(e).rfind(prefix, 0) == 0) {
      ++out.removed;
      continue;
    }
    kept.push_back(e);
  }
  if (!remove) {
    for (const std::string& mine : ours) {
      bool listed = false;
      // Only the program word is compared, so an entry that was disabled, relabelled or given
      // other options still counts as listed. Entries just added are in kept as well, so a program
      // given twice is added once.
      for (const std::string& e : kept) listed = listed || ProgramOfEntry(e) == ProgramOfEntry(mine);
      if (!listed) {
        kept.push_back(mine);
        ++out.added;
      }
    }
  }
  // With nothing to change the text goes back byte for byte, not reformatted.
  if (out.added == 0 && out.removed == 0) {
    out.text = text;
    return true;
  }
  const std::string resource = ProgramsText(kept);
  if (programs != nullptr) {
    // The offsets were taken from this same text, so it must not be altered between reading and
    // splicing.
    out.text = text.substr(0, programs->begin) + resource + text.substr(programs->end);
  } else {
    out.text = text;
    // Without this, the new resource would be glued to an unfinished last line.
    if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
    out.text += resource;
  }
  return true;
}

}  // namespace

bool ChangePrograms(const std::string& text, const std::string& defaults, const std::vector<std::string>& ours,
                    const std::string& folder, bool remove, ProgramsChange& out, std::string& error) {
  ProgramsChange change;   // `text` may be out.text
  if (!Change(text, defaults, ours, folder, remove, change, error)) return false;
  // Reached only on success, so a failed change leaves out as it was. The counts start from zero
  // on each call.
  out = std::move(change);
  return true;
}
