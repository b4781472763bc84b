// The FLI player: FLI (AF11h) and FLC (AF12h) animations of 320x200 at 8 bits,
// decoded straight into the mode-13h screen and the DAC, paced by the fast
// tick rate, looping through the ring frame until a key or pointer event.
//
// The caller sets the display mode before and restores it after; the player
// never changes the mode, clears the screen or fades.
#pragma once

#include <cstdint>

#include "frame/saver.h"

// Result codes.
constexpr uint16_t kFliOk = 0;
constexpr uint16_t kFliOpenFailed = 769;
constexpr uint16_t kFliCloseFailed = 770;
constexpr uint16_t kFliReadFailed = 771;    // a read, a frame magic or the seek back
constexpr uint16_t kFliNotFlic = 772;
constexpr uint16_t kFliWrongSize = 773;     // not 320x200 at 8 bits
constexpr uint16_t kFliNoMemory = 774;
constexpr uint16_t kFliStopped = 867;       // a key or a pointer event

constexpr uint16_t kFliMagic = 0xAF11, kFlcMagic = 0xAF12, kFliFrameMagic = 0xF1FA;
constexpr uint16_t kFliHeaderSize = 128, kFliFrameHeaderSize = 16, kFliChunkHeaderSize = 6;
constexpr uint16_t kFliBufferSize = 65535;

// Chunk types.
constexpr uint16_t kChunkColor256 = 4, kChunkDeltaFlc = 7, kChunkColor64 = 11, kChunkDeltaFli = 12,
                   kChunkBlack = 13, kChunkByteRun = 15, kChunkFliCopy = 16;

struct FliPlayer {
  Saver* s;
  uint16_t file;             // DOS handle
  bool file_open;
  uint8_t* buffer;           // the chunk buffer, kFliBufferSize bytes
  uint8_t* destination;      // the screen
  uint16_t delay;            // minimum ticks per frame; 0: no pacing
  uint32_t frames_this_pass; // 32 bits: a 65535-frame file plus its ring frame
  uint32_t frame_index;
  uint32_t loop_position;
  uint32_t loop_position_frame;   // FLI: note the loop position before this frame; 0: never
  bool loop_position_noted;
  bool first_pass;
  uint16_t frame_start;
  volatile uint8_t key_stop;  // set by FliKeyHook
  bool esc_only;
  Vector saved_keyboard;
  uint16_t result;
};

// Plays `name` (length-prefixed DOS path). speed -1: the file's own delay;
// else the delay in ticks (0: as fast as it decodes). key_mode 0: keys do not
// stop, 1: only Esc, other: every keyboard interrupt. Returns a result code.
uint16_t PlayFli(Saver& s, const uint8_t* name, int16_t speed, uint8_t key_mode, bool loop);

// The pieces of PlayFli, for the tests.
bool ProbeFli(Saver& s, const char* name);   // true: play as FLC
uint16_t PlayFliFrames(FliPlayer& p, const char* name, int16_t speed, bool loop);
uint16_t PlayFlcFrames(FliPlayer& p, const char* name, int16_t speed, bool loop);
uint16_t ReadFliFrame(FliPlayer& p);
uint16_t ReadFliChunk(FliPlayer& p);
// The frame delay in ticks for a header speed with speed argument -1.
uint16_t FliDelayFromSpeed(uint16_t header_speed);

// Decodes one chunk's data onto a 64000-byte screen; palette chunks go to the
// DAC of `pc`. Writes stay inside the screen, reads inside `data`. Unknown types
// change nothing. Returns the bytes written to the screen (for the work charged).
uint32_t DecodeFliChunk(Pc& pc, uint16_t type, const uint8_t* data, uint32_t size, uint8_t* screen);
