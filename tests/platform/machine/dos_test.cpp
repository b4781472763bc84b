// DOS on host folders: names without regard to case, 8.3 only, no way above a drive's root.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "support/rig.h"

namespace fs = std::filesystem;

namespace {

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("mvx_dos_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "Savers" / "sub");
    fs::create_directories(root / "outside");
    std::ofstream(root / "Savers" / "MvxLogo.fli") << "0123456789";
    std::ofstream(root / "Savers" / "a long name.txt") << "x";
    std::ofstream(root / "outside" / "SECRET.TXT") << "s";
    MachineConfig config = Rig::Default();
    config.drives = {{'C', (root / "Savers").string()}};
    config.cwd = "C:\\SUB";
    config.env = {{"PATH", "C:\\;D:\\BIN"}, {"mvx", "1"}};
    rig = std::make_unique<Rig>(config);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  std::unique_ptr<Rig> rig;
};

TEST_F(DosFiles, OpenReadSeekCloseWithAnyCase) {
  Pc& pc = *rig->pc;
  uint16_t h = 0;
  ASSERT_EQ(DosOpen(pc, "..\\mvxlogo.FLI", 0, &h), 0);
  char buf[8] = {};
  uint16_t got = 0;
  EXPECT_EQ(DosRead(pc, h, buf, 4, &got), 0);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  uint32_t pos = 0;
  EXPECT_EQ(DosSeek(pc, h, 2, 0, &pos), 0);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(DosSeek(pc, h, 0, 8, &pos), 0);
  EXPECT_EQ(DosRead(pc, h, buf, 8, &got), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(DosClose(pc, h), 0);
  EXPECT_EQ(DosClose(pc, h), 6);   // invalid handle
  EXPECT_EQ(DosRead(pc, 99, buf, 1, &got), 6);
}

struct PathCase {
  const char* path;
  uint16_t error;
};

class DosPaths : public DosFiles, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DosPaths, ResolveOrFailWithTheDosCode) {
  uint16_t h = 0;
  EXPECT_EQ(DosOpen(*rig->pc, GetParam().path, 0, &h), GetParam().error) << GetParam().path;
  if (GetParam().error == 0) DosClose(*rig->pc, h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosPaths,
    ::testing::Values(PathCase{"C:\\MVXLOGO.FLI", 0}, PathCase{"\\mvxlogo.fli", 0}, PathCase{"c:..\\MvXlOgO.fLi", 0},
                      PathCase{"C:\\..\\..\\MVXLOGO.FLI", 0},        // never above the root
                      PathCase{"C:\\..\\OUTSIDE\\SECRET.TXT", 3},    // so the host's neighbour is unreachable
                      PathCase{"MISSING.FLI", 2}, PathCase{"NOPE\\MVXLOGO.FLI", 3},
                      PathCase{"A LONG NAME.TXT", 2},                // not an 8.3 name: invisible
                      PathCase{"D:\\MVXLOGO.FLI", 15}, PathCase{"C:\\SUB", 5}));

TEST_F(DosFiles, AttributesCurrentDirectoryAndEnvironment) {
  Pc& pc = *rig->pc;
  uint16_t a = 0;
  EXPECT_EQ(DosGetAttributes(pc, "C:\\SUB", &a), 0);
  EXPECT_TRUE(a & kAttrDirectory);
  EXPECT_EQ(DosGetAttributes(pc, "C:\\MVXLOGO.FLI", &a), 0);
  EXPECT_FALSE(a & kAttrDirectory);
  EXPECT_EQ(DosGetAttributes(pc, "C:\\NONE", &a), 2);
  EXPECT_EQ(DosCurrentDrive(pc), 2);
  char dir[64];
  EXPECT_EQ(DosCurrentDirectory(pc, 0, dir), 0);
  EXPECT_STREQ(dir, "SUB");
  EXPECT_EQ(DosCurrentDirectory(pc, 4, dir), 15);
  const char* env = DosEnvironment(pc);
  EXPECT_STREQ(env, "PATH=C:\\;D:\\BIN");
  EXPECT_STREQ(env + std::strlen(env) + 1, "MVX=1");
}

TEST_F(DosFiles, WritingIsRefusedAndHandlesRunOut) {
  Pc& pc = *rig->pc;
  uint16_t h;
  EXPECT_EQ(DosOpen(pc, "C:\\MVXLOGO.FLI", 2, &h), 5);
  int opened = 0;
  while (DosOpen(pc, "C:\\MVXLOGO.FLI", 0, &h) == 0) ++opened;
  EXPECT_EQ(opened, 15);
  EXPECT_EQ(DosOpen(pc, "C:\\MVXLOGO.FLI", 0, &h), 4);
}

}  // namespace
