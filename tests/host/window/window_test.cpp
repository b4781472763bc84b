// The window is drawn from what changed: every present, whole or in part,
// leaves it showing exactly the monitor's picture; presents come no faster
// than the display refreshes and not at all while nobody can see the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/graphics.h"
#include "frame/saver.h"
#include "host/change_rects.h"
#include "host/display.h"
#include "host/presenter.h"
#include "host/session.h"
#include "savers/babywalk/babywalk.h"
#include "savers/blood/blood.h"
#include "savers/fliplay/fliplay.h"
#include "savers/lineart/lineart.h"
#include "savers/logomove/logomove.h"
#include "savers/logoscroll/logoscroll.h"
#include "savers/logosoft/logosoft.h"
#include "savers/logosoft2/logosoft2.h"
#include "savers/pcxview/pcxview.h"
#include "savers/shelllogo/shelllogo.h"
#include "savers/starfield/starfield.h"
#include "platform/pc.h"
#include "tests/support/session_support.h"

namespace {

uint32_t Rgb(const Picture& p, int x, int y) {
  const uint8_t c = p.pixels[static_cast<size_t>(y) * p.width + x];
  return (uint32_t{p.rgb[c * 3]} << 16) | (uint32_t{p.rgb[c * 3 + 1]} << 8) | p.rgb[c * 3 + 2];
}

// A window that keeps what was painted into it, as a screen would, and after
// every present compares it with the machine's whole picture.
class CanvasPresenter : public Presenter {
 public:
  Pc* pc = nullptr;
  bool visible = true, repaint = false;
  int whole = 0, partial = 0, hidden_presents = 0;
  double last_present = -1;
  std::string first_mismatch;
  struct Paint {
    double at;
    double share;   // of the picture painted
  };
  std::vector<Paint> paints;
  std::vector<uint64_t> painted_pixels;   // of each partial present
  std::vector<uint64_t> differing_pixels;   // of each partial present: painted with a new colour
  std::vector<uint64_t> sent_pixels;        // of each partial present: in its rectangles in a 640x480 window

  void Present(const Picture& p) override {
    ++whole;
    Draw(p, nullptr);
  }
  void PresentChanges(const Picture& p, const VgaChanges& c) override {
    ++partial;
    Draw(p, &c);
  }
  bool Visible() const override { return visible; }
  bool TakeRepaint() override {
    const bool r = repaint;
    repaint = false;
    return r;
  }
  void Poll(std::vector<HostInput>&, int, int) override {}
  int RefreshHz() const override { return 60; }

 private:
  void Draw(const Picture& p, const VgaChanges* c) {
    if (!visible) ++hidden_presents;
    last_present = static_cast<double>(pc->now) / kPitHz;
    if (c == nullptr || p.width != width_ || p.height != height_) {
      ASSERT_EQ(c, nullptr) << "a picture of a new size must come whole";
      width_ = p.width;
      height_ = p.height;
      canvas_.assign(static_cast<size_t>(width_) * height_, 0);
    }
    uint64_t painted = 0, differing = 0;
    for (int y = 0; y < height_; ++y) {
      int l = 0, r = width_;
      if (c != nullptr) {
        if (!c->RowChanged(y)) continue;
        l = c->left[static_cast<size_t>(y)];
        r = std::min<int>(c->right[static_cast<size_t>(y)], width_);
      }
      for (int x = l; x < r; ++x) {
        // Only the columns said to have changed: within the changed blocks, from their first to their last.
        const int b = x / kChangeBlock;
        if (c != nullptr && (!c->BlockChanged(y, b) || x < c->FirstChanged(y, b) || x >= c->EndChanged(y, b))) continue;
        uint32_t& shown = canvas_[static_cast<size_t>(y) * width_ + x];
        differing += shown != Rgb(p, x, y);
        shown = Rgb(p, x, y);
        ++painted;
      }
    }
    paints.push_back(Paint{last_present, static_cast<double>(painted) / (static_cast<double>(width_) * height_)});
    if (c != nullptr) {
      painted_pixels.push_back(painted);
      differing_pixels.push_back(differing);
      uint64_t sent = 0;
      for (const ChangeRect& r : planner_.Plan(*c, p.width, p.height, 4.8)) sent += static_cast<uint64_t>(r.w) * r.h;
      sent_pixels.push_back(sent);
    }
    // What the monitor shows now, rendered afresh from the machine.
    Picture truth;
    RenderPicture(*pc, truth);
    if (!first_mismatch.empty()) return;
    if (truth.width != width_ || truth.height != height_) {
      first_mismatch = "size " + std::to_string(width_) + "x" + std::to_string(height_) + " shown, " +
                       std::to_string(truth.width) + "x" + std::to_string(truth.height) + " on the monitor";
      return;
    }
    for (int y = 0; y < height_ && first_mismatch.empty(); ++y) {
      for (int x = 0; x < width_; ++x) {
        if (canvas_[static_cast<size_t>(y) * width_ + x] != Rgb(truth, x, y)) {
          first_mismatch = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") stale at " +
                           std::to_string(last_present) + " s (" + std::to_string(whole + partial) + " presents)";
          break;
        }
      }
    }
  }

