// Registering the modules with XScreenSaver: the programs resource of
// ~/.xscreensaver merged, kept, backed up, taken out again, and a malformed
// file refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/savers/module_copies.h"
#include "tools/savers/xscreensaver.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Three kinds of entry: a plain command, one disabled by "-" with a visual before its command, and
// one with a quoted label. A backslash at the end of a line continues the resource, while the two
// characters \n end an entry. The comment line holds a colon so that a parser splitting at colons
// without looking for "!" would trip over it.
const std::string kUser =
    "mode:\t\tone\n"
    "selected:\t3\n"
    "! a comment: with a colon\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\t  maze -root\t\t\t\t    \\n\\\n"
    "- GL:\t\t\t\t  superquadrics -root\t\t    \\n\\\n"
    "\t\t\t\t  \"My Own\" /home/me/bin/mine --fast\t\t    \\n\n"
    "\n"
    "pointerHysteresis: 10\n";

// The resource names begin with "*" here, unlike in the user's file, and must be recognised all
// the same. The timeout line is there to show that it is not copied along.
const std::string kDefaults =
    "! system defaults\n"
    "*timeout:\t0:10:00\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tattraction --root\t\t\t    \\n\n";

// Entries whose program lies in this folder are the ones the tests expect to be taken out again.
const std::string kFolder = "/usr/libexec/menuvox-savers";

std::vector<std::string> Ours() {
  return {ProgramsEntry("Blood (VGA)", kFolder + "/blood --root --drive=C=/usr/share/menuvox-savers/sample"),
          ProgramsEntry("Starfield (VGA)", kFolder + "/starfield --root --drive=C=/usr/share/menuvox-savers/sample")};
}

std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> e;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
  // functions.
  EXPECT_TRUE(ReadProgramsResource(text, e, error)) << error << "\n" << text;
  return e;
}

TEST(ProgramsEntry, ProgramIsTheFirstWordAfterFlagVisualAndLabel) {
  // The fourth case puts a colon inside the label, which must not be taken for the end of the
  // visual. The last has no closing quote, so no program can be told and the result is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"maze -root", "maze"},
      {"- GL:\t\tsuperquadrics -root", "superquadrics"},
      {"\"Blood (VGA)\" /usr/libexec/menuvox-savers/blood --root", "/usr/libexec/menuvox-savers/blood"},
      {"-  default: \"A: B\" /x/y -z", "/x/y"},
      {"\"unclosed /x/y", ""},
  };
  for (const auto& [entry, program] : cases) EXPECT_EQ(ProgramOfEntry(entry), program) << entry;
}

TEST(ChangePrograms, AddsOursAfterEveryLineTheUserHasAndKeepsTheRest) {
  ProgramsChange c;
  std::string error;
  ASSERT_TRUE(ChangePrograms(kUser, kDefaults, Ours(), kFolder, false, c, error)) << error;
  EXPECT_EQ(c.added, 2);
  const std::vector<std::string> e = Entries(c.text);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0], "maze -root");
  // The padding before the \n mark is dropped, but the tabs inside the entry stay.
  EXPECT_EQ(e[1], "- GL:\t\t\t\t  superquadrics -root");
  EXPECT_EQ(e[2], "\"My Own\" /home/me/bin/mine --fast");
  EXPECT_EQ(e[3], Ours()[0]);
  EXPECT_EQ(e[4], Ours()[1]);
  // Everything around the resource is as it was.
  EXPECT_EQ(c.text.rfind("mode:\t\tone\nselected:\t3\n! a comment: with a colon\nprograms:", 0), 0u) << c.text;
  EXPECT_NE(c.text.find("\n\npointerHysteresis: 10\n"), std::string::npos) << c.text;

  // Twice adds nothing and leaves the text as it is.
  ProgramsChange again;
  ASSERT_TRUE(ChangePrograms(c.text, kDefaults, Ours(), kFolder, false, again, error)) << error;
  EXPECT_EQ(again.added, 0);
  // With nothing to add the text must come back byte for byte, not reformatted.
  EXPECT_EQ(again.text, c.text);

  // Unregistering takes out exactly ours.
  ProgramsChange out;
  // The list of entries is empty: removal goes by the folder, not by comparing with what was once
  // added.
  ASSERT_TRUE(ChangePrograms(c.text, kDefaults, {}, kFolder, true, out, error)) << error;
  EXPECT_EQ(out.removed, 2);
  EXPECT_EQ(Entries(out.text), (std::vector<std::string>{e[0], e[1], e[2]}));
  ProgramsChange none;
  ASSERT_TRUE(ChangePrograms(out.text, kDefaults, {}, kFolder, true, none, error)) << error;
  EXPECT_EQ(none.removed, 0);
}

