// The FLI player on the virtual PC: the loop through the ring frame, pacing at
// the fast rate and the retrace, the stops, every result code, and the chunk
// decoders' bounds.
#include "formats/fli/fli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fli_rig.h"

using namespace fli_rig;

namespace {

// Serves as a step back in time and as a scale for tolerances. The retrace times themselves come
// from VgaNextRetraceStart, so the rounding here does not add up over many frames.
constexpr uint64_t kRetracePeriod = kPitHz / kVerticalHz;   // clocks, rounded down
constexpr double kTickClocks = kFastTimerDivisor;

// Clocks since the last vertical retrace began.
uint64_t RetracePhase(uint64_t now) {
  const uint64_t next = VgaNextRetraceStart(now);
  // Asking from one period and two clocks earlier makes the retrace before now come up as the next
  // one; the two clocks make up for the rounded period. Early in the run that start would lie
  // before clock 0 and the unsigned subtraction would wrap, so the search begins at 0 instead.
  const uint64_t previous = VgaNextRetraceStart(now > kRetracePeriod + 2 ? now - kRetracePeriod - 2 : 0);
  // Before the first retrace the search from 0 finds one that is still to come. The start is then
  // taken as one period before next; should that difference wrap, the outer unsigned subtraction
  // brings it back into range.
  return next == now ? 0 : now - (previous <= now ? previous : next - kRetracePeriod);
}

// Gives the distance between the smallest and largest phase over polls from (included) to to
// (excluded), cut at the end of the vector. Phases are not treated as a circle: one poll just
// before a retrace and one just after it spread by almost a whole period. An empty range returns
// 1, as 0 - UINT64_MAX wraps, so check the number of polls first.
uint64_t PhaseSpread(const std::vector<Poll>& polls, size_t from, size_t to) {
  uint64_t lo = UINT64_MAX, hi = 0;
  for (size_t i = from; i < to && i < polls.size(); ++i) {
    const uint64_t ph = RetracePhase(polls[i].now);
    lo = std::min(lo, ph);
    hi = std::max(hi, ph);
  }
  return hi - lo;
}

// Uses EXPECT rather than ASSERT so that one run reports each thing that was not put back. In the
// table tests, what names the case that failed.
void ExpectCleanExit(const Outcome& out, const char* what = "") {
  EXPECT_EQ(out.exit_code, 0) << what;
  EXPECT_TRUE(out.after.keyboard_vector_back) << what;
  EXPECT_TRUE(out.after.timer_back) << what;
  EXPECT_TRUE(out.after.heap_back) << what;
  EXPECT_TRUE(out.after.files_closed) << what;
}

std::vector<uint8_t> Bytes(std::vector<uint8_t> v) { return v; }

// Overwrites two bytes in place and does not grow the vector, so at + 1 must already be inside it.
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(FliPlayer, LoopsThroughTheRingFrameAt71TicksAtRetraces) {
  TempDir dir;
  dir.Write("A.FLI", MarkedFli(10, 5, 99));
  RunOptions o;
  o.stop_at_poll = 40;
  const Outcome out = Play(dir, PlayArgs{}, o);
  EXPECT_EQ(out.after.result, kFliStopped);
  ExpectCleanExit(out);
  EXPECT_EQ(out.after.fast_flag, 0);

  // 1..10, the ring frame, then 2..10 and the ring frame again and again.
  std::vector<int> expected;
  for (int k = 1; k <= 10; ++k) expected.push_back(k);
  // Each pass adds ten entries, so the list grows 10, 20, 30, 40 and ends at exactly the 40 polls
  // compared below. Frame 1 is not repeated, since the ring frame stands in its place.
  while (expected.size() < 40) {
    expected.push_back(99);
    for (int k = 2; k <= 10; ++k) expected.push_back(k);
  }
  // An ASSERT, because the loops below index 40 polls and would read past the vector if playback
  // had ended sooner.
  ASSERT_GE(out.polls.size(), 40u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(out.polls[i].id, expected[i]) << "poll " << i + 1;

  // Speed 5 x 14.287881 = 71.44: 71 ticks a frame. Every frame waits for the
  // next retrace after its 71 ticks, so single frames come at 57 or 71 ms; the
  // frame starts, and so the sum over many frames, keep 71 ticks.
  uint32_t ticks = 0;
  for (size_t i = 1; i < 40; ++i) {
    EXPECT_EQ(out.polls[i].divisor, kFastTimerDivisor);
    // The cast to 16 bits keeps the difference right when the tick counter wraps between two
    // polls: from 65530 to 65 gives 71.
    ticks += static_cast<uint16_t>(out.polls[i].ticks - out.polls[i - 1].ticks);
  }
  // Forty polls have 39 gaps, 39 x 71 = 2769 ticks in all. The slack of 15 is about one retrace
  // period, which the first and last frame may differ by. If the wait for the retrace were added
  // to each delay instead of absorbed, the sum would drift far beyond it.
  EXPECT_NEAR(ticks, 39 * 71, 15);
  // The same span measured on the machine's own clock, which shows that the tick counter really
  // ran at the fast rate.
  EXPECT_NEAR(static_cast<double>(out.polls[39].now - out.polls[0].now) / kTickClocks, 39 * 71, 16);
  // Decoding starts at a retrace: every poll is the same short time after one.
  EXPECT_LT(PhaseSpread(out.polls, 0, 40), kRetracePeriod / 10);
}

TEST(FliPlayer, ShortDelaysAreNotSynchronisedWithTheDisplay) {
  TempDir dir;
  dir.Write("A.FLI", MarkedFli(10, 5, 99));
  PlayArgs a;
  a.speed = 15;   // 15 ticks: no retrace wait
  RunOptions o;
  o.stop_at_poll = 40;
  const Outcome out = Play(dir, a, o);
  EXPECT_EQ(out.after.result, kFliStopped);
  // A delay of 15 ticks is a little longer than a retrace period, so without a wait the frame
  // starts slide through the whole period. With a wait the phases would bunch together, as in the
  // test above.
  EXPECT_GT(PhaseSpread(out.polls, 0, 40), kRetracePeriod / 2);
  uint32_t ticks = 0;
  for (size_t i = 1; i < 40; ++i) ticks += static_cast<uint16_t>(out.polls[i].ticks - out.polls[i - 1].ticks);
  // 39 x 15 = 585 ticks. The tolerance is much tighter than in the synchronised test because no
  // retrace moves the polls.
  EXPECT_NEAR(ticks, 39 * 15, 2);
}

TEST(FliPlayer, LoopOffShowsTheFramesOnceWithoutTheRingFrame) {
  TempDir dir;
  dir.Write("A.FLI", MarkedFli(10, 5, 99));
  PlayArgs a;
  a.loop = false;
  const Outcome out = Play(dir, a);
  EXPECT_EQ(out.after.result, kFliOk);
  ExpectCleanExit(out);
  ASSERT_EQ(out.polls.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out.polls[i].id, i + 1);
  // The last picture is left on the screen; had the ring frame been decoded without being polled,
  // it would show here.
  EXPECT_EQ(out.after.screen, FramePicture(10));
}

TEST(FliPlayer, FlcLoopsFromItsSecondFrameOffsetAndKeepsItsMilliseconds) {
  TempDir dir;
  dir.Write("A.FLC", MarkedFli(5, 40, 99, true, flicwrite::Format::Flc));
  PlayArgs a;
  a.name = "A.FLC";
  RunOptions o;
  o.stop_at_poll = 22;
  const Outcome out = Play(dir, a, o);
  EXPECT_EQ(out.after.result, kFliStopped);
  ExpectCleanExit(out);
  // After the ring frame, playback goes on with frame 2, so each later round is the five entries
  // 99, 2, 3, 4, 5.
  const int expected[] = {1, 2, 3, 4, 5, 99, 2, 3, 4, 5, 99, 2, 3, 4, 5, 99, 2, 3, 4, 5, 99, 2};
  ASSERT_GE(out.polls.size(), 22u);
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(out.polls[i].id, expected[i]) << "poll " << i + 1;
  uint32_t ticks = 0;
  for (size_t i = 1; i < 22; ++i) ticks += static_cast<uint16_t>(out.polls[i].ticks - out.polls[i - 1].ticks);
  // If the FLI conversion were applied to this speed, a frame would last 40 x 14.287881, about 572
  // ticks, and the sum would be far off.
  EXPECT_NEAR(ticks, 21 * 40, 15);   // milliseconds used as ticks, unchanged
}

// The pairs pin both the rounding to the nearest tick and the upper limit. Speed 2 gives 28.58 and
// so 29, speed 3 gives 42.86 and so 43. Speed 4586 gives 65524.2 and still fits 16 bits; 4587
// gives 65538.5 and is held at 65535 rather than wrapping to a tiny delay.
TEST(FliPlayer, DelayFromTheFileSpeed) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0, 0}, {1, 14}, {2, 29}, {3, 43}, {5, 71}, {7, 100}, {35, 500}, {70, 1000}, {4586, 65524}, {4587, 65535},
      {65535, 65535}};
  for (const auto& [speed, ticks] : cases) EXPECT_EQ(FliDelayFromSpeed(speed), ticks) << "speed " << speed;
}

