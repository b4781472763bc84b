// The run time: module data, heap, exit chain, command line, random numbers.
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/runtime_common.h"

void* DataSegment(Pc& pc, uint32_t size, uint32_t align) {
  if (!pc.data_segment) {
    // The spare `align` bytes leave room for rounding up: with align 16, a block at 1008h is
    // handed out from 1010h.
    pc.data_segment_size = size + align;
    pc.data_segment = std::make_unique<uint8_t[]>(pc.data_segment_size);
    std::memset(pc.data_segment.get(), 0, pc.data_segment_size);
  }
  auto address = reinterpret_cast<uintptr_t>(pc.data_segment.get());
  address = (address + align - 1) / align * align;
  return reinterpret_cast<void*>(address);
}

void* GetMem(Pc& pc, uint16_t size) {
  pc.Spend(pc.profile.call * 8);
  const int64_t offset = HeapAllocate(pc.heap, size);
  // RunError throws, so a negative offset never reaches the address below.
  if (offset < 0) RunError(pc, 203);
  return pc.Linear(pc.heap.base + static_cast<uint32_t>(offset));
}

void FreeMem(Pc& pc, void* p, uint16_t size) {
  pc.Spend(pc.profile.call * 8);
  if (p == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(p);
  const uint8_t* base = pc.Linear(pc.heap.base);
  // Freeing what the heap never gave out is run-time error 204 (invalid pointer operation).
  if (bytes < base || bytes >= base + pc.heap.size ||
      !HeapRelease(pc.heap, static_cast<uint32_t>(bytes - base), size)) {
    RunError(pc, 204);
  }
}

uint32_t MaxAvail(Pc& pc) { return HeapMaxAvail(pc.heap); }

void AddExitStep(Pc& pc, ExitStep step, void* data) { pc.exit_chain.push_back(ExitEntry{step, data}); }

// Unwinds the C++ stack to whatever catches ProgramEnd; the exit steps are not run here.
void Halt(Pc&, uint8_t code) { throw ProgramEnd{code}; }

void RunError(Pc& pc, uint16_t code) {
  const std::string text = "Runtime error " + std::to_string(code);
  // Outside the text modes the message is only kept in text_lines.
  if (IsTextMode(pc.VideoMode())) ConsoleWriteLine(pc, text.c_str(), static_cast<uint16_t>(text.size()));
  else pc.text_lines.push_back(text);
  throw ProgramEnd{code};
}

uint8_t ParamCount(Pc& pc) { return static_cast<uint8_t>(std::min<size_t>(pc.dos.args.size(), 255)); }

void ParamStr(Pc& pc, uint8_t i, uint8_t out[256]) {
  // Set first, so index 0 or one past the last argument yields an empty string; longer arguments
  // are cut to 255, the most the length byte can hold.
  out[0] = 0;
  if (i == 0 || i > pc.dos.args.size()) return;
  const std::string& a = pc.dos.args[i - 1];
  const size_t n = std::min<size_t>(a.size(), 255);
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, a.data(), n);
}

void Randomize(Pc& pc) { pc.rand_seed = RandomSeedOf(DosGetTime(pc)); }

// The state moves on even for n = 0, which gives 0. From state 1 with n = 100, the state becomes
// 134775814, and its product with 100 shifted right by 32 bits gives 3.
uint16_t Random(Pc& pc, uint16_t n) { return NextRandom(pc.rand_seed, n); }

uint32_t& RandSeed(Pc& pc) { return pc.rand_seed; }
