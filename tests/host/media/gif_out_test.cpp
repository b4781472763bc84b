/*
 * Records short animations with GifRecorder, decodes them with giflib and compares what a viewer
 * would see with the frames that went in. ReadGif paints the images of a file one over another,
 * while Picture, Palette and Look build the input and the colours expected from it. Times are in
 * hundredths of a second: AddFrame takes the moment a frame appears, and Close takes the end,
 * which settles how long the last one lasts. A file is read back only after Close or the
 * destructor has run. Since whole composited pictures are compared, the recorder stays free to
 * choose rectangles and colour tables.
 */
#include "host/gif_out.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<uint8_t, 768>;

// One frame of the animation as a viewer shows it.
struct Shown {
  std::vector<uint8_t> rgb;  // canvas, R G B per pixel
  int delay = 0;
  int disposal = 0;
  bool local_map = false;
  std::vector<uint8_t> local;  // the local colour table, R G B
  int left = 0, top = 0, width = 0, height = 0;
};

// ok turns true only when every image was decoded and painted. On failure the other members may be
// partly filled, so tests assert ok before they look at them.
struct GifRead {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> global;
  bool loops_forever = false;
  std::vector<Shown> frames;
};

// Reads the file with giflib and composites every image over the previous ones.
GifRead ReadGif(const std::string& path) {
  GifRead r;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) return r;
  // The handle is open even when reading the contents fails, so it has to be closed on this path
  // too.
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return r;
  }
  r.width = gif->SWidth;
  r.height = gif->SHeight;
  if (gif->SColorMap)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i)
      r.global.insert(r.global.end(), {gif->SColorMap->Colors[i].Red, gif->SColorMap->Colors[i].Green,
                                       gif->SColorMap->Colors[i].Blue});
  // The canvas starts black and is carried from image to image. An area that the first image
  // leaves uncovered would therefore show up as black in the comparison.
  std::vector<uint8_t> canvas(size_t(r.width) * size_t(r.height) * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    // The loop mark spans two neighbouring blocks: the 11-byte name, then three bytes holding 1
    // and a 16-bit repeat count. A count of zero means endless, hence the look at pairs and the
    // bound e + 1.
    for (int e = 0; e + 1 < img.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = img.ExtensionBlocks[e];
      const ExtensionBlock& next = img.ExtensionBlocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
        r.loops_forever = next.Bytes[1] == 0 && next.Bytes[2] == 0;
    }
    Shown s;
    GraphicsControlBlock gcb{};
    // An image without a graphics control block keeps delay and disposal at 0.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      s.delay = gcb.DelayTime;
      s.disposal = gcb.DisposalMode;
    }
    const GifImageDesc& d = img.ImageDesc;
    s.left = d.Left;
    s.top = d.Top;
    s.width = d.Width;
    s.height = d.Height;
    // A local table takes the place of the global one for this image alone.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    s.local_map = d.ColorMap != nullptr;
    if (d.ColorMap)
      for (int c = 0; c < d.ColorMap->ColorCount; ++c)
        s.local.insert(s.local.end(), {d.ColorMap->Colors[c].Red, d.ColorMap->Colors[c].Green,
                                       d.ColorMap->Colors[c].Blue});
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        // Every index is painted, and the transparent index of the control block is not consulted.
        // A recorder that marked unchanged pixels as transparent would need support for it here.
        int index = img.RasterBits[y * d.Width + x];
        // Image coordinates are shifted by the image's corner and then turned into a byte offset.
        // On a canvas 6 wide, pixel (1, 0) of an image placed at (2, 1) lands at (1 * 6 + 3) * 3 =
        // 27.
        size_t at = (size_t(d.Top + y) * size_t(r.width) + size_t(d.Left + x)) * 3;
        // A colour number outside the table, or an offset past the end of the canvas, makes the
        // whole file count as unreadable; ok is still false at this point.
        if (map == nullptr || index >= map->ColorCount || at + 2 >= canvas.size()) {
          DGifCloseFile(gif, &err);
          return r;
        }
        canvas[at] = map->Colors[index].Red;
        canvas[at + 1] = map->Colors[index].Green;
        canvas[at + 2] = map->Colors[index].Blue;
      }
    // A copy, because the next image is painted on the same canvas.
    s.rgb = canvas;
    r.frames.push_back(std::move(s));
  }
  DGifCloseFile(gif, &err);
  r.ok = true;
  return r;
}

