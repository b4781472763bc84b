// Writes XScreenSaver's settings-dialog file for one module: the label from
// the module's signature, the sentences from the module list:
//   xscreensaver_config MODULES.txt MODULE_EXE NAME MEDIA_DIR OUT.xml
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/savers/catalog.h"
#include "tools/savers/module_list.h"

namespace {

// Escapes text for element content and double-quoted attributes. Each character is handled once,
// so the & of an inserted entity is not escaped again: a<b becomes a&lt;b.
std::string Xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr const char* kUsage = "usage: xscreensaver_config MODULES.txt MODULE_EXE NAME MEDIA_DIR OUT.xml\n";

// The settings that change what a module shows; a value at its default adds
// nothing to the command line.
std::string Settings(const std::string& name) {
  std::string x;
  // XScreenSaver puts the chosen value in place of the %. As the default adds no argument, 1.0 has
  // to be the speed a module runs at without --speed.
  x += "  <number id=\"speed\" type=\"slider\" arg=\"--speed %\"\n"
       "          _label=\"Speed\" _low-label=\"Slow\" _high-label=\"Fast\"\n"
       "          low=\"0.25\" high=\"1.75\" default=\"1.0\"/>\n\n";
  x += "  <boolean id=\"smooth\" _label=\"Smooth scaling\" arg-set=\"--smooth\"/>\n";
  // The first choice has no arg-set, so picking it adds nothing to the command line. These names
  // must match those in the module list.
  if (name == "lineart") {
    // The line library picks its mode from the adapter; /H asks an EGA for 640x350.
    x += "\n  <select id=\"adapter\">\n"
         "    <option id=\"vga\" _label=\"VGA, 640x480\"/>\n"
         "    <option id=\"ega\" _label=\"EGA, 640x200\" arg-set=\"--adapter=ega\"/>\n"
         "    <option id=\"egahigh\" _label=\"EGA high resolution, 640x350\" arg-set=\"--adapter=ega /H\"/>\n"
         "  </select>\n";
  } else if (name == "fliplay") {
    x += "\n  <file id=\"file\" _label=\"Animation (FLI or FLC)\" arg=\"--file %\"/>\n";
  } else if (name == "pcxview") {
    x += "\n  <file id=\"file\" _label=\"Picture (PCX, 256 colours)\" arg=\"--file %\"/>\n";
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("xscreensaver_config (MenuVox screen savers) 1.0.0\n");
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("%sWrites XScreenSaver's settings file for one module (cmake --install runs it).\n", kUsage);
    return 0;
  }
  if (argc != 6) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string list_path = argv[1], exe = argv[2], name = argv[3], media = argv[4], out_path = argv[5];
  std::vector<ModuleListEntry> list;
  std::string error;
  if (!ReadModuleList(list_path, list, error)) {
    std::fprintf(stderr, "xscreensaver_config: %s\n", error.c_str());
    return 1;
  }
  // Points into list, which must not change from here on. Names are unique in a list that was read
  // successfully, so at most one entry matches.
  const ModuleListEntry* entry = nullptr;
  for (const auto& e : list)
    if (e.name == name) entry = &e;
  if (entry == nullptr) {
    std::fprintf(stderr, "xscreensaver_config: %s is not in %s\n", name.c_str(), list_path.c_str());
    return 1;
  }
  std::ifstream in(exe, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read from the buffer directly and leave the stream's state alone, so what shows
  // here is a file that could not be opened.
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "xscreensaver_config: cannot read %s\n", exe.c_str());
    return 1;
  }
  // An empty reason means the signature was accepted; only then is the description used.
  const SignatureCheck check = CheckSignature(bytes);
  if (!check.reason.empty()) {
    std::fprintf(stderr, "xscreensaver_config: %s: %s\n", exe.c_str(), check.reason.c_str());
    return 1;
  }
  // The label comes from the program and the sentences from the list, so a difference between the
  // two stops the run before anything is written.
  if (check.description != entry->description) {
    std::fprintf(stderr, "xscreensaver_config: %s says \"%s\", the module list \"%s\"\n", exe.c_str(),
                 check.description.c_str(), entry->description.c_str());
    return 1;
  }
  std::string x;
  // The file is declared as ISO-8859-1 and the text is copied byte by byte, so a character outside
  // ASCII in the module list has to be in that encoding.
  x += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n";
  x += "<screensaver name=\"" + Xml(name) + "\" _label=\"" + Xml(check.description) + "\">\n\n";
  // A command element is a fixed argument, passed whatever the user sets in the dialog.
  x += "  <command arg=\"--root\"/>\n";
  // The C: drive of the virtual PC: MENUVOX.INI, the pictures and animations.
  x += "  <command arg=\"--drive=C=" + Xml(media) + "\"/>\n\n";
  x += Settings(name);
  x += "\n  <_description>\n" + Xml(entry->about) + "\n\n";
  x += "A screen-saver module of the MenuVox shell for DOS, running on a virtual PC.\n";
  x += "  </_description>\n</screensaver>\n";
  std::ofstream out(out_path, std::ios::binary);
  out << x;
  // Closing flushes the buffer, so a write that fails late is still seen by the test below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "xscreensaver_config: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // Printed only once the file is written. Errors go to stderr, so a caller that captures stdout
  // gets the label and nothing else.
  std::printf("%s\n", check.description.c_str());   // the label of the programs line
  return 0;
}
