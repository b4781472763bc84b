// XScreenSaver hack mode: which X window to draw into.
#pragma once

#include <cstdint>
#include <string>

#include "host/options.h"

// True when the options ask for hack mode (-window-id, -root or XSCREENSAVER_WINDOW).
bool WantsHackWindow(const HostOptions& options);

// What hack mode changes in the options: the module starts from a black text
// screen (XScreenSaver has faded the desktop already) unless --text-screen
// chose one.
void UseHackDefaults(HostOptions& options);

// The window to draw into: -window-id ID; else $XSCREENSAVER_WINDOW (which
// XScreenSaver sets for the hacks it starts); else, for -root, the root window
// of $DISPLAY. False with a message when there is none or it is not a window.
bool FindHackWindow(const HostOptions& options, uint64_t& window, std::string& error);
