// Writes XScreenSaver's settings-dialog file for one module, taking the
// module's description from its signature:
//   xscreensaver_config MODULE_EXE NAME MEDIA_DIR OUT.xml
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/savers/catalog.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("xscreensaver_config (MenuVox screen savers) 1.0.0\n");
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: xscreensaver_config MODULE_EXE NAME MEDIA_DIR OUT.xml\n"
                "Writes XScreenSaver's settings file for one module (cmake --install runs it).\n");
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: xscreensaver_config MODULE_EXE NAME MEDIA_DIR OUT.xml\n");
    return 2;
  }
  const std::string exe = argv[1], name = argv[2], media = argv[3], out_path = argv[4];
  std::ifstream in(exe, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "xscreensaver_config: cannot read %s\n", exe.c_str());
    return 1;
  }
  const SignatureCheck check = CheckSignature(bytes);
  if (!check.reason.empty()) {
    std::fprintf(stderr, "xscreensaver_config: %s: %s\n", exe.c_str(), check.reason.c_str());
    return 1;
  }
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n";
  x += "<screensaver name=\"" + Xml(name) + "\" _label=\"" + Xml(check.description) + "\">\n\n";
  x += "  <command arg=\"--root\"/>\n";
  // The C: drive of the virtual PC: MENUVOX.INI, the pictures and animations.
  x += "  <command arg=\"--drive=C=" + Xml(media) + "\"/>\n\n";
  x += "  <number id=\"speed\" type=\"slider\" arg=\"--speed %\"\n"
       "          _label=\"Speed\" _low-label=\"Slow\" _high-label=\"Fast\"\n"
       "          low=\"0.25\" high=\"4.0\" default=\"1.0\"/>\n\n";
  x += "  <boolean id=\"smooth\" _label=\"Smooth scaling\" arg-set=\"--smooth\"/>\n";
  if (name == "lineart") x += "  <boolean id=\"high\" _label=\"High resolution\" arg-set=\"/H\"/>\n";
  x += "\n  <_description>\n";
  x += Xml(check.description) + ": a screen-saver module of the MenuVox shell for DOS, ";
  x += "running on a virtual PC with a VGA. A key, the mouse or XScreenSaver ends it.\n";
  x += "  </_description>\n</screensaver>\n";
  std::ofstream out(out_path, std::ios::binary);
  out << x;
  out.close();
  if (!out) {
    std::fprintf(stderr, "xscreensaver_config: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}
