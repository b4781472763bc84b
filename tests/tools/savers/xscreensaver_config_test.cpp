// XScreenSaver's settings files: the module's own label, its sentences from
// the module list, and only settings that change what it shows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tools/savers/module_list.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, where Write leaves the XML beside the writer's captured
// output in "label" and "err"; a later Write replaces those two.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("mvx-xml-");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the writer; the file's text, or "" when it failed.
  std::string Write(const std::string& name, const std::string& list = MVX_MODULE_LIST, int* code = nullptr) {
    const fs::path out = dir_ / (name + ".xml");
    const std::string command = std::string(MVX_CONFIG_EXE) + " " + list + " " + MVX_BIN_DIR + "/" + name + " " + name +
                                " /usr/share/menuvox-savers/sample " + out.string() + " > " + (dir_ / "label").string() +
                                " 2> " + (dir_ / "err").string();
    const int status = std::system(command.c_str());
    // std::system gives a wait status rather than an exit code; -1 stands for a shell that did not
    // exit normally.
    if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

TEST_F(ConfigFile, EveryModuleHasItsLabelItsSentencesAndAMiddleSpeed) {
  std::vector<ModuleListEntry> modules;
  std::string error;
  ASSERT_TRUE(ReadModuleList(MVX_MODULE_LIST, modules, error)) << error;
  for (const auto& m : modules) {
    SCOPED_TRACE(m.name);
    const std::string xml = Write(m.name);
    EXPECT_NE(xml.find("<screensaver name=\"" + m.name + "\" _label=\"" + m.description + "\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find(m.about), std::string::npos) << xml;
    EXPECT_NE(xml.find("<command arg=\"--root\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<command arg=\"--drive=C=/usr/share/menuvox-savers/sample\"/>"), std::string::npos);
    std::smatch s;
    // Cutting the text here makes the regex match this slider's low, high and default, not those
    // of an earlier setting. With no speed setting, substr throws and the test fails.
    const std::string speed = xml.substr(xml.find("id=\"speed\""));
    ASSERT_TRUE(std::regex_search(speed, s, std::regex("low=\"([0-9.]+)\" high=\"([0-9.]+)\" default=\"([0-9.]+)\"")));
    EXPECT_DOUBLE_EQ((std::stod(s[1]) + std::stod(s[2])) / 2, std::stod(s[3]));
    // Together with the midpoint check this makes low and high add up to 2, as 0.5 and 1.5 would.
    EXPECT_DOUBLE_EQ(std::stod(s[3]), 1.0);
    EXPECT_EQ(xml.find("High resolution"), std::string::npos);
    const bool player = m.name == "fliplay" || m.name == "pcxview";
    // Comparing two booleans checks both directions: the players must have the file setting and
    // other modules must not.
    EXPECT_EQ(xml.find("<file id=\"file\"") != std::string::npos, player);
    if (player) {
      EXPECT_NE(xml.find("arg=\"--file %\""), std::string::npos);
    }
    EXPECT_EQ(xml.find("<select id=\"adapter\">") != std::string::npos, m.name == "lineart");
    // Has to be read before the next turn of the loop, whose Write overwrites it.
    std::ifstream label(dir_ / "label");
    std::string first;
    std::getline(label, first);
    EXPECT_EQ(first, m.description);
  }
  const std::string lineart = Write("lineart");
  // The VGA option closes right after its label, so it carries no arg-set, unlike the two EGA
  // ones.
  for (const char* option : {"_label=\"VGA, 640x480\"/>", "arg-set=\"--adapter=ega\"", "arg-set=\"--adapter=ega /H\""})
    EXPECT_NE(lineart.find(option), std::string::npos) << option;
}

TEST_F(ConfigFile, ASignatureTheListDoesNotKnowIsRefused) {
  // The temporary stream closes at the end of this statement, so the child process sees the
  // complete list.
  std::ofstream(dir_ / "list.txt") << "blood | Bleeding (VGA) | Red bands.\n";
  int code = 0;
  EXPECT_EQ(Write("blood", (dir_ / "list.txt").string(), &code), "");
  EXPECT_EQ(code, 1);
  std::ifstream err(dir_ / "err");
  const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("says \"Blood (VGA)\", the module list \"Bleeding (VGA)\""), std::string::npos) << message;
  // The list has no line for lineart at all, which is refused with the same exit code.
  EXPECT_EQ(Write("lineart", (dir_ / "list.txt").string(), &code), "");
  EXPECT_EQ(code, 1);
}

}  // namespace
