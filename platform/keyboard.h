// Keyboard controller data port 60h and IRQ 1.
//
// Scan codes (set 1) arrive at their virtual times; each is latched in port
// 60h and raises IRQ 1. The next one is latched no earlier than 1 ms later and
// only once the previous IRQ 1 was serviced, so no code overtakes another.
#pragma once

#include <cstdint>
#include <deque>

struct KeyByte {
  uint64_t at;
  uint8_t code;
  uint16_t word;   // a key given as a BIOS key word: what INT 9 should store
};

struct Keyboard {
  std::deque<KeyByte> queue;
  uint8_t data = 0;           // port 60h
  uint16_t data_word = 0;
  uint64_t ready_at = 0;      // earliest clock for the next code
  bool waiting_service = false;
};

struct Pc;
uint8_t KeyboardRead(Pc& pc);
