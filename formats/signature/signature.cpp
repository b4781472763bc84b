#include "formats/signature/signature.h"

namespace {

// The head, kept without its blank so that a program reading signatures does
// not carry a signature head of its own.
constexpr uint8_t kStem[] = {'\\', '\\', 'S', 'A', 'V', 'E', 'R', '\\'};
constexpr size_t kStemSize = sizeof kStem;
constexpr size_t kHeadSize = kStemSize + 1;
constexpr uint8_t kEnd[] = {'/', '/', 'E', 'N', 'D', '/'};
constexpr uint8_t kTrailer[] = {',', 'M', 'e', 'n', 'u', 'V', 'o', 'x', ','};

bool Same(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool IsHead(const uint8_t* p) { return Same(p, kStem, kStemSize) && p[kStemSize] == ' '; }

// How far the search may move on when the head's last byte falls on byte b:
// the chooser reads hundreds of megabytes of programs.
struct Skips {
  uint8_t by[256];
};
constexpr Skips MakeSkips() {
  Skips s{};
  for (uint8_t& v : s.by) v = kHeadSize;
  for (size_t i = 0; i < kStemSize; ++i) s.by[kStem[i]] = static_cast<uint8_t>(kHeadSize - 1 - i);
  return s;
}
constexpr Skips kSkips = MakeSkips();

uint64_t Le(const uint8_t* f, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | f[at + static_cast<size_t>(i)];
  return v;
}

// ELF: [begin, end) inside one PT_LOAD segment's bytes from the file.
bool InElfSegment(const uint8_t* f, size_t size, size_t begin, size_t end) {
  const bool wide = f[4] == 2;
  const uint64_t phoff = wide ? Le(f, 0x20, 8) : Le(f, 0x1C, 4);
  const uint64_t phentsize = wide ? Le(f, 0x36, 2) : Le(f, 0x2A, 2);
  const uint64_t phnum = wide ? Le(f, 0x38, 2) : Le(f, 0x2C, 2);
  if (phentsize < (wide ? 56u : 32u)) return false;
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + i * phentsize;
    if (at > size || phentsize > size - at) return false;
    if (Le(f, static_cast<size_t>(at), 4) != 1) continue;   // PT_LOAD
    const size_t a = static_cast<size_t>(at);
    const uint64_t offset = wide ? Le(f, a + 8, 8) : Le(f, a + 4, 4);
    const uint64_t filesz = wide ? Le(f, a + 32, 8) : Le(f, a + 16, 4);
    if (begin >= offset && end - offset <= filesz) return true;
  }
  return false;
}

// DOS .EXE: [begin, end) inside the load image, the bytes after the header up
// to the size the header gives (anything past it is an overlay DOS leaves out).
bool InMzImage(const uint8_t* f, size_t size, size_t begin, size_t end) {
  const uint64_t last_page = Le(f, 2, 2), pages = Le(f, 4, 2);
  const uint64_t header = Le(f, 8, 2) * 16;
  if (pages == 0 || last_page >= 512) return false;
  const uint64_t image_end = last_page == 0 ? pages * 512 : (pages - 1) * 512 + last_page;
  if (image_end > size || header > image_end) return false;
  return begin >= header && end <= image_end;
}

}  // namespace

bool InLoadedPart(const uint8_t* file, size_t size, size_t begin, size_t end) {
  if (begin > end || end > size) return false;
  const bool elf = size >= 64 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
  if (elf && file[5] == 1) return InElfSegment(file, size, begin, end);
  const bool mz = size >= 28 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  if (mz) return InMzImage(file, size, begin, end);
  return true;   // loaded whole (a big-endian ELF is not ours to judge)
}

SignatureFault ParseSignatureText(const uint8_t* text, size_t available, SignatureText& out) {
  out = SignatureText();
  if (available == 0) return SignatureFault::kPastEnd;
  const size_t n = text[0];
  out.length = text[0];
  if (n > available - 1) return SignatureFault::kPastEnd;
  const uint8_t* s = text + 1;
  if (n < kHeadSize) return SignatureFault::kShorterThanHead;
  if (!IsHead(s)) return SignatureFault::kMissing;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < 0x20 || s[i] > 0x7E) return SignatureFault::kNotText;
  size_t end = kHeadSize;
  while (end + sizeof kEnd <= n && !Same(s + end, kEnd, sizeof kEnd)) ++end;
  if (end + sizeof kEnd > n) return SignatureFault::kNoEnd;
  const size_t trailer = end + sizeof kEnd;
  if (n - trailer < sizeof kTrailer || !Same(s + trailer, kTrailer, sizeof kTrailer))
    return SignatureFault::kNoTrailer;
  size_t d = end - kHeadSize;
  if (d > 0 && s[end - 1] == ' ') --d;
  if (d == 0) return SignatureFault::kEmptyDescription;
  out.description_at = 1 + kHeadSize;
  out.description_length = static_cast<uint8_t>(d);
  return SignatureFault::kNone;
}

SignatureSearch FindSignature(const uint8_t* file, size_t size) {
  SignatureSearch r;
  size_t first = 0;
  for (size_t i = 0; size >= kHeadSize && i <= size - kHeadSize;) {
    const uint8_t last = file[i + kHeadSize - 1];
    if (last == ' ' && IsHead(file + i)) {
      if (r.occurrences++ == 0) first = i;
      i += kHeadSize;
    } else {
      i += last == ' ' ? kHeadSize : kSkips.by[last];
    }
  }
  if (r.occurrences == 0) return r;
  if (r.occurrences > 1) {
    r.fault = SignatureFault::kRepeated;
    return r;
  }
  if (first == 0) {
    r.fault = SignatureFault::kNoLengthByte;
    return r;
  }
  const size_t at = first - 1;
  r.fault = ParseSignatureText(file + at, size - at, r.text);
  r.text.at = at;
  if (r.fault != SignatureFault::kNone) return r;
  r.text.description_at += at;
  if (!InLoadedPart(file, size, at, first + r.text.length)) r.fault = SignatureFault::kNotLoaded;
  return r;
}
