#pragma once

#include <string>
#include <string_view>

// Readable names for parameterised cases: GoogleTest takes only letters,
// digits and underscores, so every other run of characters becomes one
// underscore and a leading minus is spelt out.
inline std::string ParamName(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep)
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "None" : out;
}

inline std::string ParamNumber(long long v) { return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v); }
