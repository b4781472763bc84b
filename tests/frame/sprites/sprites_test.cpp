// The sprite engine on small fixtures: clipping, transparency, trailing blank
// rows, the erase queue and the dirty rectangle.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/sprites.h"
#include "support/rig.h"
#include "support/param_name.h"

namespace {

using Frame = std::array<uint8_t, kSpriteBytes>;

// The frames the cases use.
Frame Blank() { return Frame{}; }

Frame LastPixel() {   // one pixel, in the bottom row's last column
  Frame f{};
  f[63 * 48 + 47] = 9;
  return f;
}

// Rows 0..4 blank (a blank top that ShowSprite still copies), rows 54..63 blank
// (ten trailing rows); in between every pixel set except a diagonal pattern of
// transparent ones, a run of eight in row 20, and a row blank in the middle.
Frame Figure() {
  Frame f{};
  for (int r = 5; r < 54; ++r) {
    if (r == 30) continue;
    for (int c = 0; c < 48; ++c)
      if ((r + c) % 5 != 0) f[r * 48 + c] = static_cast<uint8_t>(100 + (r * 3 + c) % 150);
    if (r == 20) std::fill(&f[r * 48 + 8], &f[r * 48 + 16], 0);   // two transparent groups of four, ink after them
  }
  return f;
}

// Every colour 1..255 beside transparent pixels, at every place in a group
// of pixels the drawing may take together.
Frame EveryColour() {
  Frame f{};
  for (int i = 0; i < kSpriteBytes; ++i) f[i] = i % 3 == 0 ? 0 : static_cast<uint8_t>(i);
  return f;
}

enum class Art { Blank, LastPixel, Figure, EveryColour };
Frame Make(Art a) {
  switch (a) {
    case Art::Blank: return Blank();
    case Art::LastPixel: return LastPixel();
    case Art::EveryColour: return EveryColour();
    default: return Figure();
  }
}
uint16_t TrailingOf(Art a) {
  return a == Art::Blank ? 64 : a == Art::Figure ? 10 : 0;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.StartAll();
    SetMode13(rig.s);
    // Back buffer and screen with different patterns, so that every copy shows.
    for (int i = 0; i < 64000; ++i) {
      rig.s.gfx.back[i] = static_cast<uint8_t>(1 + (i * 7 + i / 320) % 90);
      rig.s.gfx.screen[i] = static_cast<uint8_t>(250 - i % 3);
    }
    std::memcpy(back0, rig.s.gfx.back, 64000);
    std::memcpy(screen0, rig.s.gfx.screen, 64000);
  }
  Saver& s() { return rig.s; }
  uint8_t Back(int x, int y) const { return rig.s.gfx.back[y * 320 + x]; }
  uint8_t Screen(int x, int y) const { return rig.s.gfx.screen[y * 320 + x]; }
  bool BackAsBefore() const { return std::memcmp(rig.s.gfx.back, back0, 64000) == 0; }
  bool ScreenAsBefore() const { return std::memcmp(rig.s.gfx.screen, screen0, 64000) == 0; }

  std::unique_ptr<Sprite> NewSprite(const Frame& f) {
    auto sp = std::make_unique<Sprite>();
    LoadSpriteFrame(s(), *sp, f.data());
    return sp;
  }

  Rig rig;
  uint8_t back0[64000];
  uint8_t screen0[64000];
};

// A module's globals are zeroed, but the engine starts from its own values.
TEST(EngineState, StartsWithTheResetRectangleAndAnEmptyQueueInModuleGlobals) {
  struct Module {
    Saver s;
    Sprite sprite;
  };
  Rig rig;
  Module& m = ModuleGlobals<Module>(*rig.pc);
  EXPECT_EQ(m.s.sprites.min_x, 319);
  EXPECT_EQ(m.s.sprites.min_y, 199);
  EXPECT_EQ(m.s.sprites.max_x, 0);
  EXPECT_EQ(m.s.sprites.max_y, 0);
  EXPECT_EQ(m.s.sprites.queue_count, 0);
  EXPECT_EQ(m.sprite.trailing_blank_rows, 0);
}