// A picture as it should look: colour numbers through their palette.
std::vector<uint8_t> Look(const std::vector<uint8_t>& pixels, const Rgb& pal) {
  std::vector<uint8_t> out;
  for (uint8_t p : pixels) out.insert(out.end(), {pal[p * 3u], pal[p * 3u + 1], pal[p * 3u + 2]});
  return out;
}

// Fills the table by a formula that wraps at 256, so equal seeds give equal palettes. Seed 0
// starts 0, 7, 14 and seed 1 starts 31, 38, 45.
Rgb Palette(int seed) {
  Rgb p;
  for (int i = 0; i < 768; ++i) p[size_t(i)] = uint8_t(i * 7 + seed * 31 + (i / 3) * seed);
  return p;
}

// Pictures that differ everywhere, per id.
std::vector<uint8_t> Picture(int w, int h, int id) {
  std::vector<uint8_t> p(size_t(w) * size_t(h));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 3 + size_t(id) * 50 + 1);
  return p;
}

class GifOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("gif_out_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// One AddFrame call. Id 11 means Picture 1 with Palette 1, while id 1 is the same picture with
// Palette 0.
struct Add {
  int id;  // picture id; palette Palette(id / 10) so ids 10 apart differ only in colours
  uint64_t at;
};
struct Expect {
  int id;
  int delay;
};
struct SequenceCase {
  const char* name;
  std::vector<Add> adds;
  uint64_t end;
  std::vector<Expect> frames;
};

TEST_F(GifOut, MergingReplacingAndDelays) {
  // Two rules interact: a frame equal to the one before is merged, and one that comes less than 2
  // cs after the start of the frame before takes over its place and start time. In the chain case
  // 2 and 3 both replace 1 and keep start 0; 4 comes at 2, just far enough, so 3 lasts 2 and 4
  // lasts 7. In the case after it, 1 replaces 2 at start 5, equals the frame before and merges,
  // giving 9 - 0 = 9.
  const std::vector<SequenceCase> cases = {
      {"distinct frames keep their times", {{1, 0}, {2, 10}, {3, 25}}, 40, {{1, 10}, {2, 15}, {3, 15}}},
      {"identical frames lengthen the one before", {{1, 0}, {1, 10}, {2, 20}, {2, 25}}, 50, {{1, 20}, {2, 30}}},
      {"a frame under 2 cs later replaces the one before", {{1, 0}, {2, 1}, {3, 3}}, 10, {{2, 3}, {3, 7}}},
      {"replacements chain at the first one's time", {{1, 0}, {2, 1}, {3, 1}, {4, 2}}, 9, {{3, 2}, {4, 7}}},
      {"a replacement back to the frame before merges into it",
       {{1, 0}, {2, 5}, {1, 6}, {3, 9}}, 20, {{1, 9}, {3, 11}}},
      {"the palette alone makes a frame differ", {{1, 0}, {11, 4}, {1, 8}}, 12, {{1, 4}, {11, 4}, {1, 4}}},
      {"time going back counts as the frame before's", {{1, 0}, {2, 10}, {3, 5}}, 20, {{1, 10}, {3, 10}}},
      {"the first frame may start late", {{1, 100}, {2, 130}}, 150, {{1, 30}, {2, 20}}},
      {"the last frame lasts at least 2 cs", {{1, 0}, {2, 10}}, 11, {{1, 10}, {2, 2}}},
      {"an end before the last frame still gives 2 cs", {{1, 0}, {2, 10}}, 3, {{1, 10}, {2, 2}}},
      {"a single frame", {{5, 7}}, 57, {{5, 50}}},
  };
  const int w = 6, h = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("seq.gif");
    std::string err;
    {
      GifRecorder rec;
      ASSERT_TRUE(rec.Open(path, w, h, err)) << err;
      for (const Add& a : c.adds) {
        // The buffers die at the end of each pass, so AddFrame must not hold on to the pointers.
        std::vector<uint8_t> px = Picture(w, h, a.id % 10);
        Rgb pal = Palette(a.id / 10);
        rec.AddFrame(px.data(), w, h, pal.data(), a.at);
      }
      ASSERT_TRUE(rec.Close(c.end, err)) << err;
    }
    GifRead r = ReadGif(path);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.loops_forever);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    // An assertion and not an expectation, because the loop below indexes r.frames by the expected
    // count.
    ASSERT_EQ(r.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Expect& e = c.frames[i];
      EXPECT_EQ(r.frames[i].delay, e.delay);
      // Later images may cover just the changed rectangle, which works only if a viewer leaves the
      // earlier picture standing.
      EXPECT_EQ(r.frames[i].disposal, DISPOSE_DO_NOT);
      EXPECT_EQ(r.frames[i].rgb, Look(Picture(w, h, e.id % 10), Palette(e.id / 10)));
    }
  }
}

