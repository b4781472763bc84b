// XScreenSaver's settings file (~/.xscreensaver, or the system defaults in
// /etc/X11/app-defaults/XScreenSaver): the programs resource, read and merged.
#pragma once

#include <string>
#include <vector>

// The entries of the programs resource, each as written (trimmed): an optional
// "-" (disabled), an optional "GL:" visual, an optional "label", the command.
// False with a message naming the line when the text is not a resource file
// or has no single programs resource.
bool ReadProgramsResource(const std::string& text, std::vector<std::string>& entries, std::string& error);

// The command's program: the first word after the "-", visual and label.
std::string ProgramOfEntry(const std::string& entry);

// One programs entry: "Label" command, labelled as XScreenSaver's list shows it.
std::string ProgramsEntry(const std::string& label, const std::string& command);

struct ProgramsChange {
  std::string text;   // the whole new file
  int added = 0, removed = 0;
};

// Adds each of `ours` whose program is not listed yet, after the user's own
// entries, keeping every entry there is (the user's edits of ours included).
// With `remove`, takes out every entry whose program lies in `folder` instead.
// `text` is the user's file; empty `text` starts a file from the entries of
// `defaults` (the system's file) so that no default hack is lost.
bool ChangePrograms(const std::string& text, const std::string& defaults, const std::vector<std::string>& ours,
                    const std::string& folder, bool remove, ProgramsChange& out, std::string& error);
