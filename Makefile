# The commands people type; CMake does the work.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
TCLSH      ?= tclsh

.PHONY: all build test demo bench asan-test install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure

demo: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) examples/demo.tcl

bench: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/bench.tcl $(BENCH_ARGS)

asan-test:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEM_SANITIZE=ON -DKEM_COUNT_RECORDS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Random differential test of the relation algebra against its plain-Tcl model, for
# DIFF_SECONDS seconds; DIFF_ARGS passes more options (-seed N, -steps N, -quiet, ...).
# DIFF_ARGS="-trace file" keeps the commands of the round that crashed, if one does.
DIFF_SECONDS ?= 60
.PHONY: differential
differential: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) tests/differential.tcl -seconds $(DIFF_SECONDS) $(DIFF_ARGS)