TEST(ChangePrograms, AModuleTheUserChangedOrDisabledIsKept) {
  // This entry differs from Ours()[0] in its flag, label and options; only the program path is the
  // same. That is enough to count blood as present, so starfield is the one entry added.
  const std::string mine = "programs: \\\n- \"Blood\" " + kFolder + "/blood --root --speed 0.5 \\n\n";
  ProgramsChange c;
  std::string error;
  ASSERT_TRUE(ChangePrograms(mine, kDefaults, Ours(), kFolder, false, c, error)) << error;
  EXPECT_EQ(c.added, 1);
  const std::vector<std::string> e = Entries(c.text);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], "- \"Blood\" " + kFolder + "/blood --root --speed 0.5");
  EXPECT_EQ(e[1], Ours()[1]);
}

TEST(ChangePrograms, WithoutAProgramsResourceItStartsFromTheSystemDefaults) {
  // An empty text and a file that has other settings but no programs resource must both fall back
  // on the defaults.
  for (const std::string& text : {std::string(), std::string("mode: random\n")}) {
    ProgramsChange c;
    std::string error;
    ASSERT_TRUE(ChangePrograms(text, kDefaults, Ours(), kFolder, false, c, error)) << error;
    const std::vector<std::string> e = Entries(c.text);
    ASSERT_EQ(e.size(), 5u) << c.text;
    EXPECT_EQ(e[0], "maze --root");
    EXPECT_EQ(ProgramOfEntry(e[1]), "superquadrics");
    EXPECT_EQ(e[2], "attraction --root");
    // The user's text must remain as the beginning of the result; for the empty text this holds
    // trivially.
    EXPECT_EQ(c.text.rfind(text, 0), 0u);
    EXPECT_EQ(c.text.find("*timeout"), std::string::npos) << "only the programs come from the defaults";
  }
  // An empty programs resource is the user's choice: only ours go in.
  ProgramsChange c;
  std::string error;
  // The resource exists here without entries, so the defaults must not be brought in, unlike in
  // the loop above.
  ASSERT_TRUE(ChangePrograms("programs:\n", kDefaults, Ours(), kFolder, false, c, error)) << error;
  EXPECT_EQ(Entries(c.text), Ours());
}

// How xscreensaver-settings writes an entry it changed: wrapped over
// continued lines, the file name quoted.
TEST(ChangePrograms, EntriesTheDialogWrappedOverSeveralLinesSurvive) {
  // Two entries over eight continued lines. The first one's file name is broken inside its quotes,
  // so a line end must not be mistaken for the end of an entry.
  const std::string wrapped =
      "programs:\t\t\t\t\t\t\t\t      \\\n"
      " \"FLI Player, see MENUVOX.INI (VGA)\"\t\t\t\t\t      \\\n"
      "\t\t\t\t  " + kFolder + "/fliplay\t      \\\n"
      "\t\t\t\t  --root\t\t\t\t      \\\n"
      "\t\t\t\t  --file \"/home/me/My Animations/test     \\\n"
      "\t\t\t\t  pattern.flc\"\t\t\t\t    \\n\\\n"
      "\t\t\t\t  \"Own\" /home/me/bin/own\t      \\\n"
      "\t\t\t\t  --slow\t\t\t\t    \\n\n";
  const std::vector<std::string> before = Entries(wrapped);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(ProgramOfEntry(before[0]), kFolder + "/fliplay");
  EXPECT_EQ(ProgramOfEntry(before[1]), "/home/me/bin/own");
  // The wanted entry lacks the user's --file option, yet nothing may be added, since the program
  // is already listed.
  const std::vector<std::string> fliplay = {ProgramsEntry("FLI Player, see MENUVOX.INI (VGA)", kFolder + "/fliplay --root")};
  ProgramsChange c;
  std::string error;
  ASSERT_TRUE(ChangePrograms(wrapped, "", fliplay, kFolder, false, c, error)) << error;
  EXPECT_EQ(c.added, 0);
  ASSERT_TRUE(ChangePrograms(wrapped, "", Ours(), kFolder, false, c, error)) << error;
  // The same c is used again, so the count must be that of this call alone.
  EXPECT_EQ(c.added, 2);
  // Rewritten, the wrapped entries read back as they were.
  const std::vector<std::string> after = Entries(c.text);
  ASSERT_EQ(after.size(), 4u) << c.text;
  EXPECT_EQ(ProgramOfEntry(after[0]), kFolder + "/fliplay");
  EXPECT_NE(after[0].find("--file \"/home/me/My Animations/test"), std::string::npos) << after[0];
  EXPECT_EQ(ProgramOfEntry(after[1]), "/home/me/bin/own");
  // c.text is both the input and part of the result here, so ChangePrograms has to be done with
  // its input before it stores the new text.
  ASSERT_TRUE(ChangePrograms(c.text, "", {}, kFolder, true, c, error)) << error;
  // Three, because fliplay lies in the folder too and goes with blood and starfield, even with
  // options set by the user.
  EXPECT_EQ(c.removed, 3);
  ASSERT_EQ(Entries(c.text).size(), 1u);
  EXPECT_EQ(ProgramOfEntry(Entries(c.text)[0]), "/home/me/bin/own");
}

