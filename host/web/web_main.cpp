// The browser's entry points: the page lists the modules, runs one with host
// options as the native program takes them, and hands in keys and the mouse.
#include <emscripten.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/file_player.h"
#include "host/run_setup.h"
#include "host/web/web_modules.h"
#include "host/web/web_run.h"

namespace {

WebRun* g_run = nullptr;
double g_mouse_x = 0, g_mouse_y = 0;   // movement not yet a whole driver unit
std::string g_text;

struct KeyName {
  const char* code;   // KeyboardEvent.code: the key's place, as SDL's scancodes
  uint8_t scan;       // set-1 make code
};

// The keys the window knows, with the same codes, and the keypad.
constexpr KeyName kKeys[] = {
    {"Escape", 0x01},      {"Digit1", 0x02},      {"Digit2", 0x03},     {"Digit3", 0x04},       {"Digit4", 0x05},
    {"Digit5", 0x06},      {"Digit6", 0x07},      {"Digit7", 0x08},     {"Digit8", 0x09},       {"Digit9", 0x0A},
    {"Digit0", 0x0B},      {"Minus", 0x0C},       {"Equal", 0x0D},      {"Backspace", 0x0E},    {"Tab", 0x0F},
    {"KeyQ", 0x10},        {"KeyW", 0x11},        {"KeyE", 0x12},       {"KeyR", 0x13},         {"KeyT", 0x14},
    {"KeyY", 0x15},        {"KeyU", 0x16},        {"KeyI", 0x17},       {"KeyO", 0x18},         {"KeyP", 0x19},
    {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C},     {"ControlLeft", 0x1D},  {"ControlRight", 0x1D},
    {"KeyA", 0x1E},        {"KeyS", 0x1F},        {"KeyD", 0x20},       {"KeyF", 0x21},         {"KeyG", 0x22},
    {"KeyH", 0x23},        {"KeyJ", 0x24},        {"KeyK", 0x25},       {"KeyL", 0x26},         {"Semicolon", 0x27},
    {"Quote", 0x28},       {"Backquote", 0x29},   {"ShiftLeft", 0x2A},  {"Backslash", 0x2B},    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},        {"KeyC", 0x2E},        {"KeyV", 0x2F},       {"KeyB", 0x30},         {"KeyN", 0x31},
    {"KeyM", 0x32},        {"Comma", 0x33},       {"Period", 0x34},     {"Slash", 0x35},        {"ShiftRight", 0x36},
    {"AltLeft", 0x38},     {"AltRight", 0x38},    {"Space", 0x39},      {"F1", 0x3B},           {"F2", 0x3C},
    {"F3", 0x3D},          {"F4", 0x3E},          {"F5", 0x3F},         {"F6", 0x40},           {"F7", 0x41},
    {"F8", 0x42},          {"F9", 0x43},          {"F10", 0x44},        {"Home", 0x47},         {"ArrowUp", 0x48},
    {"PageUp", 0x49},      {"ArrowLeft", 0x4B},   {"ArrowRight", 0x4D}, {"End", 0x4F},          {"ArrowDown", 0x50},
    {"PageDown", 0x51},    {"Insert", 0x52},      {"Delete", 0x53},     {"F11", 0x57},          {"F12", 0x58},
    // The numeric keypad by its base codes (the keypad's Enter and / have an E0h
    // prefix on a PC, which the keyboard model does not send).
    {"Numpad7", 0x47},     {"Numpad8", 0x48},     {"Numpad9", 0x49},    {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B},
    {"Numpad5", 0x4C},     {"Numpad6", 0x4D},     {"NumpadAdd", 0x4E},  {"Numpad1", 0x4F},      {"Numpad2", 0x50},
    {"Numpad3", 0x51},     {"Numpad0", 0x52},     {"NumpadDecimal", 0x53}, {"NumpadMultiply", 0x37},
    {"NumpadEnter", 0x1C}, {"NumpadDivide", 0x35},
};

const ModuleInfo* FindModule(const char* name) {
  for (const ModuleInfo* m : kWebModules) {
    if (std::strcmp(m->name, name) == 0) return m;
  }
  return nullptr;
}

void JsonString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

EM_JS(void, mvx_error, (const char* message), {
  if (Module['onRunError']) Module['onRunError'](UTF8ToString(message));
});