TEST_F(GifOut, LocalColourTablesOnlyWhereThePaletteDiffersFromTheFirst) {
  const int w = 5, h = 4;
  const Rgb p1 = Palette(1), p2 = Palette(2);
  const std::vector<uint8_t> a = Picture(w, h, 1), b = Picture(w, h, 2);
  std::string err;
  GifRecorder rec;
  ASSERT_TRUE(rec.Open(File("pal.gif"), w, h, err)) << err;
  rec.AddFrame(a.data(), w, h, p1.data(), 0);
  // The pixels are those of the frame before, so only the colours change. This still has to become
  // a frame, with a local table because the global one holds p1.
  rec.AddFrame(a.data(), w, h, p2.data(), 10);
  rec.AddFrame(b.data(), w, h, p2.data(), 20);
  // Back to the first palette: the global table fits again and no local one may be written.
  rec.AddFrame(b.data(), w, h, p1.data(), 30);
  ASSERT_TRUE(rec.Close(40, err)) << err;

  GifRead r = ReadGif(File("pal.gif"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.global, std::vector<uint8_t>(p1.begin(), p1.end()));
  ASSERT_EQ(r.frames.size(), 4u);
  EXPECT_FALSE(r.frames[0].local_map);
  EXPECT_TRUE(r.frames[1].local_map);
  EXPECT_EQ(r.frames[1].local, std::vector<uint8_t>(p2.begin(), p2.end()));
  EXPECT_TRUE(r.frames[2].local_map);
  EXPECT_FALSE(r.frames[3].local_map);
  EXPECT_EQ(r.frames[0].rgb, Look(a, p1));
  EXPECT_EQ(r.frames[1].rgb, Look(a, p2));
  EXPECT_EQ(r.frames[2].rgb, Look(b, p2));
  EXPECT_EQ(r.frames[3].rgb, Look(b, p1));
}

// The expected values follow from source = target * source size / target size, rounded down. For
// three columns onto four that is 0, 3/4, 6/4 and 9/4, hence columns 0, 0, 1, 2. For the 8×4
// picture the second output row is source row 2, which starts at 100 + 16 = 116.
TEST_F(GifOut, FramesOfAnotherSizeAreScaledNearestNeighbour) {
  const Rgb pal = Palette(3);
  std::string err;
  GifRecorder rec;
  ASSERT_TRUE(rec.Open(File("scale.gif"), 4, 2, err)) << err;
  const uint8_t small[2] = {10, 20};  // 2×1: each pixel becomes 2×2
  rec.AddFrame(small, 2, 1, pal.data(), 0);
  std::vector<uint8_t> big(8 * 4);  // 8×4: every second pixel of every second row
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(100 + i);
  rec.AddFrame(big.data(), 8, 4, pal.data(), 10);
  const uint8_t odd[3] = {1, 2, 3};  // 3×1: columns 0,0,1,2
  rec.AddFrame(odd, 3, 1, pal.data(), 20);
  ASSERT_TRUE(rec.Close(30, err)) << err;

  GifRead r = ReadGif(File("scale.gif"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[0].rgb, Look({10, 10, 20, 20, 10, 10, 20, 20}, pal));
  EXPECT_EQ(r.frames[1].rgb, Look({100, 102, 104, 106, 116, 118, 120, 122}, pal));
  EXPECT_EQ(r.frames[2].rgb, Look({1, 1, 2, 3, 1, 1, 2, 3}, pal));
}

TEST_F(GifOut, SmallChangesAreWrittenAsTheirRectangleAndStillLookRight) {
  // A long run of random edits and palette changes: every composited frame must equal the
  // frame that went in, whatever rectangles the recorder chose.
  const int w = 40, h = 30;
  std::vector<uint8_t> px = Picture(w, h, 0);
  Rgb pal = Palette(0);
  uint32_t seed = 12345;
  // A small generator with a fixed start, so a failing run can be repeated. The product is shifted
  // down by 32 bits, which maps the seed to 0 up to n - 1 and never to n.
  auto rnd = [&](uint32_t n) {
    seed = seed * 134775813u + 1;
    return uint32_t((uint64_t(seed) * n) >> 32);
  };
  std::vector<std::vector<uint8_t>> looks;
  std::string err;
  GifRecorder rec;
  ASSERT_TRUE(rec.Open(File("edits.gif"), w, h, err)) << err;
  for (int f = 0; f < 80; ++f) {
    // Frames 4, 13 and so on up to 76 change just the palette, nine of the 80; the other 71 edit a
    // rectangle.
    if (f % 9 == 4) {
      pal = Palette(f);
    } else {
      int x0 = int(rnd(w)), y0 = int(rnd(h));
      // rnd stays below its argument, so x1 is at most w - 1 and y1 at most h - 1. The argument is
      // at least 1, as x0 < w and y0 < h.
      int x1 = x0 + int(rnd(uint32_t(w - x0))), y1 = y0 + int(rnd(uint32_t(h - y0)));
      uint8_t colour = uint8_t(rnd(256));
      // Comparing one corner is enough: if that pixel changes, the frame differs. An unchanged
      // frame would be merged and the frame count below would no longer match.
      if (px[size_t(y0 * w + x0)] == colour) colour ^= 1;  // make sure something changes
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) px[size_t(y * w + x)] = colour;
    }
    // Steps of 3 stay clear of the 2 cs limit, so no frame replaces another. The last one runs
    // from 237 to 240 and also lasts 3.
    rec.AddFrame(px.data(), w, h, pal.data(), uint64_t(f) * 3);
    looks.push_back(Look(px, pal));
  }
  ASSERT_TRUE(rec.Close(80 * 3, err)) << err;

  GifRead r = ReadGif(File("edits.gif"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames.size(), looks.size());
  int cropped = 0;
  for (size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.frames[i].rgb, looks[i]);
    EXPECT_EQ(r.frames[i].delay, 3);
    if (r.frames[i].width * r.frames[i].height < w * h) ++cropped;
  }
  // Correct pictures alone would also come from writing full frames, so this checks that more than
  // half of the 71 edits were really stored as smaller rectangles.
  EXPECT_GT(cropped, 40);
}

TEST_F(GifOut, LongDelaysAreSplitIntoPiecesTheFieldHolds) {
  const int w = 3, h = 2;
  const std::vector<uint8_t> a = Picture(w, h, 1);
  const Rgb pal = Palette(4);
  // The delay field has 16 bits. 65535 just fits; 65536 cannot be split as 65535 + 1, because each
  // piece must last at least 2; 65537 can be 65535 + 2; 200000 takes at least four pieces.
  for (uint64_t end : {65535ull, 65536ull, 65537ull, 200000ull}) {
    SCOPED_TRACE(end);
    std::string err;
    GifRecorder rec;
    ASSERT_TRUE(rec.Open(File("long.gif"), w, h, err)) << err;
    rec.AddFrame(a.data(), w, h, pal.data(), 0);
    ASSERT_TRUE(rec.Close(end, err)) << err;
    GifRead r = ReadGif(File("long.gif"));
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.frames.empty());
    uint64_t total = 0;
    for (const Shown& s : r.frames) {
      EXPECT_GE(s.delay, 2);
      EXPECT_LE(s.delay, 65535);
      // Each piece must show the same picture, so the split is invisible to the viewer.
      EXPECT_EQ(s.rgb, Look(a, pal));
      total += uint64_t(s.delay);
    }
    EXPECT_EQ(total, end);
  }
}

