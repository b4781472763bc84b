// The file players (fliplay, pcxview, shelllogo) on a desktop: `--file PATH`
// builds the C: drive the shell would give them for that file, and a run that
// showed nothing gets one line on stderr saying what it looked for and where.
#pragma once

#include <string>

#include "host/options.h"

// True for the modules that show a file: fliplay, pcxview, shelllogo.
bool IsFilePlayer(const std::string& module);

// Why `module` cannot show the host file at `path` ("" when it can): missing,
// not a regular file, unreadable, or not what the module plays.
std::string CheckPlayerFile(const std::string& module, const std::string& path);

// The 8.3 name the file gets on the C: drive: the host name's letters and
// digits, upper case, cut to 8, with the kind's extension ("FILE" without any).
// shelllogo always plays MVXLOGO.FLI.
std::string DosNameFor(const std::string& module, const std::string& path);

// A temporary folder for one run: MENUVOX.EXE (a stand-in the settings file is
// found beside), MENUVOX.INI naming the file, and a copy of the file. Removed
// with the object.
class FileDrive {
 public:
  FileDrive() = default;
  FileDrive(const FileDrive&) = delete;
  FileDrive& operator=(const FileDrive&) = delete;
  ~FileDrive();
  bool Build(const std::string& module, const std::string& path, std::string& error);
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// The sample media installed beside the program (build/sample, or
// share/menuvox-savers/sample of the install), or "" when there is none.
std::string InstalledSampleFolder();

// For a file player's run that showed nothing: one line naming what it looked
// for and where, and how to give it a file. "" for other modules.
std::string FilePlayerHint(const std::string& module, const HostOptions& options, const std::string& sample_folder);
