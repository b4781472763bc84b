// The virtual PC as the modules see it: ports, interrupts, BIOS and DOS calls,
// conventional memory, the run time's heap, console and exit chain.
//
// This header is the whole boundary between the modules and the machine. It is
// freestanding: a real DOS build replaces the functions behind it with port
// instructions, INT calls and the run time's own library, and nothing above it
// changes. Only platform/ implements it; only host/ sees the machine inside.
#pragma once

#include <cstdint>

struct Pc;  // one run's machine; opaque above the platform

// The interval timer: its input clock, and the divisor of the fast timer that
// the tick service programs (about 1000.15 interrupts a second).
constexpr uint32_t kPitHz = 1193182;
constexpr uint16_t kFastTimerDivisor = 1193;

// Registers of a software interrupt. `ptr` stands for the far pointer a call
// takes in ES:DX (INT 10h 1012h/1017h); `vec` for a code address (INT 33h 0Ch).
struct Vector;
using VectorCode = void (*)(Pc& pc, struct Regs& r, void* data);

// An interrupt vector: a far code address on the real machine; here the code
// and the data it runs on. Both zero is the null vector 0000h:0000h.
struct Vector {
  VectorCode code = nullptr;
  void* data = nullptr;
  bool IsNull() const { return code == nullptr; }
  friend bool operator==(const Vector&, const Vector&) = default;
};

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t flags = 0;
  void* ptr = nullptr;
  Vector vec;
};

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