TEST_F(Engine, LoadSpriteFrameCountsTrailingBlankRowsAndKeepsTheRest) {
  struct Case {
    int pixel;   // index of the one set pixel, -1 for none
    uint16_t trailing;
  };
  const Case cases[] = {{-1, 64}, {63 * 48 + 47, 0}, {63 * 48, 0}, {50 * 48 + 20, 13}, {0, 63}, {47, 63}};
  for (const Case& c : cases) {
    Frame f{};
    if (c.pixel >= 0) f[c.pixel] = 1;
    Sprite sp{};
    sp.x = 17;
    sp.y = -4;
    sp.background[100] = 77;
    sp.trailing_blank_rows = 5;
    LoadSpriteFrame(s(), sp, f.data());
    EXPECT_EQ(sp.trailing_blank_rows, c.trailing) << "pixel " << c.pixel;
    EXPECT_EQ(std::memcmp(sp.image, f.data(), kSpriteBytes), 0);
    EXPECT_EQ(sp.x, 17);
    EXPECT_EQ(sp.y, -4);
    EXPECT_EQ(sp.background[100], 77);
  }
}

// ShowSprite at a place: what is saved, drawn, copied to the screen, and what
// EraseSprite puts back.
struct Placement {
  int16_t x, y;
  int cols, rows;   // cell columns and rows on the screen
};

class Show : public Engine, public ::testing::WithParamInterface<std::tuple<Placement, Art>> {};

TEST_P(Show, SavesDrawsCopiesAndErasesOnlyTheVisibleCell) {
  const auto [p, art] = GetParam();
  const Frame f = Make(art);
  auto sp = NewSprite(f);
  ASSERT_EQ(sp->trailing_blank_rows, TrailingOf(art));
  const SpriteEngine before = s().sprites;
  ShowSprite(s(), *sp, p.x, p.y);
  EXPECT_EQ(sp->x, p.x);
  EXPECT_EQ(sp->y, p.y);
  const int drawn_rows = std::min(p.rows, 64 - sp->trailing_blank_rows);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int r = y - p.y, c = x - p.x;
      const bool in_cell = r >= 0 && r < p.rows && c >= 0 && c < p.cols;
      const uint8_t ink = in_cell ? f[r * 48 + c] : 0;
      const uint8_t want_back = ink != 0 ? ink : back0[y * 320 + x];
      ASSERT_EQ(Back(x, y), want_back) << x << "," << y;
      const bool copied = in_cell && r < drawn_rows;
      ASSERT_EQ(Screen(x, y), copied ? want_back : screen0[y * 320 + x]) << x << "," << y;
      if (in_cell) {
        ASSERT_EQ(sp->background[r * 48 + c], back0[y * 320 + x]) << r << "," << c;
      }
    }
  }
  // Queued even when off the screen; the dirty rectangle is not ShowSprite's.
  EXPECT_EQ(s().sprites.queue_count, 1);
  EXPECT_EQ(s().sprites.queue[0], sp.get());
  EXPECT_EQ(s().sprites.min_x, before.min_x);
  EXPECT_EQ(s().sprites.max_y, before.max_y);

  EraseSprite(s(), *sp);
  EXPECT_TRUE(BackAsBefore());
  EXPECT_EQ(s().sprites.queue_count, 1);   // EraseSprite leaves the queue alone
}

