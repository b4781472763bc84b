# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAVER ?=
DEMO ?= 8

.PHONY: run package test build configure deps test-deps clean web run-web web-deps dos run-dos

deps:
	@tools/scripts/install-deps

test-deps:
	@tools/scripts/install-deps --test

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD).configure.log 2>&1 || { cat $(BUILD).configure.log; exit 1; }

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo reel in a window when there is a display (SAVER=name runs just that
# module); otherwise headless, writing a preview picture of every module.
# Builds only what it runs, and installs it into $(BUILD)/desktop as a user has it.
DESKTOP = $(abspath $(BUILD))/desktop
run: deps configure
	@if [ -n "$(SAVER)" ] && ! grep -q '^$(SAVER) | ' savers/modules.txt; then \
	  echo "No module '$(SAVER)'. The modules: $$(sed -n 's/^\([a-z0-9]*\) | .*/\1/p' savers/modules.txt | tr '\n' ' ')"; exit 2; fi
	@echo "Building the modules and the chooser (log: $(BUILD)/run-build.log) ..."
	@cmake --build $(BUILD) -j $(JOBS) --target desktop > $(BUILD)/run-build.log 2>&1 || { tail -40 $(BUILD)/run-build.log; exit 1; }
	@cmake --install $(BUILD) --prefix $(DESKTOP) > $(BUILD)/desktop.install.log 2>&1 || { cat $(BUILD)/desktop.install.log; exit 1; }
	@echo "Installed into $(DESKTOP)"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -n "$(SAVER)" ]; then \
	  echo "Running $(SAVER) in a window: press a key or move the mouse to end it."; \
	  $(DESKTOP)/bin/menuvox-savers $(SAVER); \
	elif [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "The demo reel: each module for $(DEMO) seconds (a key or the mouse skips one, Ctrl-C stops)."; \
	  $(DESKTOP)/bin/menuvox-savers --demo $(DEMO); \
	elif [ -n "$(SAVER)" ]; then \
	  $(DESKTOP)/libexec/menuvox-savers/$(SAVER) --headless --time 12:00 --input 4:key=Escape \
	    --drive C=$(DESKTOP)/share/menuvox-savers/sample \
	    --snapshot 2=$(BUILD)/$(SAVER).png --record $(BUILD)/$(SAVER).gif --record $(BUILD)/$(SAVER).mp4 \
	    --report $(BUILD)/$(SAVER).json && \
	  echo "No display here: ran $(SAVER) headless; picture in $(BUILD)/$(SAVER).png, animation in $(BUILD)/$(SAVER).gif and $(BUILD)/$(SAVER).mp4"; \
	else \
	  $(DESKTOP)/bin/menuvox-savers --previews $(BUILD)/previews > $(BUILD)/previews.log && \
	  echo "No display here: ran every module headless; a picture of each in $(BUILD)/previews/"; \
	fi

# The gallery for the browser in $(BUILD)/web/ (Debian's emscripten).
web-deps:
	@tools/scripts/install-deps --web

web: deps web-deps configure
	@cmake --build $(BUILD) --target web -j $(JOBS)

# Serves the gallery on this machine only; Ctrl-C stops it.
WEB_PORT ?= 8000
run-web: web
	@echo "The gallery: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	@cd $(BUILD)/web && exec python3 -m http.server --bind 127.0.0.1 $(WEB_PORT) 2>/dev/null

# A Debian package: $(BUILD)/menuvox-savers_<version>_amd64.deb.
package: deps configure
	@echo "Building (log: $(BUILD)/package-build.log) ..."
	@cmake --build $(BUILD) -j $(JOBS) --target desktop > $(BUILD)/package-build.log 2>&1 || { tail -40 $(BUILD)/package-build.log; exit 1; }
	@# cpack rewrites install_manifest.txt; keep the one of the user's own install for make uninstall.
	@cd $(BUILD) && { [ ! -f install_manifest.txt ] || cp -p install_manifest.txt install_manifest.txt.keep; } && \
	  { cpack -G DEB > package.log 2>&1; status=$$?; \
	    if [ -f install_manifest.txt.keep ]; then mv install_manifest.txt.keep install_manifest.txt; else rm -f install_manifest.txt; fi; \
	    [ $$status -eq 0 ] || { cat package.log; exit 1; }; }
	@echo "Package: $$(ls $(BUILD)/menuvox-savers_*_amd64.deb) (install: sudo dpkg -i it, then menuvox-savers --register-xscreensaver)"

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The modules as real DOS programs in $(BUILD)/dos (needs g++-multilib).
dos: test-deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target dos
	@echo "The DOS programs in $(BUILD)/dos/ (bytes):"; cd $(BUILD)/dos && for f in *.EXE; do printf "  %-13s %7d\n" $$f $$(stat -c %s $$f); done

# One of them in DOSBox's window: make run-dos SAVER=name
run-dos: dos
	@tools/scripts/run-dos $(BUILD) $(SAVER)

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
