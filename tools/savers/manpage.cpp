// Writes the man page menuvox-savers(6) from the tables --help prints: the
// module list, the chooser's options and the modules' host options.
//   manpage MODULES.txt OUT.6
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "tools/savers/chooser_options.h"
#include "tools/savers/module_list.h"

namespace {

// Text for troff: backslashes and a leading dot or quote made harmless.
std::string Roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A backslash starts a troff escape, so it goes out as \e, which prints one. A plain hyphen
    // may be set as a typographic hyphen, while \- stays a minus that can be copied into a shell:
    // "--smooth" becomes "\-\-smooth".
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // At the start of a line troff takes a dot or quote for a request and the text would vanish; the
  // zero-width \& in front prevents that. It is added after the loop, which would otherwise escape
  // its backslash too. Only the first character is tested, so the text has to be a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Gives the tag of a .TP paragraph; the caller appends the help text as its body. A null value
// means the option takes none. .BI joins its arguments without a gap, hence the space inside the
// first quotes: "--speed" with "N" gives .BI "\-\-speed " "N".
std::string Option(const char* name, const char* value) {
  if (value == nullptr) return ".TP\n.B " + Roff(name) + "\n";
  return ".TP\n.BI \"" + Roff(name) + " \" \"" + Roff(value) + "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: manpage MODULES.txt OUT.6\n");
    return 2;
  }
  std::vector<ModuleListEntry> modules;
  std::string error;
  if (!ReadModuleList(argv[1], modules, error)) {
    std::fprintf(stderr, "manpage: %s\n", error.c_str());
    return 1;
  }
  // The page is built in memory and the output opened only at the end, so an unreadable module
  // list leaves an existing page untouched.
  std::string m;
  m += ".TH MENUVOX-SAVERS 6 \"\" \"MenuVox screen savers 1.0.0\" \"Games and Amusements\"\n";
  m += ".SH NAME\nmenuvox\\-savers \\- the screen savers of the MenuVox shell for DOS, on a Linux desktop\n";
  m += ".SH SYNOPSIS\n.B menuvox\\-savers\n[\\fIoptions\\fR] [\\fIFOLDER\\fR] [\\fINUMBER\\fR|\\fINAME\\fR] [\\fB\\-\\-\\fR \\fImodule options\\fR]\n.br\n";
  m += ".B /usr/libexec/menuvox\\-savers/\\fImodule\\fR\n[\\fIhost options\\fR] [\\fB\\-\\-\\fR] [\\fIDOS command line\\fR]\n";
  m += ".SH DESCRIPTION\n";
  // The count is written out here while the MODULES section follows the list, so a module added to
  // the list needs this word changed as well.
  m += "Eleven screen\\-saver modules of the MenuVox shell, each a DOS program run on a small virtual PC: in a window, "
       "headless for pictures and tests, or as XScreenSaver hacks. "
       "\\fBmenuvox\\-savers\\fR lists the modules in a folder (default: where they are installed) by the saver "
       "signature each carries, runs one in a window, shows them all in turn, and registers them with XScreenSaver.\n";
  m += ".SH MODULES\n";
  for (const auto& e : modules) m += ".TP\n.B " + Roff(e.name) + "\n\\(lq" + Roff(e.description) + "\\(rq: " + Roff(e.about) + "\n";
  m += ".SH CHOOSER OPTIONS\n";
  // The help text starts its own line in the page, the place where the guard for a leading dot or
  // quote in Roff matters.
  for (const auto& o : kChooserOptions) m += Option(o.name, o.value) + Roff(o.help) + "\n";
  m += ".SH HOST OPTIONS\nEvery module takes these options; anything else, and everything after \\fB\\-\\-\\fR, is the DOS "
       "program's command line. Options take their value as \\fB\\-\\-opt\\fR \\fIVALUE\\fR or \\fB\\-\\-opt=\\fR\\fIVALUE\\fR.\n";
  for (const auto& o : HostOptionDocs()) m += Option(o.name, o.value) + Roff(o.help) + "\n";
  m += ".SH XSCREENSAVER\nRun \\fBmenuvox\\-savers \\-\\-register\\-xscreensaver\\fR as the user, then "
       "\\fBxscreensaver\\-command \\-restart\\fR. The settings dialog (\\fBxscreensaver\\-settings\\fR) lists every module by "
       "its description, with a preview; fliplay and pcxview take a file of your own.\n";
  m += ".SH EXIT STATUS\nA module ends with its DOS exit code (0; 1 for lineart's graphics error; 203 when memory runs "
       "out), 124 after \\fB\\-\\-timeout\\fR, 2 for a bad option, an unreadable file or no display.\n";
  m += ".SH FILES\n.TP\n.I /usr/share/menuvox\\-savers/sample/\nMENUVOX.INI, MVXLOGO.FLI, MVXLOGO.PCX: the modules' sample C: drive.\n"
       ".TP\n.I /usr/share/xscreensaver/config/\\fImodule\\fP.xml\nXScreenSaver's settings for each module.\n"
       ".TP\n.I ~/.xscreensaver\nXScreenSaver's settings, whose programs the registration changes (backup: "
       "\\fI~/.xscreensaver.menuvox\\-savers.bak\\fR).\n";
  m += ".SH SEE ALSO\n.BR xscreensaver (1),\n.BR xscreensaver\\-settings (1)\n";
  std::ofstream out(argv[2], std::ios::binary);
  out << m;
  // Buffered output may reach the disk only on closing, so the state is tested after it; a full
  // disk then ends in status 1.
  out.close();
  if (!out) {
    std::fprintf(stderr, "manpage: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