constexpr uint8_t Lo(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
constexpr uint8_t Hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
constexpr uint16_t Word(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

// --- processor and ports --------------------------------------------------
uint8_t InPort(Pc& pc, uint16_t port);
void OutPort(Pc& pc, uint16_t port, uint8_t value);
// OutPort of each of `count` bytes in turn to one port (REP OUTSB), e.g. a
// palette load into the DAC.
void OutPortBytes(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count);
// Each of `count` bytes to `port` at the start of a horizontal blanking, as
// `while (InPort(pc, 0x3DA) & 1) {} while (!(InPort(pc, 0x3DA) & 1)) {}
// OutPort(pc, port, b);` for every byte: a palette load that shows no snow.
void OutPortBytesInBlanking(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count);
void DisableInterrupts(Pc& pc);  // CLI
void EnableInterrupts(Pc& pc);   // STI: interrupts held back meanwhile come in now
// The processor running on while interrupts come in: every pass of a loop that
// waits for something an interrupt changes calls this.
void WaitForInterrupt(Pc& pc);

// INT n through the vector table, and a far call of a vector as an interrupt
// (PUSHF; CALL FAR), the way a handler chains to the one it replaced.
void Intr(Pc& pc, uint8_t n, Regs& r);
void CallVector(Pc& pc, const Vector& v, Regs& r);
// A hint that the BIOS pixel calls will soon read or write pixel (x, y) of a
// planar mode: the host starts fetching that part of its video memory, which
// a window's sleeps leave cold. Nothing changes and no time passes; off the
// screen, and on DOS, it does nothing.
void PrefetchPixel(Pc& pc, uint16_t x, uint16_t y);

// --- conventional memory --------------------------------------------------
// The byte at seg:off of the first megabyte (A000h:0000h video, 0040h:xxxx BIOS data).
uint8_t* RealPtr(Pc& pc, uint16_t seg, uint16_t off);
inline uint16_t PeekWord(Pc& pc, uint16_t seg, uint16_t off) {
  const uint8_t* p = RealPtr(pc, seg, off);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Work with no pacing of its own is charged virtual time from the machine profile.
enum class Work : uint8_t {
  VideoBytes,   // bytes moved to or from video memory by the processor
  MemoryBytes,  // bytes moved within system memory
};
void ChargeWork(Pc& pc, Work kind, uint32_t amount);
// ChargeWork(kind, amount) up to `count` times in a row, as those calls would,
// while nothing comes due (no interrupt, nothing the host looks at); returns
// how many. Work between such charges that nothing else can see may be done
// in one go; the next charge, if any, goes through ChargeWork.
uint32_t ChargeWorkQuietly(Pc& pc, Work kind, uint32_t amount, uint32_t count);

// Called once at the start of every input poll (host snapshots count them).
void NoteInputPoll(Pc& pc);

// --- the run time ---------------------------------------------------------
// Module-level variables: one zeroed block per run, alive until the run is over
// (after the exit chain). The first call fixes its size; later calls return it.
void* DataSegment(Pc& pc, uint32_t size, uint32_t align);

// Heap. GetMem fails with run-time error 203 when the heap is exhausted.
void* GetMem(Pc& pc, uint16_t size);
void FreeMem(Pc& pc, void* p, uint16_t size);
uint32_t MaxAvail(Pc& pc);

// Exit chain: steps run on every way out, the one added last first.
using ExitStep = void (*)(Pc& pc, void* data);
void AddExitStep(Pc& pc, ExitStep step, void* data);
// End the program with a DOS exit code (INT 21h 4Ch); does not return.
[[noreturn]] void Halt(Pc& pc, uint8_t code);
// A run-time error: the exit chain runs and the program ends with `code`.
[[noreturn]] void RunError(Pc& pc, uint16_t code);

// The command line after the program name, split at blanks.
uint8_t ParamCount(Pc& pc);
// Copies argument i (1-based) as a length-prefixed string into out[0..255].
void ParamStr(Pc& pc, uint8_t i, uint8_t out[256]);

// The run time's pseudo-random generator (state 0 at start).
void Randomize(Pc& pc);                     // seed from the DOS time of day
uint16_t Random(Pc& pc, uint16_t n);        // 0..n-1
uint32_t& RandSeed(Pc& pc);

// --- DOS (INT 21h) ----------------------------------------------------------
// Errors are DOS error codes (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 15 invalid drive); 0 is success.
Vector DosGetVector(Pc& pc, uint8_t n);             // 35h
void DosSetVector(Pc& pc, uint8_t n, const Vector& v);  // 25h
struct DosTime { uint8_t hour, minute, second, hundredths; };
DosTime DosGetTime(Pc& pc);                         // 2Ch
uint8_t DosCurrentDrive(Pc& pc);                    // 19h: 0 = A:
// 47h: the current directory of a drive (0 = default, 1 = A:) without drive
// letter and leading backslash, NUL-terminated, at most 64 bytes.
uint16_t DosCurrentDirectory(Pc& pc, uint8_t drive, char out[64]);
constexpr uint16_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                   kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;
uint16_t DosGetAttributes(Pc& pc, const char* path, uint16_t* attributes);  // 4300h
uint16_t DosOpen(Pc& pc, const char* path, uint8_t mode, uint16_t* handle);  // 3Dh
uint16_t DosRead(Pc& pc, uint16_t handle, void* buffer, uint16_t count, uint16_t* done);  // 3Fh
// 42h: whence 0 start, 1 current, 2 end; *position gets the new offset.
uint16_t DosSeek(Pc& pc, uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position);
uint16_t DosClose(Pc& pc, uint16_t handle);         // 3Eh
// The environment block: NAME=VALUE strings, each NUL-terminated, then one more NUL.
const char* DosEnvironment(Pc& pc);

// --- the console library ----------------------------------------------------
// Start-up: back to text mode 3 from a graphics mode, Ctrl-Break hooked; the
// run time gives the hook back at exit.
void ConsoleStart(Pc& pc);
void ConsoleWriteLine(Pc& pc, const char* text, uint16_t length);
bool ConsoleKeyPressed(Pc& pc);
uint8_t ConsoleReadKey(Pc& pc);  // an extended key gives 0, then its scan code
void ConsoleDelay(Pc& pc, uint16_t ms);
void ConsoleClearScreen(Pc& pc);
