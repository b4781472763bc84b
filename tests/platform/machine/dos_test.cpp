// DOS on host folders: names without regard to case, 8.3 only, no way above a drive's root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "support/rig.h"
#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the DOS file calls against a folder that the fixture builds afresh, in which drive C stands
// for a subfolder and has files beside it that must stay out of reach. The calls return DOS error
// codes, 0 for success, and pass results back through pointers. A handle carries its read position
// from call to call, so the order of steps in a test matters. Files given as bytes in memory go
// through the same calls, and one script is run on both kinds to compare the answers.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FreshTestFolder("mvx_dos_");
    fs::create_directories(root / "Savers" / "sub");
    fs::create_directories(root / "outside");
    std::ofstream(root / "Savers" / "MvxLogo.fli") << "0123456789";
    std::ofstream(root / "Savers" / "a long name.txt") << "x";
    std::ofstream(root / "outside" / "SECRET.TXT") << "s";
    MachineConfig config = Rig::Default();
    // The drive's root is Savers, not the folder that holds it, so "outside" is a neighbour on the
    // host with no DOS path to it.
    config.drives = {{'C', (root / "Savers").string()}};
    // The current folder is one level down, so a bare name is looked for in SUB and the tests
    // reach the logo through "..".
    config.cwd = "C:\\SUB";
    config.env = {{"PATH", "C:\\;D:\\BIN"}, {"mvx", "1"}};
    rig = std::make_unique<Rig>(config);
  }
  // Links are removed as links and not followed, so the tests may put links in the folder that
  // point out of it.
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
  // From the start to offset 8 of a ten-byte file: the read of 8 below gets the last 2 bytes and
  // still returns 0, as a short read is no error.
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

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in Test a second time.
class DosPaths : public DosFiles, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DosPaths, ResolveOrFailWithTheDosCode) {
  uint16_t h = 0;
  EXPECT_EQ(DosOpen(*rig->pc, GetParam().path, 0, &h), GetParam().error) << GetParam().path;
  if (GetParam().error == 0) DosClose(*rig->pc, h);
}

// A missing last name gives 2, a missing folder on the way 3, a drive that is not set up 15, and a
// folder opened as a file 5. In "C:\\..\\OUTSIDE\\SECRET.TXT" the ".." stays at the root, so
// OUTSIDE is looked for inside the drive and the answer is 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosPaths,
    ::testing::Values(PathCase{"C:\\MVXLOGO.FLI", 0}, PathCase{"\\mvxlogo.fli", 0}, PathCase{"c:..\\MvXlOgO.fLi", 0},
                      PathCase{"C:\\..\\..\\MVXLOGO.FLI", 0},        // never above the root
                      PathCase{"C:\\..\\OUTSIDE\\SECRET.TXT", 3},    // so the host's neighbour is unreachable
                      PathCase{"MISSING.FLI", 2}, PathCase{"NOPE\\MVXLOGO.FLI", 3},
                      PathCase{"A LONG NAME.TXT", 2},                // not an 8.3 name: invisible
                      PathCase{"D:\\MVXLOGO.FLI", 15}, PathCase{"C:\\SUB", 5}),
    // The path with its letters and digits kept and the rest spelt out.
    [](const ::testing::TestParamInfo<PathCase>& i) {
      std::string name;
      for (const char* p = i.param.path; *p; ++p) {
        const char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
        else if (c == '\\') name += "_";
        else if (c == '.') name += "Dot";
        else if (c == ':') name += "Drive";
        else name += "X";
      }
      // The index keeps names apart that the spelling might make equal, since gtest needs them
      // unique. "C:\\SUB" becomes CDrive_SUB_9.
      return name + "_" + std::to_string(i.index);
    });

TEST_F(DosFiles, AttributesCurrentDirectoryAndEnvironment) {
  Pc& pc = *rig->pc;
  uint16_t a = 0;
  EXPECT_EQ(DosGetAttributes(pc, "C:\\SUB", &a), 0);
  EXPECT_TRUE(a & kAttrDirectory);
  EXPECT_EQ(DosGetAttributes(pc, "C:\\MVXLOGO.FLI", &a), 0);
  EXPECT_FALSE(a & kAttrDirectory);
  EXPECT_EQ(DosGetAttributes(pc, "C:\\NONE", &a), 2);
  // This call counts drives from 0 for A, so C is 2. The current-directory call below counts from
  // 1 and takes 0 as the current drive, which makes its 4 drive D.
  EXPECT_EQ(DosCurrentDrive(pc), 2);
  char dir[64];
  EXPECT_EQ(DosCurrentDirectory(pc, 0, dir), 0);
  EXPECT_STREQ(dir, "SUB");
  EXPECT_EQ(DosCurrentDirectory(pc, 4, dir), 15);
  const char* env = DosEnvironment(pc);
  EXPECT_STREQ(env, "PATH=C:\\;D:\\BIN");
  // The strings lie one after another, each with its own zero, so the next starts one past the end
  // of the first. The name was given as "mvx" and comes out in capitals.
  EXPECT_STREQ(env + std::strlen(env) + 1, "MVX=1");
}