// A GIF needs an image to be shown, so Close has to supply one when AddFrame was never called.
TEST_F(GifOut, ARecordingWithoutFramesIsOneBlackFrame) {
  std::string err;
  GifRecorder rec;
  ASSERT_TRUE(rec.Open(File("none.gif"), 4, 3, err)) << err;
  ASSERT_TRUE(rec.Close(100, err)) << err;
  GifRead r = ReadGif(File("none.gif"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].rgb, std::vector<uint8_t>(4 * 3 * 3, 0));
}

// Without Close no end time is given, so only the first delay is fixed: 10 - 0. The block ends the
// recorder's life before the file is read.
TEST_F(GifOut, TheDestructorFinishesAnOpenRecording) {
  const std::vector<uint8_t> a = Picture(2, 2, 1), b = Picture(2, 2, 2);
  const Rgb pal = Palette(5);
  {
    std::string err;
    GifRecorder rec;
    ASSERT_TRUE(rec.Open(File("dtor.gif"), 2, 2, err)) << err;
    rec.AddFrame(a.data(), 2, 2, pal.data(), 0);
    rec.AddFrame(b.data(), 2, 2, pal.data(), 10);
  }
  GifRead r = ReadGif(File("dtor.gif"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].delay, 10);
  EXPECT_EQ(r.frames[1].rgb, Look(b, pal));
}

