# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAVER ?=
DEMO ?= 8

.PHONY: run test build configure deps test-deps clean web run-web web-deps dos run-dos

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
# The modules are taken from an install into $(BUILD)/desktop, as a user has them.
run: build
	@cmake --install $(BUILD) --prefix $(abspath $(BUILD))/desktop > $(BUILD)/desktop.install.log
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -n "$(SAVER)" ]; then \
	  echo "Running $(SAVER) in a window: press a key or move the mouse to end it."; \
	  $(BUILD)/desktop/bin/savers $(BUILD)/desktop/bin $(SAVER); \
	elif [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "The demo reel: each module for $(DEMO) seconds (a key or the mouse skips one, Ctrl-C stops)."; \
	  $(BUILD)/desktop/bin/savers --demo $(DEMO) $(BUILD)/desktop/bin; \
	elif [ -n "$(SAVER)" ]; then \
	  $(BUILD)/bin/$(SAVER) --headless --drive C=$(BUILD)/sample --input 4:key=Escape \
	    --snapshot 2=$(BUILD)/$(SAVER).png --record $(BUILD)/$(SAVER).gif --report $(BUILD)/$(SAVER).json && \
	  echo "No display here: ran $(SAVER) headless; picture in $(BUILD)/$(SAVER).png, animation in $(BUILD)/$(SAVER).gif"; \
	else \
	  $(BUILD)/desktop/bin/savers --previews $(BUILD)/previews $(BUILD)/desktop/bin && \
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
