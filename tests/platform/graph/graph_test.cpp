// The line-drawing library: detection for every adapter, start-up through the
// linked driver or a driver file, error texts, colours, lines and clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graph.h"
#include "platform/machine.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A drive C: of its own, empty unless a test puts driver files there.
class GraphTest : public ::testing::Test {
 protected:
  // Runs before each test, so driver files written by one test cannot be found by the next.
  // Machine and PutFile both work on this folder, which the simulated PC sees as drive C:.
  void SetUp() override {
    dir_ = FreshTestFolder("graph_test_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A heap_bytes of 0 means "keep the default heap of MachineConfig", so a machine with no heap
  // cannot be asked for here. Each call builds a separate Pc: a registered driver or a last error
  // does not carry over, but the files in dir_ do.
  std::unique_ptr<Pc> Machine(Adapter a = Adapter::Vga, uint32_t heap_bytes = 0) {
    MachineConfig c;
    c.adapter = a;
    if (heap_bytes != 0) c.heap_bytes = heap_bytes;
    c.drives = {{'C', dir_.string()}};
    return std::make_unique<Pc>(c);
  }
  // Binary mode matters: a text stream may turn a 0x0A byte into two on some hosts and change the
  // length of the image.
  void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  // Builds a driver image that is only a header and filler. The 16 header bytes are the signature,
  // the version, the family, the total size with its low byte first and four zeros; a size of 4000
  // (0x0FA0) is stored as A0 0F. The size counts the header too, so it must be at least 16, or the
  // resize below would cut the header itself.
  static std::vector<uint8_t> DriverFile(uint8_t family, uint8_t version = kGraphDriverVersion, uint16_t size = 40) {
    std::vector<uint8_t> f = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A, version, family,
                              static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0, 0, 0};
    f.resize(size, 0x90);
    return f;
  }
  // Starts the linked driver in the VGA's 640x480 mode.
  static void StartVga(Pc& pc) {
    // Must come before InitGraph. Without a registered image InitGraph looks for PLANAR.GDV on the
    // drive, and in most tests the drive is empty.
    RegisterLinkedDriver(pc, kPlanarDriverImage);
    int16_t driver = kGraphVga, mode = kGraphVgaHi;
    // Paths are passed as a length byte followed by the characters, so this single 0 is an empty
    // path.
    const uint8_t here[1] = {0};
    InitGraph(pc, driver, mode, here);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run and may fail as a consequence.
    ASSERT_EQ(LastGraphError(pc), kGraphOk);
  }

  fs::path dir_;
};

// The library returns the message with its length in out[0] and the characters from out[1] on,
// without relying on a closing zero. A length byte reaches 255 at most, so 256 bytes hold the
// longest message.
std::string Text(Pc& pc, int16_t code) {
  uint8_t out[256];
  GraphErrorText(pc, code, out);
  return std::string(reinterpret_cast<const char*>(out + 1), out[0]);
}

// The screen is kept as one byte per pixel, with kPlanarStride bytes from one row to the next in
// every mode. The result is a reference, so tests also use it to plant pixels behind the library's
// back. Nothing checks the range: x and y must lie on the screen.
uint8_t& At(Pc& pc, int x, int y) { return pc.vga.planar[static_cast<size_t>(y) * kPlanarStride + x]; }

// Scans the whole buffer whatever the size of the current mode, so a stray pixel anywhere in it is
// counted as well.
int CountColour(Pc& pc, uint8_t colour) {
  int n = 0;
  for (uint8_t p : pc.vga.planar) n += p == colour;
  return n;
}

TEST_F(GraphTest, DetectsEveryAdapterWithItsBestMode) {
  struct Case {
    Adapter adapter;
    int16_t driver, mode, result;
  };
  // Each row gives the adapter, then the driver number, the mode and the error code expected. With
  // no adapter, -2 appears twice: once as the driver handed back and once as the last error.
  const Case cases[] = {
      {Adapter::Vga, 9, 2, 0},      {Adapter::Mcga, 2, 5, 0},     {Adapter::Ega, 3, 1, 0},
      {Adapter::Ega64, 4, 1, 0},    {Adapter::EgaMono, 5, 3, 0},  {Adapter::Cga, 1, 4, 0},
      {Adapter::Hercules, 7, 0, 0}, {Adapter::Att400, 8, 5, 0},   {Adapter::Pc3270, 10, 0, 0},
      {Adapter::None, -2, 0, -2},
  };
  for (const Case& c : cases) {
    auto pc = Machine(c.adapter);
    // No row expects 99, so an output that DetectGraphics failed to set would show up.
    int16_t driver = 99, mode = 99;
    DetectGraphics(*pc, driver, mode);
    EXPECT_EQ(driver, c.driver) << static_cast<int>(c.adapter);
    EXPECT_EQ(mode, c.mode) << static_cast<int>(c.adapter);
    EXPECT_EQ(LastGraphError(*pc), c.result) << static_cast<int>(c.adapter);
  }
}

TEST_F(GraphTest, EveryCodeHasItsMessage) {
  auto pc = Machine(Adapter::Cga);
  int16_t driver = kGraphCga, mode = 1;
  const uint8_t here[1] = {0};
  InitGraph(*pc, driver, mode, here);   // looks for CGA.GDV: names it in the messages
  // The font messages have empty brackets because no font has been asked for. Codes without a text
  // of their own, on either side of zero, fall back to "Graphics error" with the number in
  // brackets, while -11 is the same text without a number. The value -32768 is the lowest an
  // int16_t holds and has no positive counterpart, which would catch a conversion that simply
  // negates.
  const std::pair<int16_t, std::string> cases[] = {
      {0, "No error"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found (CGA.GDV)"},
      {-4, "Invalid device driver file (CGA.GDV)"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found ()"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file ()"},
      {-14, "Invalid font number"},
      {-18, "Invalid version"},
      {-15, "Graphics error (-15)"},
      {-16, "Graphics error (-16)"},
      {-17, "Graphics error (-17)"},
      {1, "Graphics error (1)"},
      {-32768, "Graphics error (-32768)"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(Text(*pc, code), text) << code;
}

TEST_F(GraphTest, LinkedDriverStartsEveryPlanarMode) {
  struct Case {
    Adapter adapter;
    int16_t driver, mode;
    uint8_t bios_mode;
  };
  const Case cases[] = {
      {Adapter::Vga, 9, 2, 0x12},   {Adapter::Vga, 9, 1, 0x10}, {Adapter::Vga, 9, 0, 0x0E},
      {Adapter::Ega, 3, 1, 0x10},   {Adapter::Ega, 3, 0, 0x0E}, {Adapter::Ega64, 4, 1, 0x10},
      {Adapter::EgaMono, 5, 3, 0x0F},
  };
  for (const Case& c : cases) {
    auto pc = Machine(c.adapter);
    Pc& m = *pc;
    At(m, 10, 10) = 3;   // whatever the text screen left in the planes
    // Blacking out the colour table first means that the check of entry 63 below can only pass if
    // the start loaded the colours again.
    m.vga.dac.fill(0);
    EXPECT_EQ(RegisterLinkedDriver(m, kPlanarDriverImage), kFamilyPlanar);
    int16_t driver = c.driver, mode = c.mode;
    const uint8_t here[1] = {0};
    InitGraph(m, driver, mode, here);
    EXPECT_EQ(LastGraphError(m), 0) << c.driver << "/" << c.mode;
    EXPECT_EQ(m.VideoMode(), c.bios_mode);
    // Every byte has to be 0, so the pixel of colour 3 planted at (10, 10) must be gone too.
    EXPECT_EQ(CountColour(m, 0), static_cast<int>(m.vga.planar.size())) << "cleared to colour 0";
    // Each entry takes three bytes, so 63 * 3 is the first component of entry 63, and 63 is the
    // brightest value of a six-bit component.
    EXPECT_EQ(m.vga.dac[63 * 3], 63) << "default colours loaded";
    CloseGraphics(m);
    EXPECT_EQ(m.VideoMode(), 3);
  }
}

TEST_F(GraphTest, CloseGraphicsGoesBackToTheTextModeBefore) {
  auto pc = Machine();
  Regs r;
  // Sets text mode 2 through the BIOS. It differs from mode 3, in which the other tests find the
  // machine, so a CloseGraphics that simply went to mode 3 would fail here.
  r.ax = 0x0002;
  Intr(*pc, 0x10, r);
  StartVga(*pc);
  // If the second start saved the current mode again, it would save 0x12, and CloseGraphics would
  // end in graphics instead of text.
  StartVga(*pc);   // a second start keeps the mode to go back to
  CloseGraphics(*pc);
  EXPECT_EQ(pc->VideoMode(), 2);
  EXPECT_EQ(LastGraphError(*pc), 0);
  CloseGraphics(*pc);   // not started any more
  EXPECT_EQ(LastGraphError(*pc), kGraphNoInit);
  EXPECT_EQ(pc->VideoMode(), 2);
}

TEST_F(GraphTest, DriverFilesAreLookedForAndChecked) {
  struct Case {
    const char* what;
    Adapter adapter;
    int16_t driver, mode;
    bool linked;
    std::string file;
    std::vector<uint8_t> content;
    int16_t result;
    std::string text;
    uint32_t heap = 0;
  };
  const std::vector<uint8_t> planar = DriverFile(kFamilyPlanar);
  std::vector<uint8_t> broken = planar;
  // Turns the G of the signature into an X. Version, family and size stay right, so the signature
  // alone must cause the refusal.
  broken[3] = 'X';
  // A row may end early: the heap then stays 0, which Machine takes as its default size. The
  // lower-case "cga.gdv" gives -4 and not -3, so the file was found although the library asks for
  // CGA.GDV. In the heap row, a driver of 4000 bytes has to fail in a heap of 2000.
  const Case cases[] = {
      {"CGA without a file", Adapter::Cga, 1, 1, true, "", {}, -3, "Device driver file not found (CGA.GDV)"},
      {"MCGA uses the CGA file", Adapter::Mcga, 2, 1, true, "", {}, -3, "Device driver file not found (CGA.GDV)"},
      {"Hercules", Adapter::Hercules, 7, 0, true, "", {}, -3, "Device driver file not found (HERC.GDV)"},
      {"AT&T", Adapter::Att400, 8, 1, true, "", {}, -3, "Device driver file not found (ATT.GDV)"},
      {"PC3270", Adapter::Pc3270, 10, 0, true, "", {}, -3, "Device driver file not found (IBM3270.GDV)"},
      {"a CGA file: no CGA drawing code here", Adapter::Cga, 1, 1, true, "CGA.GDV", DriverFile(kFamilyCga), -4,
       "Invalid device driver file (CGA.GDV)"},
      {"a file of another family", Adapter::Cga, 1, 1, true, "cga.gdv", planar, -4,
       "Invalid device driver file (CGA.GDV)"},
      {"VGA without the linked driver", Adapter::Vga, 9, 2, false, "", {}, -3,
       "Device driver file not found (PLANAR.GDV)"},
      {"VGA from the file", Adapter::Vga, 9, 2, false, "PLANAR.GDV", planar, 0, "No error"},
      {"not a driver", Adapter::Vga, 9, 2, false, "PLANAR.GDV", broken, -4, "Invalid device driver file (PLANAR.GDV)"},
      {"a short file", Adapter::Vga, 9, 2, false, "PLANAR.GDV", {'M', 'V'}, -4,
       "Invalid device driver file (PLANAR.GDV)"},
      {"another version", Adapter::Vga, 9, 2, false, "PLANAR.GDV", DriverFile(kFamilyPlanar, 2), -18,
       "Invalid version"},
      {"too little heap", Adapter::Vga, 9, 2, false, "PLANAR.GDV", DriverFile(kFamilyPlanar, 1, 4000), -5,
       "Not enough memory to load driver", 2000},
      {"no such mode", Adapter::Vga, 9, 3, true, "", {}, -10, "Invalid graphics mode for selected driver"},
      {"no such driver", Adapter::Vga, 6, 0, true, "", {}, -2, "Graphics hardware not detected"},
      {"a VGA driver on an EGA", Adapter::Ega, 9, 2, true, "", {}, -2, "Graphics hardware not detected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder between rows, or a driver file left by an earlier row would turn an
    // expected -3 into another result.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!c.file.empty()) PutFile(c.file, c.content);
    auto pc = Machine(c.adapter, c.heap);
    Pc& m = *pc;
    if (c.linked) RegisterLinkedDriver(m, kPlanarDriverImage);
    // Taken after the registration and just before the start, so the comparisons below measure
    // only what InitGraph itself takes and gives back.
    const uint32_t free_before = MaxAvail(m);
    int16_t driver = c.driver, mode = c.mode;
    const uint8_t here[1] = {0};
    InitGraph(m, driver, mode, here);
    EXPECT_EQ(LastGraphError(m), c.result);
    // Reads the error a second time, so this check also depends on LastGraphError not clearing the
    // code when it is read.
    EXPECT_EQ(Text(m, LastGraphError(m)), c.text);
    if (c.result != 0) {
      EXPECT_EQ(m.VideoMode(), 3) << "a failed start leaves the display alone";
      EXPECT_EQ(MaxAvail(m), free_before) << "nothing kept on the heap";
    } else {
      // Fixed at 0x12 because the one row that succeeds starts the VGA in mode 2. A new successful
      // row with another mode would need its BIOS mode in the table.
      EXPECT_EQ(m.VideoMode(), 0x12);
      CloseGraphics(m);
      EXPECT_EQ(MaxAvail(m), free_before) << "the loaded driver is given back";
    }
  }
}

TEST_F(GraphTest, DriverPathIsUsed) {
  // The driver goes into the subfolder only and no image is registered, so a start can succeed
  // only by following the path.
  fs::create_directories(dir_ / "DRIVERS");
  std::vector<uint8_t> planar = DriverFile(kFamilyPlanar);
  std::ofstream(dir_ / "DRIVERS" / "PLANAR.GDV", std::ios::binary)
      .write(reinterpret_cast<const char*>(planar.data()), static_cast<std::streamsize>(planar.size()));
  auto pc = Machine();
  int16_t driver = kGraphVga, mode = kGraphVgaHi;
  // The leading 10 is the length of C:\DRIVERS: two characters for the drive, one backslash and
  // seven letters.
  const uint8_t path[] = {10, 'C', ':', '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S'};
  InitGraph(*pc, driver, mode, path);
  EXPECT_EQ(LastGraphError(*pc), 0);
  // With kGraphDetect, InitGraph picks the driver itself and writes its choice back into the
  // variable, which is why driver is checked again below.
  driver = kGraphDetect;
  InitGraph(*pc, driver, mode, path);
  EXPECT_EQ(LastGraphError(*pc), 0);
  EXPECT_EQ(driver, kGraphVga);
  EXPECT_EQ(mode, kGraphVgaHi);
}

TEST_F(GraphTest, ARegisteredImageMustBeAPlanarDriver) {
  auto pc = Machine();
  const std::vector<uint8_t> cga = DriverFile(kFamilyCga);
  // The same call returns the family of the image when it accepts one, and an error code when it
  // refuses.
  EXPECT_EQ(RegisterLinkedDriver(*pc, cga.data()), kGraphInvalidDriver);
  int16_t driver = kGraphVga, mode = kGraphVgaHi;
  const uint8_t here[1] = {0};
  InitGraph(*pc, driver, mode, here);
  // With no usable image the start falls back to the file search, and drive C: is empty, so the
  // error is "not found" rather than "invalid".
  EXPECT_EQ(LastGraphError(*pc), kGraphFileNotFound) << "the refused image is not used";
}

TEST_F(GraphTest, OnlyTheLowBitsOfAColourCount) {
  auto pc = Machine();
  StartVga(*pc);
  // Only the value modulo 16 is drawn: 17 is 16 + 1 and gives 1, 240 is 15 * 16 and gives 0, and
  // 0x1FC is 508 = 31 * 16 + 12 and gives 12.
  const std::pair<uint16_t, uint8_t> cases[] = {{1, 1}, {15, 15}, {17, 1}, {16, 0}, {32, 0}, {240, 0}, {255, 15},
                                                {0x1FC, 12}};
  for (const auto& [colour, drawn] : cases) {
    // Fills the row with 7, which no case expects, so that drawing in colour 0 can be told from
    // not drawing at all.
    for (int x = 0; x < 20; ++x) At(*pc, x, 7) = 7;
    SetDrawColor(*pc, colour);
    DrawLine(*pc, 0, 7, 19, 7);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(At(*pc, x, 7), drawn) << colour << " at " << x;
  }
}

// The pixels a line touches, drawn without clipping on a cleared screen.
std::vector<std::pair<int, int>> LinePixels(Pc& pc, int x1, int y1, int x2, int y2) {
  // Clears the screen first, so that the bytes found below belong to this line alone. The clip
  // window and the colour stay changed for the caller afterwards.
  pc.vga.planar.fill(0);
  SetClipWindow(pc, 0, 0, 639, 479, false);
  SetDrawColor(pc, 15);
  DrawLine(pc, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2));
  std::vector<std::pair<int, int>> out;
  // Collects row by row, so the result is sorted by y and then x, not in the order of drawing.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (At(pc, x, y) == 15) out.emplace_back(x, y);
  return out;
}

TEST_F(GraphTest, LinesAreOnePixelWideWithBothEnds) {
  auto pc = Machine();
  StartVga(*pc);
  // Covers a single point, both directions of the same line, flat, steep and exactly diagonal
  // lines, and the two diagonals of the whole screen.
  const int lines[][4] = {{10, 10, 10, 10},   {10, 10, 30, 10},  {30, 10, 10, 10}, {5, 5, 5, 40},
                          {100, 100, 130, 112}, {130, 112, 100, 100}, {50, 60, 40, 100}, {0, 0, 639, 479},
                          {639, 0, 0, 479},   {200, 200, 210, 205}, {20, 20, 27, 27}};
  for (const auto& l : lines) {
    SCOPED_TRACE(::testing::Message() << l[0] << "," << l[1] << " to " << l[2] << "," << l[3]);
    const auto pixels = LinePixels(*pc, l[0], l[1], l[2], l[3]);
    const int dx = std::abs(l[2] - l[0]), dy = std::abs(l[3] - l[1]);
    const int major = std::max(dx, dy);
    // From (100, 100) to (130, 112) the distances are 30 and 12, so 31 pixels are expected. More
    // would mean a line thicker than one pixel in places, fewer a gap.
    ASSERT_EQ(static_cast<int>(pixels.size()), major + 1) << "one pixel per step of the longer axis";
    auto has = [&](int x, int y) {
      return std::find(pixels.begin(), pixels.end(), std::make_pair(x, y)) != pixels.end();
    };
    EXPECT_TRUE(has(l[0], l[1]));
    EXPECT_TRUE(has(l[2], l[3]));
    for (const auto& [x, y] : pixels) {
      // Within half a pixel of the ideal line, measured across the longer axis.
      if (major == 0) continue;
      // The longer axis is the divisor. A single point was skipped above, so that distance cannot
      // be 0 in either branch.
      if (dx >= dy) {
        const double t = static_cast<double>(x - l[0]) / (l[2] - l[0]);
        // On the line from (200, 200) to (210, 205), x = 203 gives t = 0.3 and an ideal y of
        // 201.5, so 201 and 202 are both allowed. The 1e-9 keeps floating-point rounding from
        // failing such an exact half.
        EXPECT_LE(std::abs(l[1] + t * (l[3] - l[1]) - y), 0.5 + 1e-9) << x << "," << y;
      } else {
        const double t = static_cast<double>(y - l[1]) / (l[3] - l[1]);
        EXPECT_LE(std::abs(l[0] + t * (l[2] - l[0]) - x), 0.5 + 1e-9) << x << "," << y;
      }
    }
  }
}

TEST_F(GraphTest, ClippingKeepsExactlyThePixelsInsideTheWindow) {
  auto pc = Machine();
  StartVga(*pc);
  // Two of the lines span 60000 columns or 65535 rows, more than an int16_t holds, so the
  // differences of the ends need wider arithmetic. The lines at y 198 and x 317 fall wholly
  // outside the window, and the one from (316, 5) keeps a single pixel.
  const int lines[][4] = {{-40, -20, 400, 260}, {316, 5, 330, 5},  {0, 198, 319, 198}, {317, 0, 317, 300},
                          {-30000, 100, 30000, 101}, {150, -32768, 151, 32767}, {10, 10, 20, 20}};
  for (const auto& l : lines) {
    SCOPED_TRACE(::testing::Message() << l[0] << "," << l[1] << " to " << l[2] << "," << l[3]);
    // Unclipped, in screen coordinates shifted by the window's origin (1, 1).
    std::vector<std::pair<int, int>> expected;
    {
      pc->vga.planar.fill(0);
      // The origin moves to (1, 1) even with clipping off, so both passes draw at the same place.
      // The loops below then do the clipping by picking out columns 1 to 317 and rows 1 to 197.
      SetClipWindow(*pc, 1, 1, 317, 197, false);
      SetDrawColor(*pc, 9);
      DrawLine(*pc, static_cast<int16_t>(l[0]), static_cast<int16_t>(l[1]), static_cast<int16_t>(l[2]),
               static_cast<int16_t>(l[3]));
      for (int y = 1; y <= 197; ++y)
        for (int x = 1; x <= 317; ++x)
          if (At(*pc, x, y) == 9) expected.emplace_back(x, y);
    }
    pc->vga.planar.fill(0);
    SetClipWindow(*pc, 1, 1, 317, 197, true);
    DrawLine(*pc, static_cast<int16_t>(l[0]), static_cast<int16_t>(l[1]), static_cast<int16_t>(l[2]),
             static_cast<int16_t>(l[3]));
    std::vector<std::pair<int, int>> got;
    // Searches the whole screen, not only the window, so a pixel that escaped the clipping makes
    // the lists differ. Both lists are built row by row and can be compared directly.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (At(*pc, x, y) != 0) got.emplace_back(x, y);
    EXPECT_EQ(got, expected);
  }
  // The window's own edges: window x 316 is screen column 317, x 317 is 318.
  pc->vga.planar.fill(0);
  DrawLine(*pc, 317, 10, 317, 20);
  DrawLine(*pc, 10, 197, 20, 197);
  DrawLine(*pc, 316, 30, 316, 40);
  DrawLine(*pc, 0, 30, 0, 40);
  EXPECT_EQ(At(*pc, 318, 15), 0);
  EXPECT_EQ(At(*pc, 15, 198), 0);
  EXPECT_EQ(At(*pc, 317, 35), 9);
  EXPECT_EQ(At(*pc, 1, 35), 9);
  // Two of the four lines are inside, each 11 pixels long from y 30 to 40. The other two lie one
  // column or one row past the edge and add nothing.
  EXPECT_EQ(CountColour(*pc, 9), 22);
}

TEST_F(GraphTest, AWindowOffTheScreenIsRefused) {
  auto pc = Machine();
  StartVga(*pc);
  SetClipWindow(*pc, 10, 10, 20, 20, true);
  // In turn: left of the screen, one column too far right, one row too low, then left and right
  // swapped, and top and bottom swapped.
  const int16_t bad[][4] = {{-1, 0, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 480}, {20, 0, 10, 10}, {0, 20, 10, 10}};
  for (const auto& w : bad) {
    SetClipWindow(*pc, w[0], w[1], w[2], w[3], true);
    EXPECT_EQ(LastGraphError(*pc), kGraphError);
  }
  pc->vga.planar.fill(0);
  SetDrawColor(*pc, 4);
  DrawLine(*pc, 0, 0, 100, 0);   // still the window (10, 10)..(20, 20)
  // The line starts at screen column 10 and would run to 110, but the window ends at 20: columns
  // 10 to 20 make 11 pixels.
  EXPECT_EQ(CountColour(*pc, 4), 11);
  EXPECT_EQ(At(*pc, 10, 10), 4);
  EXPECT_EQ(At(*pc, 20, 10), 4);
}

TEST_F(GraphTest, NothingIsDrawnBeforeTheStart) {
  auto pc = Machine();
  Regs r;
  // Switches to 640x480 through the BIOS alone. The display could show a line, but the library has
  // not been started and must ignore the calls.
  r.ax = 0x0012;
  Intr(*pc, 0x10, r);
  SetDrawColor(*pc, 15);
  DrawLine(*pc, 0, 0, 100, 100);
  EXPECT_EQ(CountColour(*pc, 0), static_cast<int>(pc->vga.planar.size()));
}

TEST_F(GraphTest, LinesCostTimeByTheirPixels) {
  auto pc = Machine();
  StartVga(*pc);
  SetDrawColor(*pc, 15);
  const uint64_t t0 = pc->now;
  // A line of one pixel measures the fixed cost of a call. The second line has 601 pixels, so
  // subtracting the first leaves the cost of exactly 600.
  DrawLine(*pc, 0, 0, 0, 0);
  const uint64_t t1 = pc->now;
  DrawLine(*pc, 0, 0, 600, 0);
  const uint64_t t2 = pc->now;
  // The profile keeps the cost in 1/256 of a clock tick, hence the division.
  const double pixel = static_cast<double>(pc->profile.graph_pixel) / 256;
  EXPECT_NEAR(static_cast<double>((t2 - t1) - (t1 - t0)), 600 * pixel, 600 * pixel * 0.05);
}

}  // namespace