TEST(ChangePrograms, MalformedFilesAreRefusedWithTheLine) {
  // The NUL case gives its length, 12, because a string built from the bare literal would stop at
  // the NUL: ten characters up to the first line end, then the NUL and another line end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mode: one\nthis is not a resource\n", "line 2: expected NAME: VALUE"},
      {"programs: \\\n  maze -root \\n\\\n", "ends inside a continued line"},
      {"programs: maze\nmode: one\nprograms: blood\n", "line 3: a second programs resource (the first is on line 1)"},
      {std::string("mode: one\n\0\n", 12), "NUL bytes"},
      {"\"quoted\": 1\n", "line 1: expected NAME: VALUE"},
  };
  for (const auto& [text, says] : cases) {
    ProgramsChange c;
    std::string error;
    EXPECT_FALSE(ChangePrograms(text, kDefaults, Ours(), kFolder, false, c, error)) << text;
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

// The chooser's --register-xscreensaver on a user's home folder, end to end.
class Home : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = FreshTestFolder("mvx-home-");
    std::ofstream(home_ / "defaults") << kDefaults;
  }
  void TearDown() override { fs::remove_all(home_); }
  // Runs the chooser through the shell with HOME set for that command only, so the settings read
  // and written are those in the test folder. Errors are merged into the output, which lets a test
  // search one text for both. Returns the exit code, or -1 when the shell did not exit normally.
  int Chooser(const std::string& args, std::string* out = nullptr) {
    const std::string command = "HOME=" + home_.string() + " " + MVX_SAVERS_EXE + " " + modules_.Path() +
                                " --xscreensaver-defaults " + (home_ / "defaults").string() + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    // Comes after reading to the end of the output: the child could otherwise block on a full pipe
    // while pclose waits for it.
    const int status = pclose(p);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const char* name) {
    // A missing file reads as an empty string.
    std::ifstream in(home_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path home_;
  // Its path is on each chooser command line. As a member it is built before SetUp and outlives
  // TearDown.
  const ModuleCopies modules_{"home"};
};

TEST_F(Home, RegisterStartsFromTheDefaultsThenMergesKeepsABackupAndUnregisters) {
  std::string out;
  ASSERT_EQ(Chooser("--register-xscreensaver", &out), 0) << out;
  EXPECT_NE(out.find("Added 11 modules"), std::string::npos) << out;
  EXPECT_NE(out.find("xscreensaver-command -restart"), std::string::npos) << out;
  std::vector<std::string> e = Entries(File(".xscreensaver"));
  // Three entries from the defaults plus the 11 modules; ours begin at index 3.
  ASSERT_EQ(e.size(), 14u);
  EXPECT_EQ(e[0], "maze --root");
  EXPECT_EQ(e[3].rfind("\"Watch a baby walking (VGA)\" ", 0), 0u) << e[3];
  EXPECT_NE(e[3].find("/babywalk --root --drive=C="), std::string::npos) << e[3];
  // There was no settings file before this run, so there is nothing to back up.
  EXPECT_FALSE(fs::exists(home_ / ".xscreensaver.menuvox-savers.bak"));

  ASSERT_EQ(Chooser("--register-xscreensaver", &out), 0) << out;
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;

  // Kept for comparison: the backup must hold the file as it was just before unregistering.
  const std::string registered = File(".xscreensaver");
  ASSERT_EQ(Chooser("--unregister-xscreensaver", &out), 0) << out;
  EXPECT_NE(out.find("Removed 11 modules"), std::string::npos) << out;
  EXPECT_EQ(File(".xscreensaver.menuvox-savers.bak"), registered);
  EXPECT_EQ(Entries(File(".xscreensaver")), (std::vector<std::string>{e[0], e[1], e[2]}));
}

TEST_F(Home, AMalformedFileIsLeftUntouched) {
  // The last line ends in a continuation with nothing after it.
  const std::string bad = "mode: one\nprograms: \\\n  maze -root \\n\\\n";
  std::ofstream(home_ / ".xscreensaver") << bad;
  std::string out;
  EXPECT_EQ(Chooser("--register-xscreensaver", &out), 1);
  EXPECT_NE(out.find(".xscreensaver: line 2: the file ends inside a continued line; left unchanged"), std::string::npos)
      << out;
  EXPECT_EQ(File(".xscreensaver"), bad);
  EXPECT_FALSE(fs::exists(home_ / ".xscreensaver.menuvox-savers.bak"));
  // Contradictory options give 2, not the 1 of a malformed file, although the malformed file is
  // still in place.
  EXPECT_EQ(Chooser("--register-xscreensaver --unregister-xscreensaver", &out), 2) << out;
}

}  // namespace