extern "C" {

// [{"name": ..., "description": ...}, ...] for every module built in.
EMSCRIPTEN_KEEPALIVE const char* WebModules() {
  g_text = "[";
  for (const ModuleInfo* m : kWebModules) {
    if (g_text.size() > 1) g_text += ", ";
    g_text += "{\"name\": ";
    JsonString(g_text, m->name);
    g_text += ", \"description\": ";
    JsonString(g_text, SignatureDescription(m->signature));
    g_text += "}";
  }
  g_text += "]";
  return g_text.c_str();
}

// Runs a module to its end. `args` holds host options and DOS arguments, one
// per line, as the native program takes them. Returns the exit code; 2 with a
// message to Module.onRunError for bad options, an unknown module or a run
// already going.
EMSCRIPTEN_KEEPALIVE int WebRunModule(const char* name, const char* args, int free_running) {
  const ModuleInfo* module = FindModule(name);
  if (module == nullptr) {
    mvx_error((std::string("no module '") + name + "'").c_str());
    return 2;
  }
  if (g_run != nullptr) {
    mvx_error("a module is already running");
    return 2;
  }
  std::vector<std::string> words{module->name};
  for (const char* p = args; *p != 0;) {
    const char* end = std::strchr(p, '\n');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n != 0) words.emplace_back(p, n);
    p += n + (end ? 1 : 0);
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  WebRunOptions options;
  std::string error;
  if (!ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options.host, error)) {
    mvx_error((std::string(module->name) + ": " + error).c_str());
    return 2;
  }
  // --file builds the player's drive as the native host does, here in the page's memory.
  FileDrive file_drive;
  if (!options.host.file.empty()) {
    error = CheckPlayerFile(module->name, options.host.file);
    if (error.empty()) file_drive.Build(module->name, options.host.file, error);
    if (!error.empty()) {
      mvx_error((std::string(module->name) + ": --file: " + error).c_str());
      return 2;
    }
    options.host.drives.emplace_back('C', file_drive.folder());
  }
  options.free_running = free_running != 0;
  g_mouse_x = g_mouse_y = 0;
  auto run = std::make_unique<WebRun>(*module, options);
  g_run = run.get();
  const int code = run->Run();
  g_run = nullptr;
  return code;
}

// Ends the running module as a keystroke would (the closing fade runs).
EMSCRIPTEN_KEEPALIVE void WebStop() {
  if (g_run != nullptr) g_run->RequestStop();
}

// A key of the page by its KeyboardEvent.code; returns 1 when the module takes it.
EMSCRIPTEN_KEEPALIVE int WebKey(const char* code, int down) {
  if (g_run == nullptr) return 0;
  for (const KeyName& k : kKeys) {
    if (std::strcmp(k.code, code) == 0) {
      g_run->Queue(WebInput{WebInput::Kind::Key, k.scan, down != 0});
      return 1;
    }
  }
  return 0;
}

// Pointer movement in CSS pixels over a picture shown `width` x `height` CSS
// pixels large, turned into the mouse driver's units across the picture.
EMSCRIPTEN_KEEPALIVE void WebMouseMove(double dx, double dy, double width, double height) {
  if (g_run == nullptr || width <= 0 || height <= 0) return;
  const Pc& pc = g_run->pc();
  g_mouse_x += dx * (pc.mouse.max_x + 1) / width;
  g_mouse_y += dy * (pc.mouse.max_y + 1) / height;
  const int ux = static_cast<int>(std::trunc(g_mouse_x)), uy = static_cast<int>(std::trunc(g_mouse_y));
  g_mouse_x -= ux;
  g_mouse_y -= uy;
  if (ux != 0 || uy != 0) {
    WebInput in{WebInput::Kind::MouseMove};
    in.dx = ux;
    in.dy = uy;
    g_run->Queue(in);
  }
}

// Button 0 left, 1 right, 2 middle.
EMSCRIPTEN_KEEPALIVE void WebMouseButton(int button, int down) {
  if (g_run == nullptr || button < 0 || button > 2) return;
  g_run->Queue(WebInput{WebInput::Kind::MouseButton, static_cast<uint8_t>(button), down != 0});
}

}  // extern "C"
