// A seeded mutation loop over a fuzz target, for machines without libFuzzer
// (shared by the decoders' loops):
// byte, word, size-field, splice and length mutations of the seeds (built in,
// and the files of --corpus folders) for a bounded time or number of inputs. A crash (ASan report, abort, signal) or an
// input running over 10 s writes that input to the crash file.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so the program links without a sanitizer runtime; the address is then null and Main tests
// it before the call.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace fuzz_loop {

// Global because neither the signal handler nor the death callback can be handed the current
// input.
inline std::vector<uint8_t> g_input;
inline std::string g_crash_path;
inline const char* g_name = "fuzz";

inline void SaveInput() {
  if (std::FILE* f = std::fopen(g_crash_path.c_str(), "wb")) {
    if (!g_input.empty()) std::fwrite(g_input.data(), 1, g_input.size(), f);
    std::fclose(f);
  }
  std::fprintf(stderr, "%s fuzz loop: input written to %s (%zu bytes)\n", g_name, g_crash_path.c_str(), g_input.size());
}

inline void OnSignal(int sig) {
  if (sig == SIGALRM) std::fprintf(stderr, "%s fuzz loop: an input ran for more than 10 s\n", g_name);
  SaveInput();
  // The default action must be back before the signal is raised again, so that the process dies of
  // the same signal instead of entering this handler once more.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A xorshift generator: one state gives one sequence, so a run can be repeated. The state must not
// be 0, since shifts and xors would keep it 0.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  // Gives 0 to n - 1. For n = 0 it gives 0 and draws nothing, which avoids a division by zero.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

// Values that sit on the edges the decoders test: sizes, counts, rows, signs.
inline const uint8_t kBytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 15, 16, 63, 64, 127, 128, 129, 199, 200, 254, 255};
inline const uint32_t kWords[] = {0, 1, 2, 6, 7, 16, 199, 200, 201, 319, 320, 480, 640, 0x4000, 0x7FFF, 0x8000,
                                  0xC000, 0xFF38, 0xFFFE, 0xFFFF, 0xAF11, 0xAF12, 0xF1FA};
inline const uint32_t kLongs[] = {0, 3, 5, 6, 7, 16, 128, 64000, 64004, 64006, 65535, 65541, 65542, 0x7FFFFFFF,
                                  0x80000000u, 0xFFFFFFFFu};

