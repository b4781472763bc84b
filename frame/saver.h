// What every module shares: its services, its input event and its signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "frame/events.h"
#include "frame/graphics.h"
#include "frame/sprites.h"
#include "frame/ticks.h"
#include "platform/pc.h"

// The frame's state of one module run. Lives in the module's data segment.
struct Saver {
  Pc* pc;
  TickService ticks;
  EventService events;
  Graphics gfx;
  SpriteEngine sprites;     // dirty rectangle and erase queue (sprite savers)
  InputEvent event;
  uint8_t signature[256];   // the global text variable the signature is copied to
};

// The module's variables: zeroed at start, alive until the run is over, the
// way a DOS program's data segment is. T must need no destructor.
template <class T>
T& ModuleGlobals(Pc& pc) {
  static_assert(std::is_trivially_destructible_v<T>, "module globals are never destroyed");
  return *::new (DataSegment(pc, sizeof(T), alignof(T))) T();
}

// The saver signature: a length byte and the text, laid out at compile time
// so that the executable carries it once, byte for byte.
template <size_t N>
struct SaverSignature {
  uint8_t bytes[N];
};

template <size_t N>
consteval SaverSignature<N> MakeSaverSignature(const char (&text)[N]) {
  static_assert(N >= 2 && N - 1 <= 255, "a signature is a length-prefixed string");
  SaverSignature<N> s{};
  s.bytes[0] = static_cast<uint8_t>(N - 1);
  for (size_t i = 0; i + 1 < N; ++i) s.bytes[i + 1] = static_cast<uint8_t>(text[i]);
  return s;
}