INSTANTIATE_TEST_SUITE_P(
    Places, Show,
    ::testing::Combine(::testing::Values(Placement{0, 0, 48, 64}, Placement{272, 136, 48, 64},
                                         Placement{273, 137, 47, 63}, Placement{300, 150, 20, 50},
                                         Placement{319, 199, 1, 1}, Placement{320, 50, 0, 0},
                                         Placement{50, 200, 0, 0}, Placement{400, 300, 0, 0}),
                       ::testing::Values(Art::Blank, Art::LastPixel, Art::Figure, Art::EveryColour)),
    [](const ::testing::TestParamInfo<std::tuple<Placement, Art>>& i) {
      const Placement& p = std::get<0>(i.param);
      const Art art = std::get<1>(i.param);
      return "X" + ParamNumber(p.x) + "_Y" + ParamNumber(p.y) +
             (art == Art::Blank       ? "_Blank"
              : art == Art::LastPixel ? "_LastPixel"
              : art == Art::Figure    ? "_Figure"
                                      : "_EveryColour");
    });

TEST_F(Engine, BlankFrameSavesAndQueuesButDrawsAndCopiesNothing) {
  auto sp = NewSprite(Blank());
  ShowSprite(s(), *sp, 100, 60);
  EXPECT_TRUE(BackAsBefore());
  EXPECT_TRUE(ScreenAsBefore());
  EXPECT_EQ(s().sprites.queue_count, 1);
  EXPECT_EQ(sp->background[0], Back(100, 60));
  EXPECT_EQ(sp->background[63 * 48 + 47], Back(147, 123));
  MoveSprite(s(), *sp, 5, 0);
  EXPECT_TRUE(BackAsBefore());
  EXPECT_EQ(sp->background[63 * 48 + 47], Back(152, 123));
  EXPECT_EQ(s().sprites.queue_count, 2);
}

TEST_F(Engine, MoveSpriteDrawsAtTheNewPlaceAndLeavesTheOldOneAndTheScreen) {
  const Frame f = Figure();
  auto sp = NewSprite(f);
  ShowSprite(s(), *sp, 100, 40);
  std::vector<uint8_t> shown(rig.s.gfx.back, rig.s.gfx.back + 64000);
  std::vector<uint8_t> screen(rig.s.gfx.screen, rig.s.gfx.screen + 64000);
  MoveSprite(s(), *sp, 10, 0);   // no erase first: the old drawing stays
  EXPECT_EQ(sp->x, 110);
  EXPECT_EQ(sp->y, 40);
  EXPECT_EQ(std::memcmp(rig.s.gfx.screen, screen.data(), 64000), 0);
  for (int y = 40; y < 104; ++y) {
    for (int x = 100; x < 158; ++x) {
      const int c = x - 110, r = y - 40;
      const uint8_t ink = c >= 0 && c < 48 ? f[r * 48 + c] : 0;
      ASSERT_EQ(Back(x, y), ink ? ink : shown[y * 320 + x]) << x << "," << y;
      if (c >= 0 && c < 48) {
        ASSERT_EQ(sp->background[r * 48 + c], shown[y * 320 + x]);
      }
    }
  }
  EXPECT_EQ(s().sprites.min_x, 100);
  EXPECT_EQ(s().sprites.max_x, 110);
  EXPECT_EQ(s().sprites.min_y, 40);
  EXPECT_EQ(s().sprites.max_y, 40);
  EXPECT_EQ(s().sprites.queue_count, 2);
}

TEST_F(Engine, MoveByZeroSavesAgainRedrawsQueuesAndWidens) {
  const Frame f = Figure();
  auto sp = NewSprite(f);
  ShowSprite(s(), *sp, 30, 20);
  EraseSprite(s(), *sp);
  // The scene changes under the sprite; the new save must hold the new scene.
  for (int i = 0; i < 64000; ++i) rig.s.gfx.back[i] = static_cast<uint8_t>(i % 7 + 1);
  std::vector<uint8_t> scene(rig.s.gfx.back, rig.s.gfx.back + 64000);
  MoveSprite(s(), *sp, 0, 0);
  EXPECT_EQ(s().sprites.queue_count, 2);
  EXPECT_EQ(s().sprites.min_x, 30);
  EXPECT_EQ(s().sprites.max_x, 30);
  EXPECT_EQ(s().sprites.min_y, 20);
  EXPECT_EQ(s().sprites.max_y, 20);
  EXPECT_EQ(Back(30 + 1, 20 + 5), f[5 * 48 + 1]);
  EraseSprite(s(), *sp);
  EXPECT_EQ(std::memcmp(rig.s.gfx.back, scene.data(), 64000), 0);
}

