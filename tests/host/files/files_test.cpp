// The file players as a user runs them: --file with any host name, the files
// refused up front, the one-line hint after a run that showed nothing, and a
// module started with nowhere to show anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/file_player.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Outcome of one program run. code stays -1 unless the shell exited normally, so a broken run
// cannot be taken for exit status 0.
struct Result {
  int code = -1;
  std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string instead of an
// error, so a snapshot that was never written simply fails the size check in ShowsAPicture.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes one shell word of any string. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("mvx-files-");
    fs::create_directories(dir_ / "c");
    sample_ = MVX_SAMPLE_DIR;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `exe args` in the folder c/ without a display; stderr is kept.
  Result Run(const char* exe, const std::string& args) {
    const fs::path err = dir_ / "stderr.txt";
    // A private temporary folder: what --file leaves behind shows there.
    fs::create_directories(dir_ / "tmp");
    // args is pasted in unquoted so that the shell splits it into separate options; callers must
    // quote paths that contain spaces. The redirection truncates stderr.txt, so no text from an
    // earlier run is left in it.
    const std::string command = "cd " + Quoted((dir_ / "c").string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" +
                                Quoted((dir_ / "tmp").string()) + " " + exe + " " + args + " 2> " + Quoted(err.string());
    const int status = std::system(command.c_str());
    // A program killed by a signal usually comes back through the shell as 128 plus the signal
    // number. The -1 is for a shell that did not exit normally or could not be started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(err)};
  }
  // Writes into c/, the working folder of Run, replacing a file of the same name. The stream is a
  // temporary that closes at the end of its statement, so the bytes are on file before the path is
  // returned.
  std::string Put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / "c" / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string Sample(const char* name) const { return Slurp(fs::path(sample_) / name); }
  fs::path dir_;
  std::string sample_;
};

// Raw snapshot: 64000 pixels, then 768 DAC bytes. True when a pixel shows a colour.
bool ShowsAPicture(const std::string& raw) {
  // Any other length, including the empty string for a missing file, counts as no picture.
  if (raw.size() != 64000 + 768) return false;
  for (size_t i = 0; i < 64000; ++i) {
    // A pixel is a colour number and its three DAC bytes start at 64000 + 3 * number. Number 255
    // gives 64765, so c + 2 is 64767, the last byte. The cast keeps numbers above 127 from turning
    // negative.
    const size_t c = static_cast<uint8_t>(raw[i]) * 3 + 64000;
    if (raw[c] != 0 || raw[c + 1] != 0 || raw[c + 2] != 0) return true;
  }
  return false;
}

TEST_F(Files, FileOptionPlaysHostFilesUnderAnyName) {
  struct Case {
    const char* exe;
    std::string name;
    const char* sample;
  };
  // The names cover spaces, parentheses, a leading dot, upper case, UTF-8 bytes, a missing
  // extension and a misleading one. Each file holds a real sample, so a failure points at the name
  // handling and not at the data.
  const std::vector<Case> cases = {
      {FLIPLAY_EXE, "my holiday video (2024).fli", "MVXLOGO.FLI"},
      {FLIPLAY_EXE, "menuvox.ini", "MVXLOGO.FLI"},      // a name the drive itself uses
      {FLIPLAY_EXE, ".hidden", "MVXLOGO.FLI"},          // no stem left for 8.3
      {PCXVIEW_EXE, "Picture of Me.PCX", "MVXLOGO.PCX"},
      {PCXVIEW_EXE, "\xC3\xA9t\xC3\xA9 \xE2\x98\x80 photo", "MVXLOGO.PCX"},
      {SHELLLOGO_EXE, "logo-anim.FLC.backup", "MVXLOGO.FLI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " --file " + c.name);
    const std::string file = Put(c.name, Sample(c.sample));
    const fs::path snap = dir_ / "shot.bin";
    // The snapshot is set for 3 and Escape for 4, so the picture is taken before the key ends the
    // run. Quoted is needed here because several names hold spaces.
    const Result r = Run(c.exe, "--headless --time 12:00 --input 4:key=Escape --file " + Quoted(file) +
                                    " --snapshot 3=" + Quoted(snap.string()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ShowsAPicture(Slurp(snap))) << "nothing shown";
    // The snapshot path is shared by the cases; a leftover would let the next case pass without
    // showing anything.
    fs::remove(snap);
  }
  // The drive was temporary.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(Files, FileOptionRefusesWhatTheModuleCannotShow) {
  const std::string fli = Sample("MVXLOGO.FLI");
  std::string big = fli;
  // The width is stored low byte first: 0x80, 0x02 is 0x0280, which is 640. The height stays at
  // 200, as the expected message says.
  big[8] = static_cast<char>(0x80), big[9] = 0x02;   // 640 wide
  std::string ega = Sample("MVXLOGO.PCX");
  ega[3] = 1, ega[65] = 4;                            // 16 colours in four planes
  const std::string text = Put("notes.txt", "[ScreenSaver]\nFLI=X.FLI\n");
  const std::string fifo = (dir_ / "c" / "pipe.fli").string();
  // Opening a pipe for reading blocks while nobody writes to it, so this case needs the file type
  // to be checked before the file is opened.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* exe;
    std::string file;
    std::string says;
  };
  // The Put calls run while this list is built, so the files exist before the first program
  // starts. The last entry carries a second option behind its path.
  const std::vector<Case> cases = {
      {FLIPLAY_EXE, (dir_ / "c" / "none.fli").string(), "does not exist"},
      {FLIPLAY_EXE, (dir_ / "c").string(), "is not a regular file"},
      {FLIPLAY_EXE, fifo, "is not a regular file"},
      {FLIPLAY_EXE, text, "is not an FLI or FLC animation"},
      {FLIPLAY_EXE, Put("empty.fli", ""), "is not an FLI or FLC animation"},
      {FLIPLAY_EXE, Put("big.fli", big), "640x200 at 8 bits, not 320x200 at 8 bits"},
      {SHELLLOGO_EXE, Put("logo.pcx", Sample("MVXLOGO.PCX")), "is not an FLI or FLC animation"},
      {PCXVIEW_EXE, Put("anim.fli", fli), "is not a PCX picture"},
      {PCXVIEW_EXE, Put("ega.pcx", ega), "without 256 colours"},
      {BLOOD_EXE, Put("x.fli", fli), "blood shows no file"},
      {FLIPLAY_EXE, Put("y.fli", fli) + " --cwd 'C:\\SAVERS'", "cannot be combined with --cwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " --file " + c.file);
    // The file is left unquoted so that the entry with --cwd splits into separate options; the
    // other paths must therefore hold no spaces or shell characters. The timeout ends a run that
    // was wrongly accepted.
    const Result r = Run(c.exe, "--headless --timeout 30 --file " + c.file);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A file player that finds nothing to show still ends as under DOS (exit 0, no
// message of its own), and the host says in one line what it looked for.
TEST_F(Files, HintLineSaysWhatThePlayerLookedForAndWhere) {
  struct Case {
    const char* what;
    const char* exe;
    std::vector<std::pair<std::string, std::string>> files;   // in the C: folder
    std::string says;   // empty: no hint at all
  };
  const std::string fli = Sample("MVXLOGO.FLI");
  // The settings use CR LF line ends except in the LF-only case. In the logo missing case the
  // settings name ANIM.FLI, which is present, yet the hint must still name MVXLOGO.FLI.
  const std::vector<Case> cases = {
      {"empty folder", FLIPLAY_EXE, {}, "fliplay: C:\\MVXLOGO.FLI not found (no MENUVOX.INI beside MENUVOX.EXE on the PATH; C: is "},
      {"no settings file", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}}, "C:\\MVXLOGO.FLI not found (no C:\\MENUVOX.INI beside MENUVOX.EXE"},
      {"LF-only settings", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}, {"MENUVOX.INI", "[ScreenSaver]\nFLI=ANIM.FLI\n"}, {"ANIM.FLI", fli}},
       "C:\\MVXLOGO.FLI not found (C:\\MENUVOX.INI has LF-only line ends, which DOS reads as one line"},
      {"key missing", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}, {"MENUVOX.INI", "[ScreenSaver]\r\nPCX=A.PCX\r\n"}},
       "C:\\MENUVOX.INI has no FLI= in [ScreenSaver]"},
      {"named file missing", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}, {"MENUVOX.INI", "[ScreenSaver]\r\nFLI=ANIM.FLI\r\n"}},
       "fliplay: C:\\ANIM.FLI not found (named by C:\\MENUVOX.INI; C: is "},
      {"named file no animation", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}, {"MENUVOX.INI", "[ScreenSaver]\r\nFLI=ANIM.FLI\r\n"}, {"ANIM.FLI", "hello"}},
       "fliplay: C:\\ANIM.FLI is not an FLI or FLC animation (named by"},
      {"plays", FLIPLAY_EXE, {{"MENUVOX.EXE", "x"}, {"MENUVOX.INI", "[ScreenSaver]\r\nFLI=ANIM.FLI\r\n"}, {"ANIM.FLI", fli}}, ""},
      {"pcx missing", PCXVIEW_EXE, {}, "pcxview: C:\\MVXLOGO.PCX not found (no MENUVOX.INI beside MENUVOX.EXE on the PATH"},
      {"pcx not a picture", PCXVIEW_EXE, {{"MVXLOGO.PCX", fli}}, "pcxview: C:\\MVXLOGO.PCX is not a PCX picture"},
      {"logo missing", SHELLLOGO_EXE, {{"MENUVOX.INI", "[ScreenSaver]\r\nFLI=ANIM.FLI\r\n"}, {"ANIM.FLI", fli}},
       "shelllogo: C:\\MVXLOGO.FLI not found (C: is "},
      {"logo there", SHELLLOGO_EXE, {{"MVXLOGO.FLI", fli}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder. Otherwise the ANIM.FLI of the LF-only case would
    // still be there for the case that needs it missing.
    fs::remove_all(dir_ / "c");
    fs::create_directories(dir_ / "c");
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    // The report goes beside c/ and not into it, so it never becomes part of the C: folder under
    // test.
    const Result r = Run(c.exe, "--headless --time 12:00 --input 6:key=Escape --report " + Quoted((dir_ / "r.json").string()));
    EXPECT_EQ(r.code, 0) << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((dir_ / "c").string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--file"), std::string::npos) << r.err;
    // The hint is expected to give the resolved sample path, so dots and links in the configured
    // path are resolved here before comparing.
    EXPECT_NE(r.err.find("--drive C=" + fs::weakly_canonical(sample_).string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // With an empty list both searches stop at the same offset. Once the module has printed a
    // line, the first search finds nothing and the two results differ.
    EXPECT_EQ(Slurp(dir_ / "r.json").find("\"text_lines\": []"), Slurp(dir_ / "r.json").find("\"text_lines\"")) << "the module itself printed";
  }
}

TEST_F(Files, NoDisplayAndNoOutputIsAnErrorNotAnUnseenRun) {
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // Run removes both display variables, so a run needs another purpose to be accepted: headless
  // mode, a timeout, a report or a snapshot. Without one it must stop with 2; a run ended by its
  // timeout gives 124.
  const std::vector<Case> cases = {
      {"", 2, "blood: no display ($DISPLAY is not set); run it headless with --headless"},
      {"--scale 2", 2, "no display"},
      {"--headless --input 1:key=Escape", 0, ""},
      {"--timeout 1", 124, ""},
      {"--input 1:key=Escape --report " + Quoted((dir_ / "r.json").string()), 0, ""},
      {"--input 1:key=Escape --snapshot exit=" + Quoted((dir_ / "s.png").string()), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(BLOOD_EXE, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.says.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(DosNameFor, LettersAndDigitsOfTheHostNameInEightThree) {
  const std::string fli = std::string(MVX_SAMPLE_DIR) + "/MVXLOGO.FLI";
  // Spaces are dropped, letters are raised to upper case and the stem is cut to eight:
  // MYHOLIDAYVIDEO becomes MYHOLIDA.
  EXPECT_EQ(DosNameFor("fliplay", "/x/My Holiday Video.fli"), "MYHOLIDA.FLI");
  // The hyphen and the inner dot vanish while the underscore stays, so the stem a-b_c.d becomes
  // AB_CD.
  EXPECT_EQ(DosNameFor("pcxview", "/x/a-b_c.d.pcx"), "AB_CD.PCX");
  // A stem equal to the drive's own MENUVOX files is replaced by FILE.
  EXPECT_EQ(DosNameFor("pcxview", "/x/menuvox.pcx"), "FILE.PCX");
  // shelllogo gets the name it looks for by itself, whatever the host file is called.
  EXPECT_EQ(DosNameFor("shelllogo", "/x/anything.flc"), "MVXLOGO.FLI");
  EXPECT_EQ(DosNameFor("fliplay", fli), "MVXLOGO.FLI");
}

}  // namespace
