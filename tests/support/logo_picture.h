// The logo picture as the decoder puts it on a screen (checked against ffmpeg
// and ImageMagick in the decoder's own tests).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "frame/saver.h"
#include "platform/machine.h"

inline std::vector<uint8_t> LogoPicture() {
  MachineConfig config;
  Pc pc(config);
  Saver s{};
  s.pc = &pc;
  StartGraphics(s);
  EXPECT_EQ(LoadPcxMemory(s, kLogoPcx, kLogoPcxSize), kPcxOk);
  return {s.gfx.screen, s.gfx.screen + 64000};
}
