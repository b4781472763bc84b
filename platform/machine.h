// The machine of one run, as the platform and the host see it.
//
// One clock in interval-timer input clocks drives everything. Time moves only
// inside platform calls: each call costs a little, and a call that waits jumps
// the clock to the next event that can change its answer. Interrupts are
// delivered at call boundaries while the interrupt flag is set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/graph_state.h"
#include "platform/hardware.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/profile.h"
#include "platform/vga.h"

enum class Adapter : uint8_t { Vga, Mcga, Ega, Ega64, EgaMono, Cga, Hercules, Att400, Pc3270, None };

// What the host decides about a run before it starts.
struct MachineConfig {
  Adapter adapter = Adapter::Vga;
  bool mouse = true;
  bool mouse_fails = false;
  uint8_t mouse_buttons = 2;
  std::optional<uint32_t> heap_bytes;    // none: all of conventional memory above the program; 0: empty
  uint32_t time_hundredths = 0;          // time of day at start
  std::vector<std::pair<char, std::string>> drives;   // default C: = host current folder
  std::string cwd;                       // "C:\\DIR" or empty for C:\ .
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  uint8_t start_mode = 3;                // the display mode the shell left
  const MachineProfile* profile = &kPc486Vga;
};

// The host's side of a run: called back when the clock passes its deadline,
// at every input poll and for every line of text the console writes.
class HostLink {
 public:
  virtual ~HostLink() = default;
  virtual void Service(Pc& pc) = 0;
  virtual void InputPoll(Pc& pc, uint32_t number) = 0;
  virtual void TextLine(Pc& pc, const std::string& line) = 0;
};

// How a run ends early: Halt and RunError throw this after the exit chain.
struct ProgramEnd {
  int code;
};
// A hard stop by the host (timeout): no exit chain.
struct HostStop {
  int code;
};

struct PendingInput {
  uint64_t at;
  enum class Kind : uint8_t { KeyByte, MouseMove, MouseButton } kind;
  uint8_t code;      // scan byte, or button number
  uint16_t word;
  int16_t dx, dy;
  bool down;
};

// Tells a busy wait from a single look: the same question put again with no
// other platform call between (beyond the few a question costs itself). One per
// machine, shared by every wait it sees through: the input status register and
// the console's key test.
struct IdleDetector {
  enum class Source : uint8_t { None, InputStatus, KeyTest };
  Source source = Source::None;
  uint64_t at_call = 0;     // Pc::calls when the last look was noted
  uint32_t length = 0;      // looks at the input status in a row, less one
  uint8_t earlier[2] = {};  // the two input status values before the last one
  uint8_t last = 0;         // the last input status value

  // Whether the last look was at `s`, at most `gap` platform calls before `calls`.
  bool Again(Source s, uint64_t calls, uint32_t gap) const { return source == s && at_call + gap >= calls; }
  void Note(Source s, uint64_t calls) {
    source = s;
    at_call = calls;
  }
};

struct ExitEntry {
  ExitStep step;
  void* data;
};

// Storage for what the machine touches all the time, on huge pages where the
// host has them: a window's sleeps leave the caches and the address
// translations cold, and one page's translation then covers all of video
// memory instead of a page walk for almost every pixel call.
void* MachineAlloc(size_t size);
struct MachineFree {
  void operator()(void* p) const;
};

struct Pc {
  explicit Pc(const MachineConfig& config);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  static void* operator new(size_t size) { return MachineAlloc(size); }
  static void operator delete(void* p) { MachineFree{}(p); }

  MachineConfig config;
  const MachineProfile& profile;

  // Clock and scheduling.
  uint64_t now = 0;
  uint32_t cost_fraction = 0;    // 1/256 clocks not yet added to now
  uint64_t next_event = 0;       // min of the due times below
  uint64_t host_deadline = UINT64_MAX;
  bool interrupts_enabled = true;
  int servicing = 0;             // depth of Service, to keep it from nesting
  IdleDetector idle;
  uint64_t calls = 0;

