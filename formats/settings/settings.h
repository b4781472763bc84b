// The shell's settings file MENUVOX.INI: where it lies (beside MENUVOX.EXE on
// the PATH) and a read-only object of its lines with key look-ups by section.
//
// Strings are length-prefixed (a length byte, then at most 255 characters), as
// everywhere in the modules. The object and its lines live on the run-time heap.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// One line of the file after trimming: a heap copy of length byte + text.
struct SettingsLine {
  uint8_t* text;
};

struct SettingsFile {
  Pc* pc;
  SettingsLine* items;   // `count` lines in file order, room for `limit`
  uint16_t count, limit, delta;
  uint8_t* buffer;       // the 4096-byte text buffer
  uint8_t file_name[256];
};

constexpr uint16_t kSettingsBufferSize = 4096;
// The most lines a settings file may have, the same on every build: the list
// must fit one heap block of at most 64 KB with the widest pointers built for.
constexpr uint16_t kMaxSettingsLines = 8190;
static_assert(kMaxSettingsLines * sizeof(SettingsLine) <= 0xFFF0, "the line list fits one heap block");
constexpr uint8_t kDosPathMax = 79;

// The settings file's path, at most 79 characters, into out (length-prefixed).
void SettingsFilePath(Pc& pc, uint8_t out[256]);

// Loads every line of the file at `path`; null when it cannot be opened or read,
// or when the heap cannot hold its lines.
SettingsFile* MakeSettingsFile(Pc& pc, const uint8_t* path, uint16_t capacity, uint16_t growth);
// Releases every line, the list, the text buffer and the object.
void FreeSettingsFile(SettingsFile* file);

const SettingsLine* FindKey(const SettingsFile& file, const uint8_t* key, const uint8_t* section);
void RawValue(const SettingsFile& file, const uint8_t* key, const uint8_t* section, uint8_t out[256]);
void ReadString(const SettingsFile& file, const uint8_t* key, const uint8_t* section,
                const uint8_t* fallback, uint8_t out[256]);

// String helpers; `out` may be the same buffer as `in`.
void TrimBlanks(const uint8_t* in, uint8_t out[256]);
void UpperAscii(const uint8_t* in, uint8_t out[256]);

// A C string (at most 255 characters kept) as a length-prefixed string.
void StringFromText(const char* text, uint8_t out[256]);
// A length-prefixed string as a NUL-terminated one, for the DOS calls.
void TextFromString(const uint8_t* in, char out[256]);
