/*
 * Tells whether a run wants an existing X window and finds its id. An id in the options wins over
 * XSCREENSAVER_WINDOW, and the root window is the fallback. The id is checked over a short-lived
 * connection, so the caller gets only a number, and only on success.
 */
#include "host/x_hack.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "host/text_screen.h"

namespace {

// An empty variable counts as unset.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? v : nullptr;
}

// XScreenSaver writes the id in hex with 0x, older versions in decimal.
bool ParseWindowId(const char* text, uint64_t& id) {
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x1A" and "26" both give 26, but "032" is octal and does too.
  const unsigned long long v = std::strtoull(text, &end, 0);
  // X ids fit in 29 bits.
  if (end == text || *end != 0 || v == 0 || v > 0x1FFFFFFFull) return false;
  id = v;
  return true;
}

// Only to tell a stale id from a window: a BadWindow must not end the program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool WantsHackWindow(const HostOptions& o) {
  return o.window_id.has_value() || o.root || Env("XSCREENSAVER_WINDOW") != nullptr;
}

void UseHackDefaults(HostOptions& o) {
  if (!o.text_screen) o.text_screen = BlackTextScreen();
}

bool FindHackWindow(const HostOptions& o, uint64_t& window, std::string& error) {
  if (Env("DISPLAY") == nullptr) {
    error = "no X display ($DISPLAY is not set)";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error = std::string("cannot open X display ") + Env("DISPLAY");
    return false;
  }
  uint64_t id = 0;
  if (o.window_id) {
    id = *o.window_id;
  } else if (const char* env = Env("XSCREENSAVER_WINDOW")) {
    if (!ParseWindowId(env, id)) {
      error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + env + "'";
      XCloseDisplay(display);
      return false;
    }
  } else {
    // o.root is not consulted here, so a set variable beats it.
    id = DefaultRootWindow(display);
  }
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  XWindowAttributes attributes;
  const Status found = XGetWindowAttributes(display, static_cast<Window>(id), &attributes);
  // Collects errors while the ignoring handler is installed; Xlib's default one exits the program.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  if (found == 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(id));
    error = std::string("no X window ") + hex;
    return false;
  }
  window = id;
  return true;
}
