// Writes the fuzzing seeds into a folder, as libFuzzer's starting corpus.
#include <cstdio>
#include <string>

#include "fuzz/pcx/pcx_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcx_write_seeds DIR\n");
    return 2;
  }
  const auto seeds = PcxSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i) + ".pcx";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
    std::fclose(f);
  }
  return 0;
}
