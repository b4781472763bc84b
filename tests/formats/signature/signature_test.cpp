// The one signature parser: what it accepts, what it refuses and why, and the
// offsets it hands back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/signature/signature.h"

namespace {

// Built from pieces: this test program must not carry a signature head itself.
std::string Head() { return std::string("\\\\SAVER\\") + " "; }

std::vector<uint8_t> Text(const std::string& body) {
  std::vector<uint8_t> t(body.size() + 1);
  t[0] = static_cast<uint8_t>(body.size());
  std::copy(body.begin(), body.end(), t.begin() + 1);
  return t;
}

struct TextCase {
  const char* name;
  std::string body;
  SignatureFault fault;
  std::string description;
};

class SignatureTextShapes : public ::testing::TestWithParam<TextCase> {};

TEST_P(SignatureTextShapes, ParsedAsTheShellReadsThem) {
  const TextCase& c = GetParam();
  const std::vector<uint8_t> t = Text(c.body);
  SignatureText out;
  EXPECT_EQ(ParseSignatureText(t.data(), t.size(), out), c.fault);
  if (c.fault == SignatureFault::kNone) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + out.description_at, out.description_length),
              c.description);
    EXPECT_EQ(out.length, c.body.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTextShapes,
    ::testing::Values(
        TextCase{"BlankBeforeEnd", Head() + "Blood (VGA) //END/,MenuVox, n", SignatureFault::kNone, "Blood (VGA)"},
        TextCase{"NoBlankBeforeEnd", Head() + "MenuVox Logo (VGA)//END/,MenuVox, n", SignatureFault::kNone,
                 "MenuVox Logo (VGA)"},
        // Only one blank belongs to the end marker; a second is the description's.
        TextCase{"TwoBlanksBeforeEnd", Head() + "A  //END/,MenuVox,", SignatureFault::kNone, "A "},
        TextCase{"FirstEndMarkerCounts", Head() + "A//END///END/,MenuVox,", SignatureFault::kNoTrailer, ""},
        TextCase{"NoEndMarker", Head() + "Blood (VGA) ,MenuVox, n", SignatureFault::kNoEnd, ""},
        TextCase{"EndMarkerCutByTheLength", Head() + "Blood //EN", SignatureFault::kNoEnd, ""},
        TextCase{"NoTrailer", Head() + "Blood //END/ by someone", SignatureFault::kNoTrailer, ""},
        TextCase{"TrailerCutByTheLength", Head() + "Blood //END/,MenuVo", SignatureFault::kNoTrailer, ""},
        TextCase{"EmptyDescription", Head() + "//END/,MenuVox, n", SignatureFault::kEmptyDescription, ""},
        TextCase{"OnlyABlank", Head() + " //END/,MenuVox, n", SignatureFault::kEmptyDescription, ""},
        TextCase{"ControlCharacter", Head() + "Bl\tood //END/,MenuVox, n", SignatureFault::kNotText, ""},
        TextCase{"EighthBit", Head() + "Bl\xe9 //END/,MenuVox, n", SignatureFault::kNotText, ""},
        TextCase{"ShorterThanTheHead", "\\\\SAV", SignatureFault::kShorterThanHead, ""},
        TextCase{"OtherHead", "\\\\SAVES\\ A //END/,MenuVox,", SignatureFault::kMissing, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(SignatureText, LengthPastWhatIsReadableIsRefused) {
  std::vector<uint8_t> t = Text(Head() + "Blood (VGA) //END/,MenuVox, n");
  SignatureText out;
  EXPECT_EQ(ParseSignatureText(t.data(), t.size() - 1, out), SignatureFault::kPastEnd);
  EXPECT_EQ(ParseSignatureText(t.data(), 0, out), SignatureFault::kPastEnd);
  EXPECT_EQ(ParseSignatureText(t.data(), t.size(), out), SignatureFault::kNone);
}

TEST(SignatureSearch, OffsetsCountFromTheFileStart) {
  std::vector<uint8_t> file = {0x7E, 0x5C, 0x5C, 0x00};   // a stray pair of backslashes first
  const std::vector<uint8_t> t = Text(Head() + "Blood (VGA) //END/,MenuVox, n");
  file.insert(file.end(), t.begin(), t.end());
  file.push_back(0);
  const SignatureSearch r = FindSignature(file.data(), file.size());
  ASSERT_EQ(r.fault, SignatureFault::kNone);
  EXPECT_EQ(r.occurrences, 1u);
  EXPECT_EQ(r.text.at, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + r.text.description_at,
                        r.text.description_length),
            "Blood (VGA)");
}

TEST(SignatureSearch, EveryOccurrenceOfTheHeadCounts) {
  const std::vector<uint8_t> t = Text(Head() + "A //END/,MenuVox, n");
  std::vector<uint8_t> file;
  for (int i = 0; i < 3; ++i) file.insert(file.end(), t.begin(), t.end());
  const SignatureSearch r = FindSignature(file.data(), file.size());
  EXPECT_EQ(r.fault, SignatureFault::kRepeated);
  EXPECT_EQ(r.occurrences, 3u);
  // A head cut off by the end of the file is no occurrence.
  const std::string cut = Head().substr(0, Head().size() - 1);
  file.assign(cut.begin(), cut.end());
  EXPECT_EQ(FindSignature(file.data(), file.size()).fault, SignatureFault::kMissing);
}

// An ELF program whose one loaded segment covers bytes [0, 200): a signature
// inside counts, one after it does not, and a broken program header table
// counts as nothing loaded.
TEST(SignatureSearch, OnlyTheLoadedPartOfAnElfProgramCounts) {
  std::vector<uint8_t> elf(400, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1};
  std::copy(std::begin(ident), std::end(ident), elf.begin());
  auto put = [&](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) elf[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0x20, 64, 8);    // program headers at 64
  put(0x36, 56, 2);    // of 56 bytes
  put(0x38, 1, 2);     // one of them
  put(64, 1, 4);       // PT_LOAD
  put(64 + 8, 0, 8);   // from offset 0
  put(64 + 32, 200, 8);
  EXPECT_TRUE(InLoadedPart(elf.data(), elf.size(), 150, 200));
  EXPECT_FALSE(InLoadedPart(elf.data(), elf.size(), 150, 201));
  const std::vector<uint8_t> t = Text(Head() + "A //END/,MenuVox, n");
  std::vector<uint8_t> inside = elf, outside = elf;
  std::copy(t.begin(), t.end(), inside.begin() + 150);
  std::copy(t.begin(), t.end(), outside.begin() + 300);
  EXPECT_EQ(FindSignature(inside.data(), inside.size()).fault, SignatureFault::kNone);
  EXPECT_EQ(FindSignature(outside.data(), outside.size()).fault, SignatureFault::kNotLoaded);
  put(0x20, 390, 8);   // the header table runs past the end of the file
  EXPECT_FALSE(InLoadedPart(elf.data(), elf.size(), 150, 200));
}

// A DOS .EXE: the header (2 paragraphs here) and anything past the size it
// gives are not loaded; the image between is.
TEST(SignatureSearch, OnlyTheLoadImageOfADosProgramCounts) {
  const size_t image_end = 32 + 300;   // file: header, 300 bytes of image, then an overlay
  std::vector<uint8_t> exe(image_end + 100, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[2] = static_cast<uint8_t>(image_end % 512 & 0xFF);
  exe[3] = static_cast<uint8_t>(image_end % 512 >> 8);
  exe[4] = static_cast<uint8_t>((image_end + 511) / 512);
  exe[8] = 2;
  EXPECT_TRUE(InLoadedPart(exe.data(), exe.size(), 32, image_end));
  EXPECT_FALSE(InLoadedPart(exe.data(), exe.size(), 31, 40));
  EXPECT_FALSE(InLoadedPart(exe.data(), exe.size(), 300, image_end + 1));
  const std::vector<uint8_t> t = Text(Head() + "A //END/,MenuVox, n");
  std::vector<uint8_t> inside = exe, overlay = exe;
  std::copy(t.begin(), t.end(), inside.begin() + 100);
  std::copy(t.begin(), t.end(), overlay.begin() + image_end + 10);
  EXPECT_EQ(FindSignature(inside.data(), inside.size()).fault, SignatureFault::kNone);
  EXPECT_EQ(FindSignature(overlay.data(), overlay.size()).fault, SignatureFault::kNotLoaded);
  inside[4] = 9;   // a header claiming more pages than the file has
  EXPECT_EQ(FindSignature(inside.data(), inside.size()).fault, SignatureFault::kNotLoaded);
}

}  // namespace
