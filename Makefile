# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAVER ?= blood

.PHONY: run test build configure deps test-deps clean

deps:
	@tools/scripts/install-deps

test-deps:
	@tools/scripts/install-deps --test

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD).configure.log 2>&1 || { cat $(BUILD).configure.log; exit 1; }

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

# In a window when there is a display; otherwise headless, writing a picture.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Running $(SAVER) in a window: press a key or move the mouse to end it."; \
	  $(BUILD)/bin/$(SAVER) --drive C=$(BUILD)/sample; \
	else \
	  $(BUILD)/bin/$(SAVER) --headless --drive C=$(BUILD)/sample --input 4:key=Escape \
	    --snapshot 2=$(BUILD)/$(SAVER).png --record $(BUILD)/$(SAVER).gif --report $(BUILD)/$(SAVER).json && \
	  echo "No display here: ran $(SAVER) headless; picture in $(BUILD)/$(SAVER).png, animation in $(BUILD)/$(SAVER).gif"; \
	fi

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
