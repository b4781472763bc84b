// The chooser's options: its --help and the man page are written from this table.
#pragma once

// Holds bare pointers and copies nothing, so the strings must outlive the table; string literals
// do.
struct ChooserOption {
  const char* name;
  const char* value;   // placeholder, or null for a switch
  const char* help;
};

// Usage() prints the rows in this order and fits its columns to the longest one. The parser in
// main() does not read the table: it compares option names itself, so a new row needs a branch
// there too, and a row with a value needs one that takes the next argument.
inline constexpr ChooserOption kChooserOptions[] = {
    {"--demo", "S", "show every module in turn for S seconds each, in a window"},
    {"--previews", "DIR", "no window: run every module headless and write DIR/<name>.png (with --gif also DIR/<name>.gif)"},
    {"--seconds", "S", "how far into each module the previews are taken (default 4)"},
    {"--gif", nullptr, "with --previews: an animated GIF of each as well"},
    {"--media", "DIR", "the modules' C: drive (MENUVOX.INI, pictures, animations); default: the installed sample folder"},
    {"--register-xscreensaver", nullptr, "add a labelled line for every module to the programs of ~/.xscreensaver (every line there is kept; a backup is made)"},
    {"--unregister-xscreensaver", nullptr, "remove exactly those lines from ~/.xscreensaver again"},
    {"--xscreensaver-defaults", "FILE", "the system's XScreenSaver settings a new ~/.xscreensaver starts from (default /etc/X11/app-defaults/XScreenSaver)"},
    {"--verbose", nullptr, "also list the programs in FOLDER that are not modules, and why"},
    {"--help", nullptr, "show this help"},
    {"--version", nullptr, "show the version"},
};