// One row of the table in ResultCodes. The poll count is compared exactly, so a row fixes how far
// playback got as well as how it ended.
struct FailureCase {
  const char* what;
  std::function<void(const TempDir&)> make;   // writes A.FLI (or nothing)
  bool loop;
  uint16_t result;
  size_t polls;   // frames shown before the end
  std::optional<uint32_t> heap_kb = std::nullopt;
};

TEST(FliPlayer, ResultCodes) {
  const auto write = [](std::vector<uint8_t> bytes) {
    // The bytes are captured by copy because the returned function runs later, after the argument
    // of write is gone.
    return [bytes](const TempDir& d) { d.Write("A.FLI", bytes); };
  };
  // Builds a file that is complete apart from the header values under test: one frame plus the
  // same frame as ring frame. Its palette chunk would show in the colour check if the player began
  // to decode before it rejected the size or depth.
  const auto header_with = [](flicwrite::Format format, uint16_t w, uint16_t h, uint16_t depth) {
    flicwrite::Header hd;
    hd.format = format;
    hd.frames = 1;
    hd.width = w;
    hd.height = h;
    hd.depth = depth;
    flicwrite::RawFrame f;
    f.chunks.push_back(ChunkOf(kChunkColor256, flicwrite::EncodePalette({}, FramePalette8(3))));
    f.chunks.push_back(ChunkOf(kChunkBlack, {}));
    return flicwrite::Assemble(hd, {f, f});
  };
  std::vector<uint8_t> bad_frame_magic = MarkedFli(3, 5, 99);
  // The file header takes 128 bytes and the first frame's magic follows its 4-byte size field, so
  // this hits bytes 132 and 133. As it is the first frame, nothing may be shown.
  PutLe16(bad_frame_magic, 128 + 4, 0xF1FB);
  std::vector<uint8_t> truncated = MarkedFli(5, 5, 99);
  {
    // Cut in the middle of frame 4: walk the frame size fields.
    size_t at = 128;
    // A frame starts with its own little-endian size, so adding it leads to the next frame. Three
    // such steps from 128 pass frames 1 to 3 and leave at on the start of frame 4. Three bytes of
    // the size are enough for frames below 16 MB.
    for (int k = 0; k < 3; ++k) at += truncated[at] | truncated[at + 1] << 8 | truncated[at + 2] << 16;
    truncated.resize(at + 100);
  }
  flicwrite::Header h;
  h.frames = 1;
  flicwrite::RawFrame tiny_chunk, huge_chunk, zero_chunks;
  flicwrite::Chunk c = ChunkOf(kChunkBlack, {});
  // A chunk header alone is 6 bytes, so a size of 3 cannot be right; a reader that subtracted the
  // header from it would get a negative length.
  c.size_field = 3;
  tiny_chunk.chunks.push_back(c);
  // ChunkOf replaces the whole chunk, so the forced size of 3 does not carry over to this one.
  c = ChunkOf(kChunkByteRun, std::vector<uint8_t>(70000, 0));
  huge_chunk.chunks.push_back(c);
  flicwrite::Header none = h;
  // zero_chunks stays empty on purpose. With a frame count of 0, the one frame in the file can
  // only act as the ring frame: with loop on it is shown once before playback ends, with loop off
  // it is not shown at all.
  none.frames = 0;

  // Several rows come in pairs around a limit. 127 bytes cannot fill the file header, so the read
  // fails; 128 bytes fill it, and the magic is what is refused. The file without a ring frame is
  // an error only when looping needs that frame, and then after its 4 frames were shown. Heaps of
  // 120 and 140 lie on either side of what the player needs.
  const FailureCase cases[] = {
      {"missing file", [](const TempDir&) {}, true, kFliOpenFailed, 0},
      {"640x480 FLC", write(header_with(flicwrite::Format::Flc, 640, 480, 8)), true, kFliWrongSize, 0},
      {"FLI of 16 bits", write(header_with(flicwrite::Format::Fli, 320, 200, 16)), true, kFliWrongSize, 0},
      {"FLI of 320x199", write(header_with(flicwrite::Format::Fli, 320, 199, 8)), true, kFliWrongSize, 0},
      {"128 bytes, no FLIC", write(std::vector<uint8_t>(128, 'x')), true, kFliNotFlic, 0},
      {"127 bytes", write(std::vector<uint8_t>(127, 'x')), true, kFliReadFailed, 0},
      {"empty file", write({}), true, kFliReadFailed, 0},
      {"frame magic wrong", write(bad_frame_magic), true, kFliReadFailed, 0},
      {"file ends inside frame 4", write(truncated), true, kFliReadFailed, 3},
      {"looping without a ring frame", write(MarkedFli(4, 5, 99, false)), true, kFliReadFailed, 4},
      {"no ring frame, loop off", write(MarkedFli(4, 5, 99, false)), false, kFliOk, 4},
      {"chunk size below its header", write(flicwrite::Assemble(h, {tiny_chunk})), false, kFliReadFailed, 0},
      {"chunk larger than the buffer", write(flicwrite::Assemble(h, {huge_chunk})), false, kFliReadFailed, 0},
      {"no frames, loop on: ends instead of spinning", write(flicwrite::Assemble(none, {zero_chunks})), true,
       kFliReadFailed, 1},
      {"no frames, loop off", write(flicwrite::Assemble(none, {zero_chunks})), false, kFliOk, 0},
      {"heap below 64 KB", write(MarkedFli(2, 5, 99)), true, kFliNoMemory, 0, 120},
      {"heap just enough", write(MarkedFli(2, 5, 99)), false, kFliOk, 2, 140},
  };
  for (const auto& fc : cases) {
    // A new directory for each case; otherwise the file of an earlier case could be found by a
    // later one.
    TempDir dir;
    fc.make(dir);
    PlayArgs a;
    a.loop = fc.loop;
    RunOptions o;
    o.heap_kb = fc.heap_kb;
    o.timeout = 30;
    const Outcome out = Play(dir, a, o);
    EXPECT_EQ(out.after.result, fc.result) << fc.what;
    EXPECT_EQ(out.polls.size(), fc.polls) << fc.what;
    ExpectCleanExit(out, fc.what);
    // With no frame shown, the screen and the colours must be as they were at the start. This also
    // covers files that open well and fail in their first frame.
    if (fc.polls == 0) {
      EXPECT_TRUE(std::all_of(out.after.screen.begin(), out.after.screen.end(), [](uint8_t v) { return v == 0; }))
          << fc.what << ": nothing drawn";
      std::array<uint8_t, 768> standard;
      VgaDefaultPalette(standard);
      EXPECT_EQ(out.after.dac, standard) << fc.what << ": no colour changed";
    }
  }
}

