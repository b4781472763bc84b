// The shell finds a module by its saver signature: in the executable exactly
// once, length byte first, the description and the blank before "//END/" as
// the table of modules has them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "executables.h"
#include "host/session.h"

namespace {

// One row of the expectations. The name is matched against the executable's name, so each
// executable under test needs a row here.
struct Expected {
  const char* name;
  const char* description;
  bool blank;   // one blank between the description and "//END/"
};

constexpr Expected kTable[] = {
    {"babywalk", "Watch a baby walking (VGA)", true},
    {"lineart", "Line Arts (VGA)", true},
    {"logoscroll", "Another VK Logo (VGA)", true},
    {"logosoft2", "VK Software 2 (VGA)", true},
    {"logosoft", "VK Software (VGA)", true},
    {"fliplay", "FLI Player, see MENUVOX.INI (VGA)", false},
    {"pcxview", "PCX Viewer, see MENUVOX.INI (VGA)", false},
    {"logomove", "Moving VK Logo (VGA)", true},
    {"shelllogo", "MenuVox Logo (VGA)", false},
    {"starfield", "Starfield (VGA)", true},
    {"blood", "Blood (VGA)", true},
};

// Carries no state of its own; the parameter is one entry of kExecutables.
class Signature : public ::testing::TestWithParam<Executable> {};

TEST_P(Signature, OnceByteForByte) {
  const Executable exe = GetParam();
  const Expected* expected = nullptr;
  for (const Expected& e : kTable) {
    // Compares the characters, not the pointers. Without a match the pointer stays null, and the
    // assertion below names the executable that has no row.
    if (std::strcmp(e.name, exe.name) == 0) expected = &e;
  }
  ASSERT_NE(expected, nullptr) << exe.name;
  // Binary mode keeps the bytes as they are on disk, which the search and the length check rely
  // on.
  std::ifstream f(exe.path, std::ios::binary);
  ASSERT_TRUE(f) << exe.path;
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string head = std::string("\\\\SAVER\\ ") + expected->description + (expected->blank ? " " : "") +
                           "//END/,MenuVox, ";
  const size_t at = bytes.find(head);
  ASSERT_NE(at, std::string::npos) << exe.name;
  // Looks for the opening marker alone, so a further signature with a different description is
  // found too.
  EXPECT_EQ(bytes.find("\\\\SAVER\\ ", at + 1), std::string::npos) << exe.name << ": a second signature";
  // The length byte sits just before the text; at offset 0 the index at - 1 would wrap.
  ASSERT_GT(at, 0u);
  // char may be signed, and a length above 127 would then turn negative.
  const auto length = static_cast<uint8_t>(bytes[at - 1]);
  // substr() cuts a too long count short without complaint, so the range is checked first.
  ASSERT_LE(at + length, bytes.size());
  const std::string text = bytes.substr(at, length);
  // The length leaves out its own byte. Starfield's head has 41 characters, so its length byte
  // must be at least 42.
  EXPECT_GT(text.size(), head.size()) << "a notice after \",MenuVox, \"";
  // Taken as unsigned, since a signed char of 0x80 or more would be negative and pass.
  for (unsigned char c : text) EXPECT_LT(c, 0x80) << exe.name << ": 7-bit ASCII only";
  EXPECT_EQ(SignatureDescription(reinterpret_cast<const uint8_t*>(bytes.data() + at - 1)), expected->description);
}

INSTANTIATE_TEST_SUITE_P(Modules, Signature, ::testing::ValuesIn(kExecutables),
                         [](const ::testing::TestParamInfo<Executable>& info) { return std::string(info.param.name); });

}  // namespace
