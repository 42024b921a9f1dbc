# The commands people type; CMake does the work.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
TCLSH      ?= tclsh

# No "Entering directory" lines from the builds that CMake's makefiles run, and no "Built
# target" line per target: the build shows what it compiles and links, and the warnings.
MAKEFLAGS += --no-print-directory
CONFIGURE  = -DCMAKE_TARGET_MESSAGES=OFF

.PHONY: all build test demo bench asan-test install clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Each suite prints one line per test file (Tcl) or only its failures and totals (GoogleTest);
# `cd $(BUILD) && ctest --output-on-failure` runs the same suites.
test: build
	@sh $(BUILD)/run-tests

demo: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) examples/demo.tcl

bench: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/bench.tcl $(BENCH_ARGS)

asan-test:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEM_SANITIZE=ON -DKEM_COUNT_RECORDS=ON $(CONFIGURE) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@sh $(ASAN_BUILD)/run-tests

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