TEST(FliPlayer, KeyModes) {
  // These are keyboard scan codes, as the input events carry them, not characters.
  constexpr uint8_t kShift = 0x2A, kA = 0x1E, kEsc = 0x01;
  using K = ScriptEvent::Kind;
  struct Case {
    const char* what;
    uint8_t mode;
    std::vector<ScriptEvent> input;
    uint16_t result;
    double stop_after;   // the last poll comes after this time
    int keys_left;
  };
  // Events at 0.1 s come before playback starts, so the player sees only what follows them. That
  // is how the first row gets a release without its press: in mode 2 the release alone stops,
  // while in mode 1 the release of Esc does not. keys_left counts what remains for the BIOS; Shift
  // puts no key in its buffer, A and Esc put one each.
  const Case cases[] = {
      {"mode 2: releasing a key held since before playback",
       2, {KeyAt(0.1, K::KeyDown, kShift), KeyAt(1.0, K::KeyUp, kShift)}, kFliStopped, 1.0, 0},
      {"mode 2: a key press, passed on to the BIOS", 2, {KeyAt(1.0, K::KeyPress, kA)}, kFliStopped, 1.0, 1},
      {"mode 1: other keys do not stop, Esc does",
       1, {KeyAt(0.4, K::KeyPress, kShift), KeyAt(0.6, K::KeyPress, kA), KeyAt(1.0, K::KeyPress, kEsc)}, kFliStopped, 1.0,
       2},
      {"mode 1: the release of Esc alone does not stop",
       1, {KeyAt(0.1, K::KeyDown, kEsc), KeyAt(0.6, K::KeyUp, kEsc)}, kFliOk, 2.0, 1},
      {"mode 0: keys never stop", 0, {KeyAt(0.5, K::KeyPress, kEsc), KeyAt(0.9, K::KeyPress, kA)}, kFliOk, 2.0, 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("A.FLI", TinyFli(30, 5));   // 30 frames of 71 ticks: 2.1 s
    PlayArgs a;
    a.key_mode = c.mode;
    // Cases that must stop run in a loop, so only the input can end them with kFliStopped. The
    // others play once and must reach their natural end: starting at about 0.22 s, the 30th frame
    // comes near 2.28 s, past the 2.0 in the table.
    a.loop = c.result == kFliStopped;
    a.wait_before = 4;   // playback starts at about 0.22 s
    RunOptions o;
    o.input = c.input;
    const Outcome out = Play(dir, a, o);
    EXPECT_EQ(out.after.result, c.result) << c.what;
    ExpectCleanExit(out, c.what);
    EXPECT_EQ(out.after.keys_in_buffer, c.keys_left) << c.what;
    ASSERT_FALSE(out.polls.empty()) << c.what;
    // Poll times are in timer clocks, so dividing by the clock rate gives seconds on the scale of
    // the input events.
    const double last = static_cast<double>(out.polls.back().now) / kPitHz;
    EXPECT_GT(last, c.stop_after) << c.what;
    // Stopped at the end of the frame in which the key came.
    if (c.result == kFliStopped) {
      // A frame lasts 71 ticks and may wait up to one retrace period of about 14 ms more, 85 ms
      // together. A limit of 90 ms thus allows the current frame to finish but not another one to
      // follow.
      EXPECT_LT(last, c.stop_after + 0.09) << c.what;
    }
  }
}

TEST(FliPlayer, PointerEventsStopAfterTheCurrentFrame) {
  using K = ScriptEvent::Kind;
  struct Case {
    const char* what;
    std::vector<ScriptEvent> input;
    uint16_t result;
  };
  // 16 is two cell widths, so the pointer leaves its cell; a move of 3 is less than one cell.
  const Case cases[] = {
      {"a move to another 8x8 cell", {MouseAt(1.0, K::MouseMove, 16, 0)}, kFliStopped},
      {"a button pressed", {MouseAt(1.0, K::MouseDown)}, kFliStopped},
      {"a move within the cell", {MouseAt(1.0, K::MouseMove, 3, 3)}, kFliOk},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("A.FLI", TinyFli(30, 5));
    PlayArgs a;
    a.loop = c.result == kFliStopped;
    RunOptions o;
    o.input = c.input;
    const Outcome out = Play(dir, a, o);
    EXPECT_EQ(out.after.result, c.result) << c.what;
    ExpectCleanExit(out, c.what);
    ASSERT_FALSE(out.polls.empty());
    const double last = static_cast<double>(out.polls.back().now) / kPitHz;
    if (c.result == kFliStopped) {
      EXPECT_GT(last, 1.0) << c.what;
      EXPECT_LT(last, 1.09) << c.what;
    } else {
      // All 30 frames must have been shown: the small move neither ended playback nor cut it
      // short.
      EXPECT_EQ(out.polls.size(), 30u) << c.what;
    }
  }
}

TEST(FliPlayer, SpeedZeroPlaysUnpacedWithoutTheFastTimer) {
  TempDir dir;
  dir.Write("A.FLI", MarkedFli(10, 5, 99));
  PlayArgs a;
  a.speed = 0;
  a.loop = false;
  const Outcome out = Play(dir, a);
  EXPECT_EQ(out.after.result, kFliOk);
  ExpectCleanExit(out);
  ASSERT_EQ(out.polls.size(), 10u);
  // 65536 is the timer's standard divisor, so this shows at each frame that the timer was not sped
  // up.
  for (const auto& p : out.polls) EXPECT_EQ(p.divisor, 65536u);
  // Ten whole pictures decode in far less than the 710 ticks the file asks for.
  EXPECT_LT(out.polls.back().now - out.polls.front().now, kPitHz / 4);
}

TEST(FliPlayer, AFastTimerAlreadyOnIsLeftOn) {
  TempDir dir;
  dir.Write("A.FLI", TinyFli(3, 5));
  PlayArgs a;
  a.loop = false;
  a.fast_timer_before = true;
  const Outcome out = Play(dir, a);
  EXPECT_EQ(out.after.result, kFliOk);
  // The opposite of the looping test, where the flag ends at 0: the player turns off a fast timer
  // that it turned on itself, but not one it found running.
  EXPECT_EQ(out.after.fast_flag, 1);
  EXPECT_TRUE(out.after.timer_back);   // still the fast handler and divisor it found
  EXPECT_EQ(out.exit_code, 0);
}

TEST(FliPlayer, KeepsItsPaceAcrossTheTickCounterWrap) {
  TempDir dir;
  dir.Write("A.FLI", TinyFli(10, 5));
  PlayArgs a;
  a.speed = 500;   // half a second a frame: 140 frames pass the wrap after 65.5 s
  RunOptions o;
  o.stop_at_poll = 140;
  const Outcome out = Play(dir, a, o);
  EXPECT_EQ(out.after.result, kFliStopped);
  ASSERT_GE(out.polls.size(), 140u);
  bool wrapped = false;
  for (size_t i = 1; i < 140; ++i) {
    // A lower count than at the poll before means that the 16-bit counter has wrapped. Without the
    // check after the loop, the test could pass on a run that never reached the wrap.
    wrapped = wrapped || out.polls[i].ticks < out.polls[i - 1].ticks;
    const uint64_t gap = out.polls[i].now - out.polls[i - 1].now;
    // Frames start on retraces, so a gap can differ from 500 ticks: it shrinks by up to one period
    // when the frame before waited long and this one did not. Elapsed time computed wrongly across
    // the wrap would show as a frame with almost no delay or with a very long one.
    EXPECT_GE(gap, 500 * kFastTimerDivisor - kRetracePeriod) << "frame " << i;
    EXPECT_LE(gap, 500 * kFastTimerDivisor + 2 * kRetracePeriod) << "frame " << i;
  }
  EXPECT_TRUE(wrapped);
}

TEST(FliPlayer, CopyChunkOfSize64004IsReadAs64006) {
  flicwrite::Header h;
  h.frames = 2;
  flicwrite::RawFrame f1, f2, ring;
  f1.chunks.push_back(ChunkOf(kChunkColor64, flicwrite::EncodePalette({}, FramePalette(2))));
  flicwrite::Chunk copy = ChunkOf(kChunkFliCopy, FramePicture(1));
  // The full chunk is 64000 pixels plus a 6-byte header, 64006. Taken at its word, this size would
  // leave out the last two pixels, and the comparison with FramePicture(1) would fail.
  copy.size_field = 64004;
  f1.chunks.push_back(copy);
  // A delta holds only the changes, so poll 2 can match FramePicture(2) only if the copy before it
  // was complete.
  f2.chunks.push_back(ChunkOf(kChunkDeltaFli, flicwrite::EncodeDeltaFli(FramePicture(1), FramePicture(2))));
  ring.chunks.push_back(ChunkOf(kChunkDeltaFli, flicwrite::EncodeDeltaFli(FramePicture(2), FramePicture(1))));
  TempDir dir;
  dir.Write("A.FLI", flicwrite::Assemble(h, {f1, f2, ring}));
  PlayArgs a;
  a.loop = false;
  RunOptions o;
  o.keep_screens = true;
  const Outcome out = Play(dir, a, o);
  EXPECT_EQ(out.after.result, kFliOk);
  ASSERT_EQ(out.polls.size(), 2u);
  EXPECT_EQ(out.polls[0].screen, FramePicture(1));
  EXPECT_EQ(out.polls[1].screen, FramePicture(2));
  EXPECT_EQ(out.polls[0].dac, FramePalette(2));
}

// --- the decoders on their own, between guard bytes --------------------------------

struct DecodeCase {
  const char* what;
  uint16_t type;
  std::vector<uint8_t> data;
  std::vector<std::pair<uint32_t, uint8_t>> expect;   // offset, value after decoding
  uint32_t written;
};

std::vector<uint8_t> WordCopyPastTheEnd() {
  // The line skip is stored as a negative number: 65536 - 0xFF39 = 199 rows. From x 255 only 65 of
  // the 120 bytes fit on the last row, which is the count the table expects.
  std::vector<uint8_t> d = {1, 0, 0x39, 0xFF, 1, 0, 255, 60};   // row 199, x 255, 60 words
  d.resize(d.size() + 120, 3);
  return d;
}

// Each line must bring its own packet count as its first byte, since nothing is added between
// lines. A line of just {0} moves on one row and stores nothing.
std::vector<uint8_t> ByteRunLines(const std::vector<std::vector<uint8_t>>& lines) {
  std::vector<uint8_t> d;
  for (const auto& l : lines) d.insert(d.end(), l.begin(), l.end());
  return d;
}

TEST(FliDecoders, StayInsideTheScreenAndTheChunk) {
  // BYTE_RUN whose last line runs on past the screen's end: cut there.
  std::vector<std::vector<uint8_t>> last_line_long(200, std::vector<uint8_t>{0});
  // Three fills of 127 make 381 pixels, of which 320 fit on the last row.
  last_line_long[199] = {3, 127, 9, 127, 9, 127, 9};
  // BYTE_RUN: line 0 of 330 pixels spills into row 1; line 1 starts at row 1 again.
  std::vector<std::vector<uint8_t>> spill(200, std::vector<uint8_t>{0});
  spill[0] = {3, 127, 5, 127, 5, 76, 5};
  spill[1] = {1, 5, 7};
  // BYTE_RUN whose literal runs past the chunk's end: what is there is copied.
  std::vector<uint8_t> literal_cut = {1, static_cast<uint8_t>(-100), 1, 2, 3};

  // For the cut delta line, skip 255 from 63680 gives 63935, where 0xFF (-1) fills one pixel; skip
  // 60 from 63936 gives 63996, where four of the ten literal bytes fit. In the FLC rows, 0xFFFE
  // skips two rows, so skip 4 lands on 644. For size 0, the word 7, 7 is read but not stored, and
  // the next packet goes from 3 over skip 2 to 5. 0xFF38 skips 200 rows, one past the last.
  const DecodeCase cases[] = {
      {"byte run cut at the screen's end", kChunkByteRun, ByteRunLines(last_line_long),
       {{63999, 9}, {199 * 320, 9}}, 320},
      {"byte run: the packet count is obeyed across the row end", kChunkByteRun, ByteRunLines(spill),
       {{319, 5}, {320, 7}, {324, 7}, {325, 5}, {329, 5}, {330, 0}}, 335},
      {"byte run: literal cut at the chunk's end", kChunkByteRun, literal_cut, {{0, 1}, {2, 3}, {3, 0}}, 3},
      {"delta fli: a line count of 0 changes nothing", kChunkDeltaFli, {5, 0, 0, 0, 1, 0, 1, 9}, {{1600, 0}}, 0},
      {"delta fli: skips and runs past the screen's end are cut", kChunkDeltaFli,
       Bytes({199, 0, 1, 0, 2, 255, 0xFF, 4, 60, 10, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}),
       {{199 * 320 + 255, 4}, {63995, 0}, {63996, 9}, {63999, 9}}, 1 + 4},
      {"delta fli: a first line far below the screen", kChunkDeltaFli, {0x60, 0xEA, 1, 0, 1, 0, 0x81, 1}, {}, 0},
      {"delta fli: literal past the chunk's end", kChunkDeltaFli, {0, 0, 1, 0, 1, 10, 50, 1, 2}, {{10, 1}, {11, 2}, {12, 0}},
       2},
      {"delta flc: line skip, then a line; words repeated", kChunkDeltaFlc,
       {1, 0, 0xFE, 0xFF, 1, 0, 4, 0xFE, 0x11, 0x22}, {{644, 0x11}, {645, 0x22}, {646, 0x11}, {647, 0x22}, {648, 0}},
       4},
      {"delta flc: last pixel of the row", kChunkDeltaFlc, {1, 0, 0x2A, 0x80, 0, 0}, {{319, 0x2A}}, 1},
      {"delta flc: size 0 stores nothing", kChunkDeltaFlc, {1, 0, 2, 0, 3, 0, 7, 7, 2, 0xFF, 1, 8},
       {{3, 0}, {4, 0}, {5, 1}, {6, 8}}, 2},
      {"delta flc: skip below the screen, last pixel dropped", kChunkDeltaFlc,
       {1, 0, 0x38, 0xFF, 0x2A, 0x80, 1, 0, 0, 0x7F}, {}, 0},
      {"delta flc: word copy cut at the screen's end", kChunkDeltaFlc, WordCopyPastTheEnd(),
       {{199 * 320 + 254, 0}, {199 * 320 + 255, 3}, {63999, 3}}, 65},
      {"copy of more than 64000 bytes", kChunkFliCopy, std::vector<uint8_t>(64100, 6), {{63999, 6}}, 64000},
      {"copy of fewer bytes", kChunkFliCopy, std::vector<uint8_t>(10, 6), {{9, 6}, {10, 0}}, 10},
      {"black", kChunkBlack, {}, {{0, 0}, {63999, 0}}, 64000},
      {"unknown type", 18, std::vector<uint8_t>(100, 3), {{0, 0}}, 0},
  };
  MachineConfig config;
  Pc pc(config);
  for (const auto& c : cases) {
    constexpr uint32_t kGuard = 4096;
    std::vector<uint8_t> memory(kScreenBytes + 2 * kGuard, 0xEE);
    uint8_t* screen = memory.data() + kGuard;
    // BLACK writes zeros, which would not show on a cleared screen, so that case starts from
    // another value.
    std::fill(screen, screen + kScreenBytes, c.type == kChunkBlack ? 0x55 : 0);
    // The chunk data in a buffer of its exact size, so that a read past it shows.
    std::vector<uint8_t> data = c.data;
    const uint32_t written = DecodeFliChunk(pc, c.type, data.data(), static_cast<uint32_t>(data.size()), screen);
    EXPECT_EQ(written, c.written) << c.what;
    for (const auto& [at, v] : c.expect) EXPECT_EQ(screen[at], v) << c.what << " at " << at;
    // ASSERT stops at the first damaged guard byte instead of reporting thousands.
    for (uint32_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(memory[i], 0xEE) << c.what << ": wrote before the screen";
      ASSERT_EQ(memory[kGuard + kScreenBytes + i], 0xEE) << c.what << ": wrote after the screen";
    }
  }
}

TEST(FliDecoders, PalettePackets) {
  MachineConfig config;
  Pc pc(config);
  std::vector<uint8_t> screen(kScreenBytes);
  // COLOR_64: skip 2, three registers; then skip 250 and 4 registers, the
  // index wrapping from 255 to 0.
  std::vector<uint8_t> c64 = {2, 0, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 4};
  for (int i = 0; i < 12; ++i) c64.push_back(static_cast<uint8_t>(10 + i));
  pc.vga.dac.fill(0);
  DecodeFliChunk(pc, kChunkColor64, c64.data(), static_cast<uint32_t>(c64.size()), screen.data());
  EXPECT_EQ(pc.vga.dac[3 * 3], 4);
  EXPECT_EQ(pc.vga.dac[4 * 3 + 2], 9);
  EXPECT_EQ(pc.vga.dac[255 * 3], 10);
  EXPECT_EQ(pc.vga.dac[0], 13);
  EXPECT_EQ(pc.vga.dac[2 * 3 + 2], 21) << "register 2 again, from the wrapped index";
  // COLOR_256 with a count of 0: all 256 registers, shifted right by two; the
  // data ends early, so only what is there is written.
  std::vector<uint8_t> c256 = {1, 0, 0, 0};
  for (int i = 0; i < 300; ++i) c256.push_back(static_cast<uint8_t>(i));
  // Filled with 1, not 0, because the first data byte is 0 and its store must be visible. The 300
  // bytes cover 100 of the 256 registers, so component 300 is the first that must keep its 1.
  pc.vga.dac.fill(1);
  DecodeFliChunk(pc, kChunkColor256, c256.data(), static_cast<uint32_t>(c256.size()), screen.data());
  EXPECT_EQ(pc.vga.dac[0], 0);
  EXPECT_EQ(pc.vga.dac[255], 63);   // component 255 is byte 255 >> 2
  EXPECT_EQ(pc.vga.dac[299], static_cast<uint8_t>(299) >> 2);
  EXPECT_EQ(pc.vga.dac[300], 1) << "past the data: unchanged";
}

}  // namespace

