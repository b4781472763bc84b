// A seeded mutation loop over the decoder's fuzz target, for machines without
// libFuzzer: random byte, header-field, splice and length mutations of the
// seeds for a bounded time. A crash (ASan report, abort, signal) or a hang
// writes the input that caused it to the crash folder.
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/pcx/pcx_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

std::vector<uint8_t> g_input;
std::string g_crash_path = "pcx-crash.bin";

void SaveInput() {
  if (std::FILE* f = std::fopen(g_crash_path.c_str(), "wb")) {
    if (!g_input.empty()) std::fwrite(g_input.data(), 1, g_input.size(), f);
    std::fclose(f);
  }
  std::fprintf(stderr, "pcx fuzz loop: input written to %s (%zu bytes)\n", g_crash_path.c_str(), g_input.size());
}

void OnSignal(int sig) {
  if (sig == SIGALRM) std::fprintf(stderr, "pcx fuzz loop: an input ran for more than 10 s\n");
  SaveInput();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

const uint8_t kBytes[] = {0, 1, 2, 4, 5, 8, 10, 12, 63, 64, 127, 128, 191, 192, 193, 254, 255};
const uint16_t kWords[] = {0, 1, 2, 199, 200, 201, 319, 320, 321, 640, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
const uint32_t kFields[] = {1, 2, 3, 4, 6, 8, 10, 65, 66};   // version .. bytes per line

void Mutate(std::vector<uint8_t>& v, const std::vector<std::vector<uint8_t>>& seeds, Random& r) {
  const int rounds = 1 + static_cast<int>(r.Below(8));
  for (int i = 0; i < rounds; ++i) {
    switch (r.Below(9)) {
      case 0:   // flip a bit
        if (!v.empty()) v[r.Below(static_cast<uint32_t>(v.size()))] ^= static_cast<uint8_t>(1u << r.Below(8));
        break;
      case 1:   // an interesting byte anywhere
        if (!v.empty()) v[r.Below(static_cast<uint32_t>(v.size()))] = kBytes[r.Below(sizeof kBytes)];
        break;
      case 2: {   // an interesting value in a header field
        const uint32_t at = kFields[r.Below(sizeof kFields / sizeof kFields[0])];
        if (v.size() < at + 2) v.resize(at + 2);
        const uint16_t w = kWords[r.Below(sizeof kWords / sizeof kWords[0])];
        v[at] = static_cast<uint8_t>(w);
        if (at >= 4) v[at + 1] = static_cast<uint8_t>(w >> 8);
        break;
      }
      case 3:   // truncate
        v.resize(r.Below(static_cast<uint32_t>(v.size()) + 1));
        break;
      case 4: {   // cut out a stretch
        if (v.empty()) break;
        const uint32_t at = r.Below(static_cast<uint32_t>(v.size()));
        const uint32_t n = r.Below(static_cast<uint32_t>(v.size() - at) + 1);
        v.erase(v.begin() + at, v.begin() + at + n);
        break;
      }
      case 5: {   // insert a run of one byte
        const uint32_t at = r.Below(static_cast<uint32_t>(v.size()) + 1);
        v.insert(v.begin() + at, 1 + r.Below(5000), kBytes[r.Below(sizeof kBytes)]);
        break;
      }
      case 6: {   // splice in a piece of another seed
        const auto& o = seeds[r.Below(static_cast<uint32_t>(seeds.size()))];
        if (o.empty()) break;
        const uint32_t from = r.Below(static_cast<uint32_t>(o.size()));
        const uint32_t n = r.Below(static_cast<uint32_t>(o.size() - from) + 1);
        const uint32_t at = r.Below(static_cast<uint32_t>(v.size()) + 1);
        v.insert(v.begin() + at, o.begin() + from, o.begin() + from + n);
        break;
      }
      case 7:   // a trailer marker at the place the decoder looks for it
        if (v.size() >= 769) v[v.size() - 769] = 12;
        break;
      default:   // random bytes
        for (uint32_t k = r.Below(16); k > 0 && !v.empty(); --k) v[r.Below(static_cast<uint32_t>(v.size()))] = static_cast<uint8_t>(r.Next());
        break;
    }
    if (v.size() > 100000) v.resize(100000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  uint64_t iterations = 0, seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--iterations") iterations = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--crash") g_crash_path = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: pcx_fuzz_loop [--seconds S] [--iterations N] [--seed X] [--crash FILE]\n");
      return 2;
    }
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&SaveInput);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM}) std::signal(sig, OnSignal);

  const auto seeds = PcxSeeds();
  Random r{seed * 0x9E3779B97F4A7C15ull + 1};
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  for (;; ++n) {
    if (iterations != 0 && n >= iterations) break;
    if (iterations == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
      break;
    g_input = seeds[n < seeds.size() ? n : r.Below(static_cast<uint32_t>(seeds.size()))];
    if (n >= seeds.size()) Mutate(g_input, seeds, r);
    alarm(10);
    LLVMFuzzerTestOneInput(g_input.data(), g_input.size());
  }
  alarm(0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pcx fuzz loop: %llu inputs in %.1f s from %zu seeds (seed %llu), no finding\n",
              static_cast<unsigned long long>(n), took, seeds.size(), static_cast<unsigned long long>(seed));
  return 0;
}
