// Recording a run as a video: every refresh is one frame, each as the display showed it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/session.h"
#include "host/video_out.h"
#include "platform/hardware.h"
#include "platform/vga.h"
#include "savers/blood/blood.h"
#include "support/session_support.h"
#include "video_reader.h"
#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    path_ = FreshTestFolder("mvx_video_");
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// How far a decoded frame is from a mode-13h snapshot: the mean and the largest
// difference of the red, green and blue values at the centre of every picture pixel.
struct Distance {
  double mean = 0;
  int max = 0;
  double near = 0;   // the share of values within 24 of the snapshot's
};

Distance Compare(const std::vector<uint8_t>& rgb, int width, int height, const std::vector<uint8_t>& bin) {
  Distance d;
  uint64_t sum = 0;
  for (int sy = 0; sy < 200; ++sy) {
    const int oy = int((2 * sy + 1) * int64_t(height) / 400);
    for (int sx = 0; sx < 320; ++sx) {
      const int ox = int((2 * sx + 1) * int64_t(width) / 640);
      const uint8_t colour = bin[size_t(sy) * 320 + size_t(sx)];
      for (int c = 0; c < 3; ++c) {
        const int want = ((bin[64000 + size_t(colour) * 3 + size_t(c)] & 0x3F) * 255 + 31) / 63;
        const int got = rgb[(size_t(oy) * size_t(width) + size_t(ox)) * 3 + size_t(c)];
        const int diff = std::abs(got - want);
        sum += uint64_t(diff);
        d.max = std::max(d.max, diff);
        if (diff <= 24) d.near += 1;
      }
    }
  }
  d.mean = double(sum) / (320.0 * 200 * 3);
  d.near /= 320.0 * 200 * 3;
  return d;
}

struct RecordCase {
  const char* name;
  const char* file;
  int scale;
  int width, height;
};

class VideoRecording : public ::testing::TestWithParam<RecordCase> {};