// The second recording must not inherit anything from the first. A kept palette would make p1 the
// global table and force a local one, and a kept start time would change the delay of 60 - 50 =
// 10.
TEST_F(GifOut, ARecorderCanBeUsedAgain) {
  const std::vector<uint8_t> a = Picture(2, 2, 1), b = Picture(2, 2, 2);
  const Rgb p1 = Palette(1), p2 = Palette(2);
  std::string err;
  GifRecorder rec;
  ASSERT_TRUE(rec.Open(File("one.gif"), 2, 2, err)) << err;
  rec.AddFrame(a.data(), 2, 2, p1.data(), 0);
  ASSERT_TRUE(rec.Close(10, err)) << err;
  ASSERT_TRUE(rec.Open(File("two.gif"), 2, 2, err)) << err;
  rec.AddFrame(b.data(), 2, 2, p2.data(), 50);
  ASSERT_TRUE(rec.Close(60, err)) << err;
  GifRead r = ReadGif(File("two.gif"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.global, std::vector<uint8_t>(p2.begin(), p2.end()));
  EXPECT_FALSE(r.frames[0].local_map);
  EXPECT_EQ(r.frames[0].delay, 10);
  EXPECT_EQ(r.frames[0].rgb, Look(b, p2));
}

TEST_F(GifOut, FailuresAreReportedNotCrashed) {
  std::string err;
  GifRecorder rec;
  const std::string missing = File("no/such/dir/x.gif");
  // The folder does not exist, and the message has to name the path so that a user can tell which
  // output failed.
  EXPECT_FALSE(rec.Open(missing, 4, 4, err));
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  EXPECT_FALSE(rec.Open(File("zero.gif"), 0, 4, err));
  EXPECT_FALSE(rec.Open(File("huge.gif"), 5000, 4, err));
  EXPECT_FALSE(rec.IsOpen());
  const uint8_t px[4] = {};
  const Rgb pal{};
  rec.AddFrame(px, 2, 2, pal.data(), 0);  // not open: ignored
  // Close without an open recording is a failure, even though the AddFrame before it was silently
  // ignored.
  EXPECT_FALSE(rec.Close(10, err));

  ASSERT_TRUE(rec.Open(File("ok.gif"), 2, 2, err)) << err;
  // Opening twice is refused without disturbing the recording in progress, which the successful
  // Close below confirms.
  EXPECT_FALSE(rec.Open(File("again.gif"), 2, 2, err));
  // Frames with no pixels or no width are dropped and do not spoil the recording.
  rec.AddFrame(nullptr, 2, 2, pal.data(), 0);
  rec.AddFrame(px, 0, 2, pal.data(), 0);
  ASSERT_TRUE(rec.Close(10, err)) << err;
}

TEST_F(GifOut, AFullDiskIsReportedByClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string err;
  GifRecorder rec;
  // /dev/full can be opened, but writing to it fails for lack of space. Open therefore succeeds,
  // and the error has to be remembered or noticed by the time Close returns.
  ASSERT_TRUE(rec.Open("/dev/full", 320, 200, err)) << err;
  const Rgb pal = Palette(1);
  for (int i = 0; i < 20; ++i) {
    // Successive pictures differ at every pixel, so none of the 20 frames is merged away and there
    // is plenty to write.
    std::vector<uint8_t> px = Picture(320, 200, i);
    rec.AddFrame(px.data(), 320, 200, pal.data(), uint64_t(i) * 5);
  }
  EXPECT_FALSE(rec.Close(200, err));
  EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
  // Cleaning up after a failed recording must not delete a device.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
