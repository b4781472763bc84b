// The real PC behind platform/pc.h: what the DOS build keeps of one run.
// There is one run per program, so there is one Pc, in the program's .bss.
#pragma once

#include <cstdint>

#include "platform/graph.h"
#include "platform/graph_state.h"
#include "platform/pc.h"

// Registers for a far call made the way INT makes it (see start.S).
struct RealFrame {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint16_t ds, es;
  uint16_t off, seg;   // the far target
  uint16_t flags;
};
extern "C" void RealCall(RealFrame* f);

struct FarPointer {
  uint16_t off, seg;
};

constexpr int kInterruptSlots = 6;
constexpr int kExitSteps = 32;
constexpr int kFreeBlocks = 128;

struct InterruptSlot {
  bool used = false;
  uint8_t number = 0;
  Vector vector;           // the C++ handler the vector stands for
  FarPointer original{};   // what the vector was before the program first took it
};

struct FreeBlock {
  uint32_t start, length;   // relative to the heap's base
};

// The library's state, and what detection found on the real card.
struct DosGraph : GraphState {
  uint8_t adapter = 0;     // one of the driver numbers, 0 none
};

struct Pc {
  uint16_t ds = 0;    // the program's segment: flat pointers are offsets from it
  uint16_t psp = 0;
  InterruptSlot slots[kInterruptSlots];
  Vector mouse_callback;
  uint16_t mouse_mask = 0;   // the events it was given for
  struct {
    ExitStep step;
    void* data;
  } exit_chain[kExitSteps];
  int exit_count = 0;
  bool exiting = false;
  uint8_t exit_code = 0;
  bool console_hooked = false;
  FarPointer saved_ctrl_break{};
  uint8_t console_scan = 0;
  bool heap_ready = false;
  uint32_t heap_base = 0, heap_size = 0;   // linear address, bytes
  FreeBlock free_list[kFreeBlocks];
  int free_count = 0;
  uint32_t heap_cap = 0;                   // bytes; 0 = all DOS gives
  uint32_t rand_seed = 0;
  void* data_segment = nullptr;
  DosGraph graph;
};

Pc& ThePc();

// Linear address <-> flat pointer (32-bit offset from the program's segment).
inline uint32_t LinearOf(const Pc& pc, const void* p) {
  return static_cast<uint32_t>(pc.ds) * 16u + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
inline uint8_t* FlatOf(const Pc& pc, uint32_t linear) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(linear - static_cast<uint32_t>(pc.ds) * 16u));
}
inline FarPointer FarOf(const Pc& pc, const void* p) {
  const uint32_t l = LinearOf(pc, p);
  return FarPointer{static_cast<uint16_t>(l & 15), static_cast<uint16_t>(l >> 4)};
}

// INT n with the frame's registers (DS and ES default to the program's).
void RealInt(Pc& pc, uint8_t n, RealFrame& f);
RealFrame Frame(Pc& pc);
inline uint16_t Ax(const RealFrame& f) { return static_cast<uint16_t>(f.eax); }
inline bool Carry(const RealFrame& f) { return (f.flags & kCarryFlag) != 0; }

// The DOS calls the run time needs beyond the boundary's.
uint16_t DosCreate(Pc& pc, const char* path, uint16_t* handle);
uint16_t DosWrite(Pc& pc, uint16_t handle, const void* buffer, uint16_t count);
void DosWriteText(Pc& pc, const char* text);   // to standard output
uint8_t CurrentVideoMode(Pc& pc);

// The module of this program (platform/dos/program.cpp).
int RunModule(Pc& pc);

// Hooks of the test build (platform/dos/test.cpp); the plain build's do nothing.
void TestStart(Pc& pc);
void TestPoll(Pc& pc);
void TestTick(Pc& pc);
void TestExit(Pc& pc, uint8_t code);
bool TestKeyPort(Pc& pc, uint8_t& value);          // port 60h while a key goes in
bool TestKeyChain(Pc& pc, const Vector& v);        // a handler chaining to the BIOS then
