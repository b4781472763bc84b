// Writes the seeds to two folders, for libFuzzer: fli_write_seeds FLI_DIR SETTINGS_DIR
#include <cstdio>
#include <string>

#include "fuzz/fli/fli_seeds.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fli_write_seeds FLI_DIR SETTINGS_DIR\n");
    return 2;
  }
  // The number runs on across both folders: seven FLI seeds take seed0 to seed6, so the settings
  // start at seed7.
  int n = 0;
  for (const auto& [dir, seeds] : {std::pair{argv[1], FliSeeds()}, std::pair{argv[2], SettingsSeeds()}}) {
    for (const auto& s : seeds) {
      const std::string path = std::string(dir) + "/seed" + std::to_string(n++);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      // Opening does not create folders, so both must exist beforehand.
      if (f == nullptr) return 1;
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