TEST_F(DosFiles, WritingIsRefusedAndHandlesRunOut) {
  Pc& pc = *rig->pc;
  uint16_t h;
  // Mode 2 asks for reading and writing; the file exists, so the refusal is 5 and not "not found".
  EXPECT_EQ(DosOpen(pc, "C:\\MVXLOGO.FLI", 2, &h), 5);
  int opened = 0;
  while (DosOpen(pc, "C:\\MVXLOGO.FLI", 0, &h) == 0) ++opened;
  EXPECT_EQ(opened, 15);
  EXPECT_EQ(DosOpen(pc, "C:\\MVXLOGO.FLI", 0, &h), 4);
}

// Anything but a regular file is refused at once: a FIFO would block open()
// for ever, a device read without end.
TEST_F(DosFiles, OnlyRegularFilesOpenAndNothingBlocks) {
  const fs::path dir = root / "Savers";
  ASSERT_EQ(::mkfifo((dir / "FIFO.PCX").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "SOCKET.FLI").string();
  // The length must be strictly less, because the copy below also writes the closing zero into the
  // fixed array.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Making a device node needs rights that an ordinary user lacks, so its case is added further
  // down only if this worked.
  const bool device = ::mknod((dir / "ZERO.INI").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  struct Case {
    const char* path;
    uint16_t error;
  };
  std::vector<Case> cases = {{"C:\\FIFO.PCX", 5}, {"C:\\SOCKET.FLI", 5}, {"C:\\SUB", 5}, {"C:\\MVXLOGO.FLI", 0}};
  if (device) cases.push_back({"C:\\ZERO.INI", 5});
  for (const Case& c : cases) {
    // On its own thread, so that an open that hangs can be timed out. The async policy is needed:
    // a deferred call would not start before get() and would never be ready in the wait.
    auto opened = std::async(std::launch::async, [&] {
      uint16_t h = 0;
      const uint16_t e = DosOpen(*rig->pc, c.path, 0, &h);
      if (e == 0) DosClose(*rig->pc, h);
      return e;
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << " blocks in open";
      // A reader blocked on a FIFO goes on once a writer opens it. Without this the wait below, or
      // the future's destructor, would hang the whole test run.
      const int w = ::open((dir / "FIFO.PCX").c_str(), O_WRONLY);   // lets a blocked open go on
      opened.wait();
      ::close(w);
      continue;
    }
    EXPECT_EQ(opened.get(), c.error) << c.path;
  }
  ::close(sock);
}

// The drive's folder is all the module sees: links that lead out of it are
// no entries, links that stay inside work.
TEST_F(DosFiles, LinksOutOfTheDriveFolderAreNotFollowed) {
  const fs::path dir = root / "Savers";
  // The text begins with "se", which is what the check on the bytes read looks for. The inside
  // files begin with "01" and "in", so they cannot be mistaken for it.
  std::ofstream(root / "SECRET.PCX") << "secret";
  fs::create_directory_symlink("..", dir / "OUT");
  fs::create_symlink("/etc/passwd", dir / "PASSWD");
  fs::create_symlink("../SECRET.PCX", dir / "SECRET.PCX");
  fs::create_symlink("sub/../MvxLogo.fli", dir / "INNER.FLI");
  fs::create_directory_symlink("sub", dir / "SUB2");
  std::ofstream(dir / "sub" / "IN.TXT") << "in";
  fs::create_symlink("NOWHERE", dir / "DANGLING.TXT");
  fs::create_symlink(root, dir / "ABS");   // an absolute link to the folder above
  struct Case {
    const char* path;
    uint16_t error;
  };
  // A link that leads out counts as missing: error 3 where it is a folder on the way, 2 where it
  // is the last name. The link through "sub/.." ends inside the drive and opens.
  const Case cases[] = {
      {"C:\\OUT\\SECRET.PCX", 3}, {"C:\\OUT\\SAVERS\\MVXLOGO.FLI", 3}, {"C:\\PASSWD", 2}, {"C:\\SECRET.PCX", 2},
      {"C:\\ABS\\SECRET.PCX", 3}, {"C:\\DANGLING.TXT", 2},               {"C:\\INNER.FLI", 0},
      {"C:\\SUB2\\IN.TXT", 0},
  };
  Pc& pc = *rig->pc;
  for (const Case& c : cases) {
    uint16_t h = 0;
    const uint16_t e = DosOpen(pc, c.path, 0, &h);
    EXPECT_EQ(e, c.error) << c.path;
    if (e == 0) {
      char buf[4] = {};
      uint16_t got = 0;
      DosRead(pc, h, buf, 2, &got);
      EXPECT_NE(std::string(buf, got), "se") << c.path;
      DosClose(pc, h);
    }
  }
  uint16_t a = 0;
  // The link itself is hidden as well, not just what lies behind it.
  EXPECT_EQ(DosGetAttributes(pc, "C:\\OUT", &a), 2);
  EXPECT_EQ(DosGetAttributes(pc, "C:\\SUB2", &a), 0);
  EXPECT_TRUE(a & kAttrDirectory);
}

}  // namespace

// A memory file answers every call as the same bytes on the drive do, at the
// same virtual cost, and shadows a file of its name on the drive.
struct FileStep {
  const char* what;
  enum { Open, Read, Seek, Close, Attributes } call;
  const char* path;   // Open, Attributes
  uint16_t count;     // Read
  uint8_t whence;     // Seek
  int32_t offset;     // Seek
};

TEST_F(DosFiles, AMemoryFileAnswersAsTheSameFileOnTheDrive) {
  static const uint8_t kBytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};   // as MvxLogo.fli
  // Steps build on one another through the handle's position: 4 after the first read, 10 at the
  // end, 7 after seeking back three, which leaves 3 bytes for the read of 8. The second and the
  // last step are also checked by place at the end of the test, so keep them there.
  const FileStep steps[] = {
      {"open from the current folder", FileStep::Open, "..\\mvxlogo.FLI", 0, 0, 0},
      {"read a part", FileStep::Read, nullptr, 4, 0, 0},
      {"seek to the end", FileStep::Seek, nullptr, 0, 2, 0},
      {"read at the end", FileStep::Read, nullptr, 4, 0, 0},
      {"seek back from the end", FileStep::Seek, nullptr, 0, 2, -3},
      {"read past the end", FileStep::Read, nullptr, 8, 0, 0},
      {"seek past the end", FileStep::Seek, nullptr, 0, 0, 25},
      {"read there", FileStep::Read, nullptr, 8, 0, 0},
      {"seek on from there", FileStep::Seek, nullptr, 0, 1, -20},
      {"read nothing", FileStep::Read, nullptr, 0, 0, 0},
      {"read from there", FileStep::Read, nullptr, 10, 0, 0},
      {"seek before the start", FileStep::Seek, nullptr, 0, 1, -100},
      {"seek with no such origin", FileStep::Seek, nullptr, 0, 3, 0},
      {"close", FileStep::Close, nullptr, 0, 0, 0},
      {"close again", FileStep::Close, nullptr, 0, 0, 0},
      {"read a closed handle", FileStep::Read, nullptr, 4, 0, 0},
      {"attributes", FileStep::Attributes, "C:\\MVXLOGO.FLI", 0, 0, 0},
      {"open by the full name", FileStep::Open, "c:\\.\\SUB\\..\\MvxLogo.Fli", 0, 0, 0},
      {"open for writing", FileStep::Open, "C:\\MVXLOGO.FLI", 0, 1, 0},   // whence holds the mode here
      {"open another name", FileStep::Open, "C:\\MVXLOGO.FL", 0, 0, 0},
      {"read all", FileStep::Read, nullptr, 100, 0, 0},
  };
  struct Answer {
    uint16_t error, handle, done;
    uint32_t position, attributes;
    std::string bytes;
    uint64_t now;
  };
  auto run = [&](Pc& pc) {
    std::vector<Answer> answers;
    // Times are taken from here, so what the machine spent before the script does not count.
    const uint64_t start = pc.now;
    uint16_t handle = 0;
    for (const FileStep& s : steps) {
      Answer a{};
      switch (s.call) {
        case FileStep::Open: {
          uint16_t h = 0;
          a.error = DosOpen(pc, s.path, s.whence, &h);
          // A failed open leaves the handle alone. "read all" therefore still reads through "open
          // by the full name", although two opens fail in between.
          if (a.error == 0) handle = h;
          a.handle = h;
          break;
        }
        case FileStep::Read: {
          char buffer[128];
          // If a read claims more bytes than it stored, the surplus shows up as question marks in
          // the answer.
          std::memset(buffer, '?', sizeof buffer);
          a.error = DosRead(pc, handle, buffer, s.count, &a.done);
          a.bytes.assign(buffer, a.done);
          break;
        }
        case FileStep::Seek: a.error = DosSeek(pc, handle, s.whence, s.offset, &a.position); break;
        case FileStep::Close: a.error = DosClose(pc, handle); break;
        case FileStep::Attributes: {
          uint16_t attributes = 0;
          a.error = DosGetAttributes(pc, s.path, &attributes);
          a.attributes = attributes;
          break;
        }
      }
      a.now = pc.now - start;
      answers.push_back(a);
    }
    return answers;
  };
  // This run must come before the drive's file is overwritten below.
  const std::vector<Answer> disk = run(*rig->pc);

  // The same drive and folder, the file on it changed: the memory file must win.
  std::ofstream(root / "Savers" / "MvxLogo.fli") << "other bytes on the drive";
  MachineConfig config = Rig::Default();
  config.drives = {{'C', (root / "Savers").string()}};
  config.cwd = "C:\\SUB";
  Rig memory(config);
  memory.pc->dos.memory_files.push_back({"C:\\MVXLOGO.FLI", kBytes, sizeof kBytes});
  const std::vector<Answer> in_memory = run(*memory.pc);

  ASSERT_EQ(disk.size(), in_memory.size());
  for (size_t i = 0; i < disk.size(); ++i) {
    const Answer &d = disk[i], &m = in_memory[i];
    EXPECT_EQ(m.error, d.error) << steps[i].what;
    EXPECT_EQ(m.handle, d.handle) << steps[i].what;
    EXPECT_EQ(m.done, d.done) << steps[i].what;
    EXPECT_EQ(m.position, d.position) << steps[i].what;
    // Read-only is the one attribute in which the two kinds of file may differ.
    EXPECT_EQ(m.attributes & ~kAttrReadOnly, d.attributes & ~kAttrReadOnly) << steps[i].what;
    EXPECT_EQ(m.bytes, d.bytes) << steps[i].what;
    EXPECT_EQ(m.now, d.now) << steps[i].what << ": the virtual clock differs";
  }
  // Two runs that failed alike would also compare equal, so these two checks pin real contents.
  EXPECT_EQ(disk[1].bytes, "0123") << "the script reads the drive's file";
  EXPECT_EQ(in_memory.back().bytes, "0123456789") << "the memory file, not the drive's";
}

// Memory files need no folder behind their drive, count against the handles
// like any file, and their handles close with the machine's.
TEST(DosMemoryFiles, NeedNoFolderAndShareTheHandles) {
  static const uint8_t kText[] = "KEY=VALUE\r\n";
  MachineConfig config = Rig::Default();
  config.drives = {{'C', "/nonexistent/mvx-no-such-folder"}};
  Rig rig(config);
  Pc& pc = *rig.pc;
  // The size leaves out the string's closing zero, so the file is 11 bytes long.
  pc.dos.memory_files.push_back({"C:\\MENUVOX.INI", kText, sizeof kText - 1});
  uint16_t h = 0;
  EXPECT_EQ(DosOpen(pc, "C:\\OTHER.INI", 0, &h), 3) << "the folder is not there";
  int opened = 0;
  while (DosOpen(pc, "\\menuvox.ini", 0, &h) == 0) ++opened;
  EXPECT_EQ(opened, 15);
  EXPECT_EQ(DosOpen(pc, "C:\\MENUVOX.INI", 0, &h), 4);
  char buffer[32] = {};
  uint16_t done = 0;
  // This uses the last handle that opened, so the failed opens above must have left h as it was.
  EXPECT_EQ(DosRead(pc, h, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "KEY=VALUE\r\n");
  EXPECT_EQ(DosClose(pc, 7), 0);
  // Handles to files start at 5, so handle 7 is entry 2 of the table and the fifteen entries are
  // handles 5 to 19.
  EXPECT_FALSE(pc.dos.files[2].open());
  EXPECT_EQ(DosOpen(pc, "C:\\MENUVOX.INI", 0, &h), 0);
  EXPECT_EQ(h, 7) << "the lowest free handle";
  DosCloseAll(pc.dos);
  for (const DosFile& f : pc.dos.files) EXPECT_FALSE(f.open());
}
