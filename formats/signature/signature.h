// The saver signature by which the shell recognises a module: a length byte,
// two backslashes, SAVER, a backslash and a blank, the description, an
// optional blank, "//END/", ",MenuVox," and a notice. One parser for every
// reader (the host program, the chooser, the DOS build): freestanding.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SignatureFault : uint8_t {
  kNone,
  kMissing,            // no signature head (in the file, or at the text's start)
  kRepeated,           // the head appears more than once
  kNoLengthByte,       // the head is the file's first byte
  kPastEnd,            // the length byte runs past the end of the bytes
  kShorterThanHead,    // the length does not even cover the head
  kNotText,            // the length takes in bytes that are not 7-bit text
  kNoEnd,              // no "//END/" after the head
  kNoTrailer,          // no ",MenuVox," right after "//END/"
  kEmptyDescription,
  kNotLoaded,          // outside the part of an executable the loader maps
};

struct SignatureText {
  size_t at = 0;                  // offset of the length byte
  uint8_t length = 0;             // the length byte
  size_t description_at = 0;      // offset of the description's first character
  uint8_t description_length = 0; // without the blank before "//END/"
};

// One length-prefixed text at `text` with `available` bytes readable from
// there (the length byte included). Offsets in `out` count from `text`.
SignatureFault ParseSignatureText(const uint8_t* text, size_t available, SignatureText& out);

struct SignatureSearch {
  SignatureFault fault = SignatureFault::kMissing;
  uint32_t occurrences = 0;   // how often the head appears
  SignatureText text;         // of the first occurrence; offsets count from the file's start
};

// A whole executable file: exactly one well-formed signature, inside the part
// the loader maps (ELF segments, a DOS .EXE's load image; any other file is
// loaded whole).
SignatureSearch FindSignature(const uint8_t* file, size_t size);

// Whether [begin, end) of the file is in the part a loader maps into memory.
bool InLoadedPart(const uint8_t* file, size_t size, size_t begin, size_t end);