  std::unique_ptr<std::array<uint8_t, kMemorySize>, MachineFree> memory;
  std::array<Vector, 256> vectors{};
  std::array<Vector, 256> bios_vectors{};   // the table as the BIOS and DOS left it

  Pit pit;
  Pic pic;
  Vga vga;
  Keyboard keyboard;
  Mouse mouse;
  Dos dos;
  Heap heap;
  GraphState graph;   // the line-drawing library's variables

  std::vector<PendingInput> input;   // sorted by time
  size_t input_next = 0;

  std::vector<ExitEntry> exit_chain;
  bool exiting = false;
  bool console_hooked = false;
  uint8_t console_scan = 0;   // second half of an extended key for ConsoleReadKey
  Vector saved_ctrl_break;
  std::unique_ptr<uint8_t[]> data_segment;
  uint32_t data_segment_size = 0;
  uint32_t rand_seed = 0;
  uint32_t input_polls = 0;
  int exit_code = 0;
  std::vector<std::string> text_lines;
  std::string text_line;   // the line being written

  HostLink* host = nullptr;

  uint8_t* Linear(uint32_t address) { return memory->data() + (address & (kMemorySize - 1)); }
  uint8_t VideoMode() { return (*memory)[kBiosData + kBdaVideoMode]; }
  uint32_t BiosTicks();

  // Adds a cost in 1/256 clocks and runs what came due.
  void Spend(uint32_t cost) {
    ++calls;
    cost_fraction += cost;
    now += cost_fraction >> 8;
    cost_fraction &= 0xFF;
    if (now >= next_event) Service();
  }
  // Spends `cost` up to `count` times while nothing comes due, exactly as
  // that many Spend calls would; returns how many. A caller whose work between
  // the calls cannot be seen by what comes due does that work in one go.
  uint32_t SpendQuietly(uint32_t cost, uint32_t count) {
    if (now >= next_event || count == 0) return 0;
    // The calls leave now below next_event while fraction + i x cost < gap x 256.
    const uint64_t gap = next_event - now < (1ull << 40) ? next_event - now : 1ull << 40;
    const uint64_t room = gap * 256 - 1 - cost_fraction;
    const uint64_t quiet = cost == 0 ? count : room / cost;
    const uint32_t n = quiet < count ? static_cast<uint32_t>(quiet) : count;
    calls += n;
    const uint64_t total = cost_fraction + static_cast<uint64_t>(n) * cost;
    now += total >> 8;
    cost_fraction = static_cast<uint32_t>(total & 0xFF);
    return n;
  }
  // Runs everything due at or before now: timer edges, input, the host, interrupts.
  void Service();
  // Moves the clock forward to `target`, servicing what comes due on the way.
  void AdvanceTo(uint64_t target);
  void Reschedule();
  void RequestIrq(int irq) { pic.irr |= static_cast<uint16_t>(1u << irq); }
  void DeliverInterrupts();
  // Whether anything but the timer can still happen (input, host deadline).
  bool InputAhead() const { return input_next < input.size(); }

  void AddInput(const PendingInput& in);
  void RunExitChain();
};

// Runs a module's main program on the machine: start, exit chain on every way
// out, the run time's own clean-up. Returns the exit code. A HostStop passes through.
int RunProgram(Pc& pc, int (*main)(Pc&));

// The BIOS's handlers, installed in the vector table at power-on.
void BiosInt08(Pc& pc, Regs& r, void*);
void BiosInt09(Pc& pc, Regs& r, void*);
void BiosInt10(Pc& pc, Regs& r, void*);
void BiosInt16(Pc& pc, Regs& r, void*);
void BiosIret(Pc& pc, Regs& r, void*);
void BiosKeyboardPut(Pc& pc, uint16_t word);   // into the BIOS buffer; false when full
int BiosKeysInBuffer(Pc& pc);
uint16_t BiosKeyWord(uint8_t scan, uint8_t shifts);   // what INT 9 stores for a make code
uint8_t DisplayCombinationCode(Adapter adapter);