// Stores value low byte first and stops at the end of v without growing it: 0xAF11 at 4 puts 0x11
// in v[4] and 0xAF in v[5].
inline void Put(std::vector<uint8_t>& v, uint32_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes && at + static_cast<uint32_t>(i) < v.size(); ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A format's own mutations (its header fields, its markers), tried now and then.
using FormatMutation = void (*)(std::vector<uint8_t>& v, Random& r);

// Applies one to six changes on top of each other. seeds must not be empty, because the splice
// case picks one of them; Main refuses an empty list.
inline void Mutate(std::vector<uint8_t>& v, const std::vector<std::vector<uint8_t>>& seeds, Random& r, size_t max_size,
                   FormatMutation format = nullptr) {
  const int rounds = 1 + static_cast<int>(r.Below(6));
  for (int i = 0; i < rounds; ++i) {
    if (format != nullptr && r.Below(3) == 0) {
      format(v, r);
      continue;
    }
    // Drawn anew in each round because the size changes. It may equal the size, which for the
    // inserting cases means appending.
    const uint32_t at = r.Below(static_cast<uint32_t>(v.size()) + 1);
    switch (r.Below(10)) {
      case 0:
        if (!v.empty()) v[r.Below(static_cast<uint32_t>(v.size()))] ^= static_cast<uint8_t>(1u << r.Below(8));
        break;
      case 1:
        if (!v.empty()) v[r.Below(static_cast<uint32_t>(v.size()))] = kBytes[r.Below(sizeof kBytes)];
        break;
      case 2:   // a 16-bit field: in the header, or anywhere
        // Half of the draws hit an even offset from 0 to 22.
        Put(v, r.Below(2) ? 2 * r.Below(12) : at, kWords[r.Below(sizeof kWords / sizeof kWords[0])], 2);
        break;
      case 3:   // a 32-bit size or offset
        // Offsets 80 and 84 are the two frame offsets in an FLC header.
        Put(v, r.Below(2) ? (r.Below(2) ? 80 : 84) : at, kLongs[r.Below(sizeof kLongs / sizeof kLongs[0])], 4);
        break;
      case 4:
        v.resize(r.Below(static_cast<uint32_t>(v.size()) + 1));
        break;
      case 5: {
        if (v.empty()) break;
        const uint32_t from = r.Below(static_cast<uint32_t>(v.size()));
        // n is at most what remains after from, so the erased stretch ends no later than the
        // input.
        const uint32_t n = r.Below(static_cast<uint32_t>(v.size() - from) + 1);
        v.erase(v.begin() + from, v.begin() + from + n);
        break;
      }
      case 6:
        v.insert(v.begin() + at, 1 + r.Below(300), kBytes[r.Below(sizeof kBytes)]);
        break;
      case 7: {
        const auto& o = seeds[r.Below(static_cast<uint32_t>(seeds.size()))];
        if (o.empty()) break;
        const uint32_t from = r.Below(static_cast<uint32_t>(o.size()));
        const uint32_t n = r.Below(static_cast<uint32_t>(o.size() - from) + 1);
        v.insert(v.begin() + at, o.begin() + from, o.begin() + from + n);
        break;
      }
      case 8: {   // a stretch copied within the input (a chunk repeated, a frame moved)
        if (v.empty()) break;
        const uint32_t from = r.Below(static_cast<uint32_t>(v.size()));
        const uint32_t n = r.Below(std::min<uint32_t>(static_cast<uint32_t>(v.size() - from), 4096) + 1);
        // Copied out first, because a vector may not insert a range of its own elements: the
        // insertion can move them.
        const std::vector<uint8_t> piece(v.begin() + from, v.begin() + from + n);
        v.insert(v.begin() + at, piece.begin(), piece.end());
        break;
      }
      default:
        for (uint32_t k = r.Below(16); k > 0 && !v.empty(); --k) v[r.Below(static_cast<uint32_t>(v.size()))] = static_cast<uint8_t>(r.Next());
        break;
    }
    if (v.size() > max_size) v.resize(max_size);
  }
}

// Every file of a folder, in name order, cut to max_size.
inline bool AddFolder(const std::string& dir, size_t max_size, std::vector<std::vector<uint8_t>>& seeds) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  if (ec) return false;
  // Directory order is unspecified. Seeds are picked by index, so without sorting the same --seed
  // could give different inputs on another machine.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > max_size) bytes.resize(max_size);
    seeds.push_back(std::move(bytes));
  }
  return true;
}

inline int Main(int argc, char** argv, const char* name, std::vector<std::vector<uint8_t>> seeds, size_t max_size,
                FormatMutation format = nullptr) {
  g_name = name;
  g_crash_path = std::string(name) + "-crash.bin";
  double seconds = 60;
  uint64_t iterations = 0, seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    // A corpus folder that cannot be listed ends in the usage message, just like an unknown
    // option.
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--iterations") iterations = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--crash") g_crash_path = argv[i + 1];
    else if (a == "--corpus" && AddFolder(argv[i + 1], max_size, seeds)) continue;
    else {
      std::fprintf(stderr, "usage: %s_fuzz_loop [--seconds S] [--iterations N] [--seed X] [--crash FILE] [--corpus DIR]...\n",
                   name);
      return 2;
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "%s fuzz loop: no seeds (give a --corpus folder with files)\n", name);
    return 2;
  }
  // A sanitizer can end the process without raising one of the signals below, so its reports save
  // the input through this callback.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&SaveInput);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM}) std::signal(sig, OnSignal);
  // Seed 0 gives state 1, so it too starts a usable sequence.
  Random r{seed * 0x9E3779B97F4A7C15ull + 1};
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  for (;; ++n) {
    // A number of inputs, when given, replaces the time limit; the clock counts only when
    // iterations is 0.
    if (iterations != 0 && n >= iterations) break;
    if (iterations == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) break;
    // The seeds run first, unchanged and in order: with 5 seeds, inputs 0 to 4 are the seeds and
    // mutation starts at input 5. The bytes are in g_input before the target runs, so a crash
    // saves exactly what it was given.
    g_input = seeds[n < seeds.size() ? n : r.Below(static_cast<uint32_t>(seeds.size()))];
    if (n >= seeds.size()) Mutate(g_input, seeds, r, max_size, format);
    // Each call replaces the alarm before it, so the 10 s count for one input and not for the run.
    alarm(10);
    LLVMFuzzerTestOneInput(g_input.data(), g_input.size());
  }
  alarm(0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s fuzz loop: %llu inputs in %.1f s from %zu seeds (seed %llu), no finding\n", name,
              static_cast<unsigned long long>(n), took, seeds.size(), static_cast<unsigned long long>(seed));
  return 0;
}

}  // namespace fuzz_loop
