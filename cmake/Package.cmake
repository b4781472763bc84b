# `make package`: a Debian package of the modules, the chooser, the
# XScreenSaver settings files, the sample media, the man page and the desktop
# entry, depending on the Debian libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME menuvox-savers)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "MenuVox screen savers <menuvox-savers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen savers of the MenuVox DOS shell, for XScreenSaver and the desktop")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Eleven screen-saver modules of the MenuVox shell for DOS, each run on a small\n"
  "virtual PC with a VGA: a walking baby, line arts, four logo savers, an FLI\n"
  "player, a PCX viewer, the shell's logo, a starfield and blood. They run in a\n"
  "window, headless, and as XScreenSaver hacks with settings files for its dialog.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)   # a few seconds faster to build than xz, for a few MB more
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xscreensaver")
set(CPACK_STRIP_FILES OFF)   # the modules are stripped of debug information already
# Packaging and installing build only what they install, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