namespace {

// The chunk decoders' rules read one byte at a time (a read past the data
// gives 0 and marks the data as run out), writing one byte at a time inside
// the screen: the reference for the decoders' quick paths.
struct RuleReader {
  const std::vector<uint8_t>& d;
  size_t pos = 0;
  bool out = false;
  uint8_t u8() {
    if (pos >= d.size()) {
      out = true;
      return 0;
    }
    return d[pos++];
  }
  uint16_t le16() {
    // The low byte is read in a statement of its own because C++ does not fix the order in which
    // the two operands of | are evaluated.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
};

// Returns the number of bytes stored inside the screen, counting a pixel again when it is
// overwritten. Running out of data ends decoding but keeps what was stored so far. Types other
// than the three handled here store nothing and return 0.
uint32_t RuleDecode(uint16_t type, const std::vector<uint8_t>& data, uint8_t* screen) {
  RuleReader r{data};
  uint32_t written = 0;
  auto put = [&](uint64_t at, uint8_t v) {
    if (at < kScreenBytes) {
      screen[at] = v;
      ++written;
    }
  };
  if (type == kChunkByteRun) {
    for (uint32_t line = 0; line < 200; ++line) {
      // Each line starts from its own row, wherever the packets of the line before ended.
      uint64_t at = line * 320;
      const uint8_t packets = r.u8();
      for (uint32_t k = 0; k < packets; ++k) {
        const auto size = static_cast<int8_t>(r.u8());
        if (r.out) return written;
        // In BYTE_RUN a positive size repeats one byte and a negative size copies literal bytes;
        // in both delta formats the signs mean the opposite. The size is negated as an int, so
        // -128 gives 128.
        if (size > 0) {
          const uint8_t v = r.u8();
          if (r.out) return written;
          for (int i = 0; i < size; ++i) put(at + i, v);
          at += size;
        } else if (size < 0) {
          for (int i = 0; i < -size; ++i) {
            const uint8_t v = r.u8();
            if (r.out) return written;
            put(at + i, v);
          }
          at += -size;
        }
      }
      if (r.out) return written;
    }
  } else if (type == kChunkDeltaFli) {
    const uint32_t first = r.le16();
    const uint16_t lines = r.le16();
    for (uint32_t line = 0; line < lines && !r.out; ++line) {
      // Rows from 200 on are off the screen, and packets only move forward, so holding the row at
      // 1024 changes no pixel and keeps the offset small.
      uint64_t at = std::min<uint64_t>(first + line, 1024) * 320;
      const uint8_t packets = r.u8();
      for (uint32_t k = 0; k < packets; ++k) {
        at += r.u8();
        const auto size = static_cast<int8_t>(r.u8());
        if (r.out) return written;
        if (size > 0) {
          for (int i = 0; i < size; ++i) {
            const uint8_t v = r.u8();
            if (r.out) return written;
            put(at + i, v);
          }
          at += size;
        } else if (size < 0) {
          const uint8_t v = r.u8();
          if (r.out) return written;
          for (int i = 0; i < -size; ++i) put(at + i, v);
          at += -size;
        }
      }
    }
  } else if (type == kChunkDeltaFlc) {
    uint16_t lines = r.le16();
    uint64_t row = 0;
    while (lines > 0) {
      uint16_t word = r.le16();
      if (r.out) return written;
      // With both top bits set, the word is a negative row skip: 0xFFFE moves down 0x10000 -
      // 0xFFFE = 2 rows. It does not use up one of the counted lines. The loop still ends on a
      // stream of nothing but skips, because each pass reads two bytes until the data runs out.
      if ((word & 0xC000) == 0xC000) {
        row = std::min<uint64_t>(row + (0x10000 - word), 1024);
        continue;
      }
      // With just one of the top bits set, the low byte is the pixel at x 319. The word after it
      // is taken as the packet count without looking at its top bits again.
      if ((word & 0xC000) != 0) {
        if (row < 200) put(row * 320 + 319, static_cast<uint8_t>(word));
        word = r.le16();
        if (r.out) return written;
      }
      uint64_t at = row * 320;
      for (uint32_t k = 0; k < word; ++k) {
        at += r.u8();
        const auto size = static_cast<int8_t>(r.u8());
        if (r.out) return written;
        if (size > 0) {
          for (int i = 0; i < 2 * size; ++i) {
            const uint8_t v = r.u8();
            if (r.out) return written;
            put(at + i, v);
          }
          at += 2 * size;
        } else {
          // Size 0 also comes here: its word is read and nothing is stored. Byte deltas differ, as
          // size 0 there reads no data at all.
          const uint16_t v = r.le16();
          if (r.out) return written;
          for (int i = 0; i < -size; ++i) {
            put(at + 2 * i, static_cast<uint8_t>(v));
            put(at + 2 * i + 1, static_cast<uint8_t>(v >> 8));
          }
          at += 2 * -size;
        }
      }
      if (row < 1024) ++row;
      --lines;
    }
  }
  return written;
}

// Packet streams of every shape: sizes of both signs from 0 to 128, skips
// that run lines past their rows and off the screen, line-skip and last-pixel
// words; whole and cut short at many places. `pairs`: byte-delta lines of
// mostly two-pixel fills and copies with small skips, the odd other packet or
// long skip among them, as smooth pictures have.
std::vector<uint8_t> RandomChunk(uint16_t type, uint32_t& seed, bool pairs = false) {
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short cycle, so they are shifted out. n must
    // not be 0.
    return (seed >> 8) % n;
  };
  // One size in four is any byte. The rest are small: 0 to 5, or 256 - 0 to 5, which the cast
  // turns into 0 or -1 to -5.
  auto size = [&]() { return static_cast<uint8_t>(next(4) == 0 ? next(256) : next(2) ? next(6) : 256 - next(6)); };
  std::vector<uint8_t> d;
  auto push16 = [&d](uint32_t w) {
    d.push_back(static_cast<uint8_t>(w));
    d.push_back(static_cast<uint8_t>(w >> 8));
  };
  if (type == kChunkByteRun) {
    for (int line = 0; line < 200; ++line) {
      const uint32_t packets = next(8) == 0 ? next(256) : next(90);
      d.push_back(static_cast<uint8_t>(packets));
      for (uint32_t k = 0; k < packets; ++k) {
        const uint8_t s = size();
        d.push_back(s);
        // The data must match how the decoder reads the size, or the following packets would be
        // misread: one byte for a fill, none for 0, and 256 - s for a literal, so 0xFB is followed
        // by 5.
        const uint32_t follow = s < 0x80 ? (s != 0) : 256 - s;
        for (uint32_t i = 0; i < follow; ++i) d.push_back(static_cast<uint8_t>(next(256)));
      }
    }
  } else {
    const uint32_t lines = 1 + next(200);
    if (type == kChunkDeltaFli) {
      // A first line of 150 to 249 with up to 200 lines makes some chunks run off the bottom of
      // the screen or start below it.
      push16(next(8) == 0 ? 150 + next(100) : next(60));
      push16(lines);
    } else {
      push16(lines);
    }
    for (uint32_t line = 0; line < lines; ++line) {
      if (type == kChunkDeltaFlc) {
        // Gives 0xFFFF to 0xFFFD, a skip of 1 to 3 rows. It has to come before the last-pixel
        // word, since the word after that one is read as the packet count.
        if (next(4) == 0) push16(0x10000 - 1 - next(3));        // a line skip
        if (next(4) == 0) push16(0x8000 | next(256));           // the last pixel
      }
      const uint32_t packets = pairs ? (next(4) == 0 ? next(256) : 16 + next(70)) : next(8) == 0 ? next(200) : next(70);
      if (type == kChunkDeltaFli) d.push_back(static_cast<uint8_t>(packets));
      else push16(packets);
      for (uint32_t k = 0; k < packets; ++k) {
        if (pairs) {
          // One draw of 0 to 99 picks the odd packets: 0 and 1 give a skip of 16 to 255, 2 and 3 a
          // skip of exactly 15, and 96 to 99 a size of any shape. The others skip at most 7 and
          // then copy two bytes (0x02) or, three times as often, fill two pixels (0xFE).
          const uint32_t odd = next(100);
          d.push_back(static_cast<uint8_t>(odd < 2 ? 16 + next(240) : odd < 4 ? 15 : next(8)));   // skip
          const uint8_t s = odd >= 96 ? size() : next(4) == 0 ? 0x02 : 0xFE;
          d.push_back(s);
          const uint32_t follow = s > 0 && s < 0x80 ? s : s == 0 ? 0 : 1;
          for (uint32_t i = 0; i < follow; ++i) d.push_back(static_cast<uint8_t>(next(256)));
          continue;
        }
        d.push_back(static_cast<uint8_t>(next(6) == 0 ? next(256) : next(5)));   // skip
        const uint8_t s = size();
        d.push_back(s);
        // A word literal takes two bytes for each unit of size, and the other word packets take
        // one word, even at size 0. In byte deltas a literal takes s bytes, a fill one byte and
        // size 0 none.
        const uint32_t follow = type == kChunkDeltaFlc ? (s > 0 && s < 0x80 ? 2u * s : 2)
                                                       : (s > 0 && s < 0x80 ? s : s == 0 ? 0 : 1);
        for (uint32_t i = 0; i < follow; ++i) d.push_back(static_cast<uint8_t>(next(256)));
      }
    }
  }
  return d;
}

struct ChunkKind {
  const char* name;
  uint16_t type;
  bool pairs = false;
};

class FliChunkRules : public ::testing::TestWithParam<ChunkKind> {};

TEST_P(FliChunkRules, QuickPathsDecodeAsTheByteRulesRead) {
  MachineConfig config;
  Pc pc(config);
  // The start value is fixed, so a failing round can be repeated. The added 1000 gives the two
  // DELTA_FLI kinds different streams.
  uint32_t seed = 777 + GetParam().type + (GetParam().pairs ? 1000 : 0);
  for (int round = 0; round < 40; ++round) {
    const std::vector<uint8_t> whole = RandomChunk(GetParam().type, seed, GetParam().pairs);
    // Each chunk is decoded whole, cut near its middle, and cut to fewer than 300 bytes. The short
    // cut is 0 in round 0, so empty data is covered, then 37, 74 and so on. Cuts longer than the
    // chunk are limited below.
    for (const size_t cut : {whole.size(), whole.size() / 2 + round, static_cast<size_t>(round * 37 % 300)}) {
      const std::vector<uint8_t> data(whole.begin(), whole.begin() + static_cast<long>(std::min(cut, whole.size())));
      std::vector<uint8_t> want(kScreenBytes), got(kScreenBytes + 4096, 0xEE);
      // Both buffers start with the same uneven pattern, so a pixel that is wrongly left alone or
      // wrongly written shows up, which a blank screen could hide. The bytes of got behind the
      // screen keep 0xEE as a guard.
      for (uint32_t i = 0; i < kScreenBytes; ++i) want[i] = got[i] = static_cast<uint8_t>(i * 7 + round);
      const uint32_t want_written = RuleDecode(GetParam().type, data, want.data());
      const uint32_t got_written =
          DecodeFliChunk(pc, GetParam().type, data.data(), static_cast<uint32_t>(data.size()), got.data());
      // The counts must agree as well as the pixels: a quick path that stored the right picture
      // but counted cut or repeated pixels differently fails here.
      ASSERT_EQ(got_written, want_written) << "round " << round << " cut " << cut;
      for (uint32_t i = 0; i < kScreenBytes; ++i) ASSERT_EQ(got[i], want[i]) << "round " << round << " at " << i;
      for (uint32_t i = kScreenBytes; i < got.size(); ++i) ASSERT_EQ(got[i], 0xEE) << "wrote past the screen";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FliChunkRules,
                         ::testing::Values(ChunkKind{"ByteRun", kChunkByteRun}, ChunkKind{"DeltaFli", kChunkDeltaFli},
                                           ChunkKind{"DeltaFliPairs", kChunkDeltaFli, true},
                                           ChunkKind{"DeltaFlc", kChunkDeltaFlc}),
                         [](const ::testing::TestParamInfo<ChunkKind>& info) { return std::string(info.param.name); });

}  // namespace