// blood cycles its colour registers at every retrace, so each refresh differs from the
// one before: a doubled or a lost frame puts every later frame beside its snapshot.
TEST_P(VideoRecording, HoldsEveryRefreshAsTheDisplayShowedIt) {
  const RecordCase& c = GetParam();
  TempDir dir;
  HostOptions options = OptionsFor("blood", {"--time", "10:00:00.00", "--input", "2.5:key=Escape"});
  options.record = {dir / c.file};
  options.record_scale = c.scale;
  // Retrace k (from 1) is frame k - 1; pairs of neighbours, in mode 13h.
  std::vector<uint64_t> retraces;
  for (uint64_t t = VgaNextRetraceStart(0); t < 10ull * kPitHz; t = VgaNextRetraceStart(t)) retraces.push_back(t);
  // Groups of a frame, the one after it and one four refreshes later, in mode 13h.
  const std::vector<int> frames = {100, 101, 104, 137, 138, 141};
  for (int f : frames) {
    SnapshotRequest s;
    s.when = SnapshotRequest::When::Time;
    s.at = retraces[size_t(f)];
    s.png = false;
    s.file = dir / ("f" + std::to_string(f) + ".bin");
    options.snapshots.push_back(s);
  }
  Session session(kBloodModule, options);
  std::string error;
  ASSERT_TRUE(session.OutputsReady(error)) << error;
  ASSERT_EQ(session.Run(), 0);
  ASSERT_TRUE(session.WriteOutputs(error)) << error;
  const uint64_t end = session.pc().now;
  const auto shown = std::upper_bound(retraces.begin(), retraces.end(), end) - retraces.begin();

  const DecodedVideo video = ReadVideo(dir / c.file, std::set<int>(frames.begin(), frames.end()));
  ASSERT_EQ(video.error, "");
  // Every retrace up to the end, and the picture the run ended on at the next one.
  EXPECT_EQ(video.frames, shown + 1);
  EXPECT_EQ(video.width, c.width);
  EXPECT_EQ(video.height, c.height);
  EXPECT_EQ(video.pix_fmt, "yuv444p");
  EXPECT_NEAR(av_q2d(video.frame_rate), double(kHorizontalHz) / kLinesPerFrame, 0.01);
  // Only the finished file is left, beside the snapshots.
  std::vector<std::string> names = dir.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.file)), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find(".part") != n.npos; }), 0);

  auto bin = [&](int f) { return Slurp(dir / ("f" + std::to_string(f) + ".bin")); };
  auto distance = [&](int frame, int snapshot) {
    const std::vector<uint8_t> b = bin(snapshot);
    EXPECT_EQ(b.size(), 64000u + 768);   // mode 13h
    if (b.size() != 64000u + 768 || !video.rgb.count(frame)) return Distance{999, 999};
    return Compare(video.rgb.at(frame), video.width, video.height, b);
  };
  for (size_t i = 0; i < frames.size(); i += 3) {
    const int a = frames[i], b = frames[i + 1], later = frames[i + 2];
    SCOPED_TRACE("frame " + std::to_string(a));
    ASSERT_NE(bin(a), bin(b));
    const Distance own_a = distance(a, a), own_b = distance(b, b), own_later = distance(later, later);
    for (const Distance& own : {own_a, own_b, own_later}) {
      EXPECT_LT(own.mean, 5.0);
      EXPECT_GT(own.near, 0.99);
    }
    // Each is nearer to its own snapshot than to its neighbour's, and far from one
    // a few refreshes away.
    EXPECT_LT(own_a.mean, distance(a, b).mean);
    EXPECT_LT(own_b.mean, distance(b, a).mean);
    EXPECT_LT(own_a.mean * 1.5, distance(a, later).mean);
    EXPECT_LT(own_later.mean * 1.5, distance(later, a).mean);
    std::printf("frame %d: mean %.2f max %d near %.4f; beside frame %d %.2f, frame %d %.2f\n", a, own_a.mean, own_a.max, own_a.near, b,
                distance(a, b).mean, later, distance(a, later).mean);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoRecording,
                         ::testing::Values(RecordCase{"Mp4", "run.mp4", 0, 960, 720},
                                           RecordCase{"WebM", "run.webm", 0, 960, 720},
                                           RecordCase{"Mp4Scale2", "run.MP4", 2, 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoCanvas, AtLeast960WideUnlessAScaleIsGiven) {
  struct Case {
    int source, scale, width, height, used;
  };
  for (const Case& c : {Case{320, 0, 960, 720, 3}, Case{640, 0, 1280, 960, 2}, Case{720, 0, 1440, 1080, 2},
                        Case{320, 1, 320, 240, 1}, Case{320, 4, 1280, 960, 4}, Case{640, 6, 3840, 2880, 6}}) {
    const VideoCanvas v = VideoCanvasFor(c.source, c.scale);
    EXPECT_EQ(v.width, c.width) << c.source << " " << c.scale;
    EXPECT_EQ(v.height, c.height) << c.source << " " << c.scale;
    EXPECT_EQ(v.scale, c.used) << c.source << " " << c.scale;
  }
}

TEST(VideoRecorder, AMissingEncoderIsRefusedBeforeAnyFileExists) {
  TempDir dir;
  const VideoFormat lacking{".mp4", "mp4", "H.264", {"no-such-encoder", "nor-this-one"}};
  std::string error;
  std::unique_ptr<VideoRecorder> recorder = NewVideoRecorder(error);
  ASSERT_TRUE(recorder) << error;
  EXPECT_FALSE(recorder->Start(dir / "run.mp4", lacking, 0, kHorizontalHz, kLinesPerFrame, error));
  EXPECT_NE(error.find("no H.264 encoder (no-such-encoder, nor-this-one)"), std::string::npos) << error;
  EXPECT_TRUE(dir.Names().empty());
}

TEST(VideoRecorder, ARecordingWithoutFramesIsOneBlackFrame) {
  TempDir dir;
  std::string error;
  {
    std::unique_ptr<VideoRecorder> recorder = NewVideoRecorder(error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(recorder->Start(dir / "run.mp4", *FindVideoFormat("run.mp4"), 0, kHorizontalHz, kLinesPerFrame, error))
        << error;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.mp4.part"});
    ASSERT_TRUE(recorder->Finish(error)) << error;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.mp4"});
  const DecodedVideo video = ReadVideo(dir / "run.mp4", {0});
  ASSERT_EQ(video.error, "");
  EXPECT_EQ(video.frames, 1);
  ASSERT_EQ(video.rgb.count(0), 1u);
  EXPECT_LE(*std::max_element(video.rgb.at(0).begin(), video.rgb.at(0).end()), 2);
}

TEST(VideoRecorder, AnUnfinishedRecordingLeavesNothing) {
  TempDir dir;
  std::string error;
  {
    std::unique_ptr<VideoRecorder> recorder = NewVideoRecorder(error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(recorder->Start(dir / "run.webm", *FindVideoFormat("RUN.WEBM"), 0, kHorizontalHz, kLinesPerFrame, error))
        << error;
    Picture p;
    p.width = 320;
    p.height = 200;
    p.pixels.assign(64000, 7);
    p.rgb.fill(200);
    for (int i = 0; i < 10; ++i) recorder->AddFrame(p, true);
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