TEST_F(Engine, OverlappingSpritesErasedInReverseLeaveTheSceneAsItWas) {
  const Frame f = Figure();
  auto a = NewSprite(f);
  auto b = NewSprite(f);
  ShowSprite(s(), *a, 100, 50);
  ShowSprite(s(), *b, 120, 70);
  EraseQueued(s());
  EXPECT_TRUE(BackAsBefore());
  EXPECT_EQ(s().sprites.queue_count, 0);

  // The order matters: erasing A first leaves A's pixels under B's cell.
  ShowSprite(s(), *a, 100, 50);
  ShowSprite(s(), *b, 120, 70);
  EraseSprite(s(), *a);
  EraseSprite(s(), *b);
  EXPECT_FALSE(BackAsBefore());
}

TEST_F(Engine, EraseQueuedErasesMovedSpritesToo) {
  const Frame f = Figure();
  auto a = NewSprite(f);
  auto b = NewSprite(f);
  ShowSprite(s(), *a, 10, 10);
  ShowSprite(s(), *b, 40, 30);
  for (int frame = 0; frame < 5; ++frame) {
    EraseQueued(s());
    MoveSprite(s(), *a, 7, 3);
    MoveSprite(s(), *b, -5, 4);
    FlushDirty(s());
  }
  EraseQueued(s());
  EXPECT_TRUE(BackAsBefore());
  // What the last flush brought to the screen is the back buffer with both sprites.
  EXPECT_EQ(Screen(a->x + 1, a->y + 5), f[5 * 48 + 1]);
}

// The 26th entry: drawn but not queued, so EraseQueued leaves it.
class QueueLimit : public Engine, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueLimit, TheTwentySixthSpriteIsDrawnButNotQueued) {
  const bool by_move = GetParam();
  Frame dot{};
  dot[0] = 200;   // one pixel at the cell's top-left corner
  std::vector<std::unique_ptr<Sprite>> sprites;
  for (int i = 0; i < 26; ++i) sprites.push_back(NewSprite(dot));
  for (int i = 0; i < 25; ++i) ShowSprite(s(), *sprites[i], static_cast<int16_t>(i * 8), 0);
  EXPECT_EQ(s().sprites.queue_count, 25);
  Sprite& last = *sprites[25];
  if (by_move) {
    last.x = 10;
    last.y = 130;
    MoveSprite(s(), last, 0, 0);
  } else {
    ShowSprite(s(), last, 10, 130);
  }
  EXPECT_EQ(s().sprites.queue_count, 25);
  EXPECT_EQ(s().sprites.queue[24], sprites[24].get());
  EXPECT_EQ(Back(10, 130), 200);
  EraseQueued(s());
  EXPECT_EQ(s().sprites.queue_count, 0);
  EXPECT_EQ(Back(10, 130), 200);   // still there
  rig.s.gfx.back[130 * 320 + 10] = back0[130 * 320 + 10];
  EXPECT_TRUE(BackAsBefore());
}

