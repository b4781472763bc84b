/*
 * Checks how screen saver modules are recognised by the signature in their bytes, listed from a
 * folder and offered by the chooser program. Some tests call the scanner, the list parser and the
 * signature check directly; others run the chooser as a separate process and compare its exit code
 * and printed text. SaverFolder builds a mixed folder of good and broken programs for each of its
 * tests, while ModuleCopies supplies a folder with just the listed modules. The signature tests at
 * the end work on byte vectors put together in memory or read from the fixture programs.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/savers/catalog.h"
#include "tools/savers/module_copies.h"
#include "tools/savers/module_list.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// An unreadable file comes back as an empty vector, with no error.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds the stored form, one length byte followed by the text. The length has to fit in that
// byte, so a text may have at most 255 characters.
std::vector<uint8_t> Signature(const std::string& text) {
  std::vector<uint8_t> s(text.size() + 1);
  s[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), s.begin() + 1);
  return s;
}

struct Output {
  int code = -1;
  std::string out;
};

// Runs the chooser through the shell, which splits args at blanks, so one string can hold several
// arguments. Error messages are merged into out, where tests can look for them beside normal
// output.
Output Savers(const std::string& args) {
  Output r;
  const std::string command = std::string(MVX_SAVERS_EXE) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // The pipe is read to its end before pclose waits for the program. Waiting first could hang,
  // with the program blocked on a full pipe.
  const int status = pclose(p);
  // A program ended by a signal has no exit status and gives -1, the same as when popen fails.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A folder like a user's: two real modules, the fixtures under telling names,
// and a module copy that is not executable.
class SaverFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("mvx-savers-");
    Copy(MVX_BLOOD_EXE, "blood");
    Copy(MVX_BABYWALK_EXE, "babywalk");
    const char* names[] = {"good", "twice", "short", "nameless", "big", "plain"};
    // Fixture numbers start at 1, so names[0] belongs to FIXTURE 1. The order of the names has to
    // follow the cases in fixture.cpp, as the expected reasons depend on it.
    for (int i = 0; i < 6; ++i) Copy(std::string(MVX_FIXTURES) + "/saver_fixture_" + std::to_string(i + 1), names[i]);
    Copy(MVX_BLOOD_EXE, "blood.dat");
    // The content is that of a real module, so the missing execute permission is what has to keep
    // it out of the listing.
    fs::permissions(dir_ / "blood.dat", fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, dir_ / to, fs::copy_options::overwrite_existing);
  }
  fs::path dir_;
};

TEST_F(SaverFolder, ListsWellFormedModulesAndReportsTheRest) {
  SaverCatalog c;
  std::string error;
  ASSERT_TRUE(ScanSaverFolder(dir_.string(), c, error)) << error;
  // Three of the nine files are accepted. The checks by index also fix the order, which is by name
  // and not the order of copying.
  ASSERT_EQ(c.modules.size(), 3u);
  EXPECT_EQ(c.modules[0].name, "babywalk");
  EXPECT_EQ(c.modules[0].description, "Watch a baby walking (VGA)");
  EXPECT_EQ(c.modules[1].name, "blood");
  EXPECT_EQ(c.modules[1].description, "Blood (VGA)");
  EXPECT_EQ(c.modules[2].name, "good");
  EXPECT_EQ(c.modules[2].description, "Fixture Saver (VGA)");
  // In "short" the length 12 covers only the head and "Sho", so the end marker falls outside. In
  // "big" the length 200 reaches past the text into the zero and control bytes behind it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"big", "bytes that are not text"},
      {"nameless", "without \",MenuVox,\""},
      {"short", "without \"//END/\""},
      {"twice", "found 2 times"},
  };
  ASSERT_EQ(c.problems.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c.problems[i].name, expected[i].first);
    EXPECT_NE(c.problems[i].reason.find(expected[i].second), std::string::npos) << c.problems[i].reason;
  }
  EXPECT_EQ(c.unsigned_programs, std::vector<std::string>{"plain"});
}

TEST_F(SaverFolder, ChooserListsOnlyModulesUnlessVerbose) {
  const Output r = Savers(dir_.string());
  EXPECT_EQ(r.code, 0) << r.out;
  // The whole output is compared, so the column widths and the absence of any remark about
  // rejected files are tested too.
  EXPECT_EQ(r.out, "Screen savers in " + dir_.string() + ":\n"
                   "   1  babywalk  Watch a baby walking (VGA)\n"
                   "   2  blood     Blood (VGA)\n"
                   "   3  good      Fixture Saver (VGA)\n");
}

TEST_F(SaverFolder, ChooserVerboseAlsoPrintsTheRejected) {
  const Output r = Savers("--verbose " + dir_.string());
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* line : {"   1  babywalk  Watch a baby walking (VGA)\n", "   2  blood     Blood (VGA)\n",
                           "   3  good      Fixture Saver (VGA)\n", "Not listed:\n",
                           "  twice: saver signature found 2 times (must be once)\n",
                           "Programs without a saver signature: plain\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << r.out;
  }
  // The copy without execute permission is passed over silently, even in verbose mode.
  EXPECT_EQ(r.out.find("blood.dat"), std::string::npos);
  EXPECT_EQ(r.out.find("  4  "), std::string::npos);
}

TEST_F(SaverFolder, ChooserRefusesWhatItCannotRun) {
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // Exit code 1 means that the folder was read but has no such module; 2 means that the command
  // line was refused. Numbers run from 1 to 3 here, so both 0 and 4 miss. "twice" exists as a
  // file, but the scan rejected it, so it cannot be chosen by name.
  const std::vector<Case> cases = {
      {dir_.string() + " 4", 1, "no module '4'"},
      {dir_.string() + " 0", 1, "no module '0'"},
      {dir_.string() + " twice", 1, "no module 'twice'"},
      {dir_.string() + " --demo 0", 2, "--demo"},
      {dir_.string() + " --demo x", 2, "--demo"},
      {dir_.string() + " --frob", 2, "unknown option"},
      {"/no/such/folder blood", 2, "one module at a time"},
      {"--media /no/such/folder " + dir_.string(), 2, "--media"},
  };
  for (const Case& c : cases) {
    const Output r = Savers(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST_F(SaverFolder, PreviewsWithoutADisplayWriteAPictureOfEachModule) {
  fs::remove(dir_ / "good");   // a fixture is no module to run
  // This folder does not exist yet, so the chooser has to create it. Lying inside dir_, it goes
  // away with the fixture's folder.
  const fs::path out = dir_ / "previews";
  const Output r = Savers("--previews " + out.string() + " --seconds 1.5 " + dir_.string());
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* name : {"babywalk.png", "blood.png"}) {
    std::error_code ec;
    EXPECT_GT(fs::file_size(out / name, ec), 1000u) << name << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("Previews of 2 modules in " + out.string()), std::string::npos) << r.out;
}

// Every module of the module list is offered under the description the list gives.
TEST(SaverChooser, ListsEveryModuleOfTheListWithItsExactDescription) {
  std::vector<ModuleListEntry> modules;
  std::string error;
  ASSERT_TRUE(ReadModuleList(MVX_MODULE_LIST, modules, error)) << error;
  // The number is fixed here and again for the DOS programs below, so adding a module to the list
  // means changing both.
  ASSERT_EQ(modules.size(), 11u);
  // The copies last as long as this object, whose destructor deletes them, so it has to outlive
  // the scan and the chooser run.
  const ModuleCopies folder("list");
  SaverCatalog c;
  ASSERT_TRUE(ScanSaverFolder(folder.Path(), c, error)) << error;
  const Output listing = Savers(folder.Path());
  for (const auto& m : modules) {
    bool found = false;
    // Name and description must match in the same entry; two modules with swapped descriptions
    // would fail.
    for (const auto& entry : c.modules) found = found || (entry.name == m.name && entry.description == m.description);
    EXPECT_TRUE(found) << m.name << " is not listed as \"" << m.description << "\"";
    // The line break in the search text makes sure that nothing follows the description on its
    // line.
    EXPECT_NE(listing.out.find(m.description + "\n"), std::string::npos) << listing.out;
    EXPECT_GT(m.about.size(), 60u) << m.name;
  }
  EXPECT_EQ(c.modules.size(), modules.size()) << "a module is listed twice or under another name";
}

TEST(ModuleList, MalformedListsNameTheLine) {
  struct Case {
    const char* text;
    std::string error;   // empty: parses
  };
  const std::vector<Case> cases = {
      {"# comment\n\nblood | Blood (VGA) | Red bands.\n", ""},
      {"blood | Blood (VGA)\n", "line 1: expected"},
      {"blood | Blood (VGA) | a | b\n", "line 1: expected"},
      {"\n | Blood (VGA) | Red.\n", "line 2: expected"},
      {"blood | B | x\nblood | B | y\n", "line 2: blood is listed twice"},
      {"# nothing\n", "no modules listed"},
  };
  for (const Case& c : cases) {
    std::vector<ModuleListEntry> out;
    std::string error;
    const bool ok = ParseModuleList(c.text, out, error);
    EXPECT_EQ(ok, c.error.empty()) << c.text << error;
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// The DOS programs of the same modules, found by the signature in their load
// image: the same descriptions as the native ones, under their 8.3 names.
TEST(SaverChooser, ListsTheDosProgramsAsTheNativeOnes) {
#ifndef MVX_DOS_DIR
  GTEST_SKIP() << "the DOS programs are not built here (g++-multilib)";
#else
  const ModuleCopies modules("dos");
  SaverCatalog native, dos;
  std::string error;
  ASSERT_TRUE(ScanSaverFolder(modules.Path(), native, error)) << error;
  ASSERT_TRUE(ScanSaverFolder(MVX_DOS_DIR, dos, error)) << error;
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(dos.problems.empty()) << dos.problems.front().name << ": " << dos.problems.front().reason;
  ASSERT_EQ(dos.modules.size(), 11u);
  for (const auto& m : dos.modules) {
    // An 8.3 name has at most 8 + 1 + 3 = 12 characters.
    EXPECT_LE(m.name.size(), 12u) << m.name;
    EXPECT_EQ(m.name.substr(m.name.size() - 4), ".EXE");
    bool same = false;
    // Only descriptions are compared, since the DOS file names differ from the native ones.
    for (const auto& n : native.modules) same = same || n.description == m.description;
    EXPECT_TRUE(same) << m.name << ": \"" << m.description << "\" is no native module's description";
  }
  // A copy without the x bit, as from a DOS disk, still counts.
  const fs::path folder = fs::temp_directory_path() / ("mvx-dos-chooser-" + std::to_string(getpid()));
  // The process number in the name keeps test runs at the same time out of each other's folder.
  fs::create_directories(folder);
  fs::copy_file(fs::path(MVX_DOS_DIR) / "BLOOD.EXE", folder / "blood.exe", fs::copy_options::overwrite_existing);
  fs::permissions(folder / "blood.exe", fs::perms::owner_read | fs::perms::owner_write);
  SaverCatalog one;
  ASSERT_TRUE(ScanSaverFolder(folder.string(), one, error)) << error;
  ASSERT_EQ(one.modules.size(), 1u);
  EXPECT_EQ(one.modules[0].description, "Blood (VGA)");
  fs::remove_all(folder);
#endif
}

TEST(SignatureCheck, ShapesOfTheSignature) {
  // In memory each doubled backslash is one, so the text begins with two backslashes, SAVER, one
  // more backslash and a blank.
  const std::string good = "\\\\SAVER\\ Blood (VGA) //END/,MenuVox, x";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string description;   // empty: rejected
    std::string reason;
  };
  // The first vector is taken by value and extended, so the caller's own vector stays unchanged
  // and the calls can be nested.
  auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The head is the first thing in these bytes, so there is no byte before it that could give the
  // length.
  std::vector<uint8_t> no_length(good.begin(), good.end());
  std::vector<uint8_t> past_end = Signature(good);
  // The text has 38 characters and the vector 39 bytes, so a length of 200 points beyond the end
  // of the data. In the "big" fixture the file does go on, which leads to a different reason.
  past_end[0] = 200;
  // The blank before the end marker is optional and is not part of the description, but the one
  // after the head is required: with X in its place, the bytes do not count as a signature.
  const std::vector<Case> cases = {
      {"in the middle of other bytes", with(with({1, 2, 3}, Signature(good)), {0, 9}), "Blood (VGA)", ""},
      {"without the blank", Signature("\\\\SAVER\\ FLI Player, see MENUVOX.INI (VGA)//END/,MenuVox, x"),
       "FLI Player, see MENUVOX.INI (VGA)", ""},
      {"at the very start, no length byte", no_length, "", "without its length byte"},
      {"length past the end", past_end, "", "past the end"},
      {"empty description", Signature("\\\\SAVER\\ //END/,MenuVox, x"), "", "empty description"},
      {"none", {'S', 'A', 'V', 'E', 'R'}, "", "no saver signature"},
      {"head without its blank", Signature("\\\\SAVER\\X //END/,MenuVox, x"), "", "no saver signature"},
      {"twice", with(Signature(good), Signature(good)), "", "found 2 times"},
  };
  for (const Case& c : cases) {
    const SignatureCheck r = CheckSignature(c.bytes);
    EXPECT_EQ(r.description, c.description) << c.what;
    if (c.reason.empty()) EXPECT_EQ(r.reason, "") << c.what;
    else EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.what << ": " << r.reason;
  }
}

// The shell reads the signature from the loaded image: a copy appended after
// an ELF program's segments does not count.
TEST(SignatureCheck, OutsideTheLoadedPartOfAnElfProgramIsRejected) {
  std::vector<uint8_t> plain = Bytes(std::string(MVX_FIXTURES) + "/saver_fixture_6");
  // Stops here if the fixture could not be read, since the appended signature would then stand
  // alone and be tested without a program around it.
  ASSERT_GT(plain.size(), 64u);
  const std::vector<uint8_t> sig = Signature("\\\\SAVER\\ Appended (VGA) //END/,MenuVox, x");
  // Adding bytes at the end changes no program header, so no segment covers them although the
  // signature itself is well formed.
  plain.insert(plain.end(), sig.begin(), sig.end());
  const SignatureCheck r = CheckSignature(plain);
  EXPECT_NE(r.reason.find("outside the part of the file that is loaded"), std::string::npos) << r.reason;
  // The counterpart: a signature compiled into the program's own data lies in a loaded segment and
  // is accepted.
  EXPECT_EQ(CheckSignature(Bytes(std::string(MVX_FIXTURES) + "/saver_fixture_1")).description, "Fixture Saver (VGA)");
}

}  // namespace