  int width_ = 0, height_ = 0;
  std::vector<uint32_t> canvas_;
  ChangeRects planner_;
};

struct WindowRun {
  std::unique_ptr<Session> session;
  CanvasPresenter* window = nullptr;
};

// Virtual time runs a hundred times the wall clock: a few wall-clock milliseconds a run.
WindowRun Start(const ModuleInfo& module, double seconds) {
  WindowRun run;
  auto window = std::make_unique<CanvasPresenter>();
  run.window = window.get();
  run.session = std::make_unique<Session>(
      module,
      OptionsFor(module.name, {"--speed", "100", "--timeout", std::to_string(seconds), "--time", "12:00:00.00",
                               "--drive", std::string("C=") + MVX_SAMPLE_DIR}),
      std::move(window));
  run.window->pc = &run.session->pc();
  return run;
}

const ModuleInfo* const kModules[] = {&kBabywalkModule,  &kLineArtModule,   &kLogoScrollModule, &kLogoSoftModule,
                                      &kLogosoft2Module, &kLogoMoveModule,  &kFliplayModule,    &kPcxviewModule,
                                      &kShelllogoModule, &kStarfieldModule, &kBloodModule};

class EveryModule : public ::testing::TestWithParam<const ModuleInfo*> {};

TEST_P(EveryModule, PresentsOnlyChangesAndTheWindowShowsTheWholePicture) {
  constexpr double kSeconds = 6;
  WindowRun run = Start(*GetParam(), kSeconds);
  run.session->Run();
  const CanvasPresenter& w = *run.window;
  EXPECT_EQ(w.first_mismatch, "");
  EXPECT_GE(w.whole, 1);
  EXPECT_GT(w.partial, 0) << "every module changes only parts of its picture at times";
  // 60 presents a second at most, although the VGA refreshes 70 times.
  EXPECT_LE(w.whole + w.partial, static_cast<int>(60 * kSeconds) + 1);
}

INSTANTIATE_TEST_SUITE_P(Window, EveryModule, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<const ModuleInfo*>& info) {
                           return std::string(info.param->name);
                         });

// The mean share of the picture painted per present from 3 s on, once the
// opening fade is over; `n` is the number of presents counted.
double MeanShareAfterTheFade(const CanvasPresenter& w, int& n) {
  double sum = 0;
  n = 0;
  for (const auto& paint : w.paints) {
    if (paint.at < 3) continue;
    sum += paint.share;
    ++n;
  }
  return n == 0 ? 0 : sum / n;
}

// Once the opening fade is over (a DAC change repaints only the rows that use
// the colour), the sprite and star savers paint a small share of their picture.
TEST(WindowPresents, SmallChangesPaintLittle) {
  for (const ModuleInfo* module : {&kBabywalkModule, &kStarfieldModule, &kLogoMoveModule}) {
    SCOPED_TRACE(module->name);
    WindowRun run = Start(*module, 8);
    run.session->Run();
    int n = 0;
    const double mean = MeanShareAfterTheFade(*run.window, n);
    ASSERT_GT(n, 10);
    EXPECT_LT(mean, 0.15) << "mean share of the picture painted per present";
  }
}

// Minimised: no present at all; restored: the whole picture at once.
TEST(WindowPresents, NothingWhileHiddenAndTheWholePictureWhenBack) {
  WindowRun run = Start(kBloodModule, 5);
  CanvasPresenter& w = *run.window;
  int presents_when_hidden = -1, whole_when_back = -1;
  run.session->on_poll = [&](Pc&, uint32_t poll) {
    if (poll == 100) {
      w.visible = false;
      presents_when_hidden = w.whole + w.partial;
    } else if (poll == 200) {
      EXPECT_EQ(w.whole + w.partial, presents_when_hidden) << "presented while hidden";
      w.visible = true;
      w.repaint = true;
      whole_when_back = w.whole;
    }
  };
  run.session->Run();
  EXPECT_GE(presents_when_hidden, 1);
  EXPECT_EQ(w.hidden_presents, 0);
  ASSERT_GE(whole_when_back, 0) << "blood polls far more than 200 times in 5 s";
  EXPECT_GT(w.whole, whole_when_back) << "the window came back without a whole picture";
  EXPECT_EQ(w.first_mismatch, "");
}

// The planar savers draw and erase single pixels with the BIOS: what is sent
// is what differs from the last present, not every row or span written to.
TEST(WindowPresents, PlanarSaversPaintWhatDiffers) {
  for (const ModuleInfo* module : {&kStarfieldModule, &kLineArtModule}) {
    SCOPED_TRACE(module->name);
    WindowRun run = Start(*module, 8);
    run.session->Run();
    int n = 0;
    const double mean = MeanShareAfterTheFade(*run.window, n);
    ASSERT_GT(n, 10);
    EXPECT_LT(mean, 0.015) << "mean share of the picture painted per present";
    EXPECT_EQ(run.window->first_mismatch, "");
  }
}