INSTANTIATE_TEST_SUITE_P(ShowOrMove, QueueLimit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Show" : "Move"); });

// FlushDirty: exactly the box from the smallest corner to the largest corner
// plus (48, 64), cut at the screen, reaches the screen.
struct Flush {
  std::vector<std::array<int16_t, 4>> moves;   // x, y, dx, dy
  bool any;
  int x1, y1, x2, y2;
};

class Flushes : public Engine, public ::testing::WithParamInterface<Flush> {};

TEST_P(Flushes, CopyExactlyTheWidenedBox) {
  const Flush& c = GetParam();
  std::vector<std::unique_ptr<Sprite>> sprites;
  for (const auto& m : c.moves) {
    sprites.push_back(NewSprite(Blank()));
    sprites.back()->x = m[0];
    sprites.back()->y = m[1];
    MoveSprite(s(), *sprites.back(), m[2], m[3]);
  }
  FlushDirty(s());
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = c.any && x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
      ASSERT_EQ(Screen(x, y), inside ? back0[y * 320 + x] : screen0[y * 320 + x]) << x << "," << y;
    }
  }
  EXPECT_EQ(s().sprites.min_x, 319);
  EXPECT_EQ(s().sprites.min_y, 199);
  EXPECT_EQ(s().sprites.max_x, 0);
  EXPECT_EQ(s().sprites.max_y, 0);
  // Reset: a second flush with nothing moved copies nothing.
  std::memcpy(rig.s.gfx.screen, screen0, 64000);
  FlushDirty(s());
  EXPECT_TRUE(ScreenAsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Flushes,
    ::testing::Values(Flush{{{10, 20, 3, 0}}, true, 10, 20, 61, 84},
                      Flush{{{40, 30, 1, 2}, {200, 100, 1, 2}}, true, 40, 30, 249, 166},
                      Flush{{{300, 150, 3, 0}}, true, 300, 150, 319, 199},
                      Flush{{{0, 0, 0, 0}}, true, 0, 0, 48, 64},
                      Flush{{{200, 100, -150, -90}}, true, 50, 10, 248, 164},
                      Flush{{{330, 210, 0, 0}}, true, 319, 199, 319, 199},   // off screen: the corner cell only
                      Flush{{{30000, 30000, 2760, 2760}}, true, 319, 199, 319, 199},   // no 16-bit wrap to the left
                      Flush{{}, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<Flush>& i) {
      const auto& m = i.param.moves;
      if (m.empty()) return std::string("NoSprite");
      return std::to_string(m.size()) + "Sprites_FromX" + ParamNumber(m[0][0]) + "_Y" + ParamNumber(m[0][1]);
    });                        // nothing moved: nothing copied

// No clipping at the left or top: a negative x runs into the end of the row
// above, as the row offsets say. What would fall before the buffer is dropped.
TEST_F(Engine, NegativePositionsWrapOrAreDroppedButNeverLeaveTheBuffer) {
  const Frame f = Figure();
  auto sp = NewSprite(f);
  uint8_t* back = rig.s.gfx.back;
  uint8_t* lo = rig.pc->memory->data();
  ASSERT_GE(back - lo, 4096);
  std::vector<uint8_t> guard(back - 4096, back);

  ShowSprite(s(), *sp, -10, 10);
  // Cell row 20, column 3 lies at screen row 29, column 313.
  EXPECT_EQ(Back(313, 29), f[20 * 48 + 3] ? f[20 * 48 + 3] : back0[29 * 320 + 313]);
  EXPECT_EQ(Back(0, 30), f[20 * 48 + 10] ? f[20 * 48 + 10] : back0[30 * 320]);
  EraseSprite(s(), *sp);
  EXPECT_TRUE(BackAsBefore());

  for (const auto& [x, y] : std::vector<std::pair<int16_t, int16_t>>{{-10, 0}, {0, -20}, {-300, -100}, {-32768, -32768}}) {
    ShowSprite(s(), *sp, x, y);
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), back - 4096)) << x << "," << y;
    EraseSprite(s(), *sp);
    MoveSprite(s(), *sp, 0, 0);
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), back - 4096)) << x << "," << y;
    EraseSprite(s(), *sp);
    FlushDirty(s());
  }
  // At (0, -20) the rows that are on screen were restored as well.
  EXPECT_TRUE(BackAsBefore());
}

}  // namespace