// The 320-wide logo savers change a few columns of a row at a time (a logo's
// edge scrolling or wiping): the rectangles sent to a 640x480 window hold
// little more than the pixels that differ, and the picture stays exact.
TEST(WindowPresents, LogoSaversSendLittleMoreThanWhatDiffers) {
  struct Case {
    const ModuleInfo* module;
    double most_sent;   // rectangle pixels sent over pixels that differ
  };
  for (const Case& t : {Case{&kLogoSoftModule, 2.2}, Case{&kLogosoft2Module, 1.4}, Case{&kLogoScrollModule, 1.6}}) {
    SCOPED_TRACE(t.module->name);
    WindowRun run = Start(*t.module, 12);
    run.session->Run();
    const CanvasPresenter& w = *run.window;
    ASSERT_GT(w.painted_pixels.size(), 100u);
    double painted = 0, differing = 0, sent = 0;
    for (size_t i = 0; i < w.painted_pixels.size(); ++i) {
      painted += static_cast<double>(w.painted_pixels[i]);
      differing += static_cast<double>(w.differing_pixels[i]);
      sent += static_cast<double>(w.sent_pixels[i]);
    }
    ASSERT_GT(differing, 0);
    EXPECT_LT(sent / differing, t.most_sent) << sent << " pixels sent, " << painted << " in changed blocks, "
                                             << differing << " differ";
    EXPECT_EQ(w.first_mismatch, "");
  }
}

// A module of one pixel in colour 5 whose DAC register changes at every
// timer tick; after 40 ticks the pixel moves to another row and block.
int OnePixelMain(Pc& pc) {
  SetBiosMode(pc, 0x13);
  uint8_t* screen = RealPtr(pc, 0xA000, 0);
  screen[50 * 320 + 100] = 5;
  screen[120 * 320 + 200] = 6;   // a colour that stays
  for (int tick = 0;; ++tick) {
    WaitForInterrupt(pc);
    if (tick == 40) {
      screen[50 * 320 + 100] = 0;
      screen[150 * 320 + 300] = 5;
    }
    OutPort(pc, 0x3C8, 5);
    OutPort(pc, 0x3C9, static_cast<uint8_t>(tick & 63));
    OutPort(pc, 0x3C9, 0);
    OutPort(pc, 0x3C9, 0);
  }
}
constexpr auto kOnePixelSignature = MakeSaverSignature("\\\\SAVER\\ one pixel//END/,MenuVox, test");
const ModuleInfo kOnePixelModule = {"onepixel", &OnePixelMain, kOnePixelSignature.bytes};

// A module whose row 60 shows colours 5 and 6 only, both changed at every
// timer tick, while a pixel of colour 6 moves along the row by a block a tick.
int TwoColourRowMain(Pc& pc) {
  SetBiosMode(pc, 0x13);
  uint8_t* row = RealPtr(pc, 0xA000, 60 * 320);
  for (int x = 0; x < 320; ++x) row[x] = 5;
  for (int tick = 0;; ++tick) {
    WaitForInterrupt(pc);
    row[(tick * 8 + 3) % 320] = 5;
    row[((tick + 1) * 8 + 3) % 320] = 6;
    OutPort(pc, 0x3C8, 5);
    for (int i = 0; i < 6; ++i) OutPort(pc, 0x3C9, static_cast<uint8_t>((tick + i) & 63));
  }
}
constexpr auto kTwoColourRowSignature = MakeSaverSignature("\\\\SAVER\\ two colours//END/,MenuVox, test");
const ModuleInfo kTwoColourRowModule = {"twocolours", &TwoColourRowMain, kTwoColourRowSignature.bytes};

// Every colour of the row changed: the whole row is repainted, also the
// blocks where only a column or two of pixels changed too.
TEST(WindowPresents, AChangeOfEveryColourOfARowRepaintsItWhole) {
  WindowRun run = Start(kTwoColourRowModule, 3);
  run.session->Run();
  const CanvasPresenter& w = *run.window;
  ASSERT_GT(w.partial, 30);
  EXPECT_EQ(w.first_mismatch, "");
}

// A colour change repaints the 8-column block that shows the colour, not its
// row; after the pixel moved, its new block and no longer the old one (at the
// move, also the one column the pixel left).
TEST(WindowPresents, AColourChangeRepaintsOnlyTheBlocksShowingIt) {
  WindowRun run = Start(kOnePixelModule, 6);
  run.session->Run();
  const CanvasPresenter& w = *run.window;
  EXPECT_EQ(w.first_mismatch, "");
  ASSERT_GT(w.painted_pixels.size(), 60u) << "a colour change at every tick for 6 s";
  size_t blocks_of_two = 0;
  for (uint64_t painted : w.painted_pixels) {
    EXPECT_TRUE(painted == 8 || painted == 9) << painted << " pixels painted for one pixel's colour";
    blocks_of_two += painted == 9;
  }
  EXPECT_LE(blocks_of_two, 1u) << "only the present that shows the move paints two blocks";
}

}  // namespace
