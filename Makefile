# The commands people type; CMake does the work.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
TCLSH      ?= tclsh

# No "Entering directory" lines from the builds that CMake's makefiles run, and no "Built
# target" line per target: the build shows what it compiles and links, and the warnings.
MAKEFLAGS += --no-print-directory
CONFIGURE  = -DCMAKE_TARGET_MESSAGES=OFF

.PHONY: all build test test-tools demo bench bench-tools bench-plot bench-floors asan-test fuzz fuzz-check fuzz-build fuzz-tools install clean format format-check

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Each suite prints one line per test file (Tcl) or only its failures and totals (GoogleTest);
# `cd $(BUILD) && ctest --output-on-failure` runs the same suites.
# What the companion packages and their tests use beyond Tcl, installed with apt-get where
# missing (as root on Debian; elsewhere a line says what is missing and the tests that need it
# are skipped): tcllib, TDBC with its SQLite driver, a PostgreSQL server, Chromium for the
# browser test and Tcl's Thread package.
TEST_PACKAGES = tcllib tcl8.6-tdbc tcl8.6-tdbc-sqlite3 tcl8.6-tdbc-postgres libsqlite3-tcl \
  postgresql chromium tcl-thread
test-tools:
	@need=""; for pkg in $(TEST_PACKAGES); do \
	  dpkg -s $$pkg >/dev/null 2>&1 || need="$$need $$pkg"; \
	done; \
	if [ -n "$$need" ]; then \
	  echo "installing:$$need"; \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$need) \
	    >/dev/null || echo "make: could not install$$need; the tests that need them are skipped"; \
	fi

test: build test-tools
	@sh $(BUILD)/run-tests

# The C and C++ sources in the committed style (.clang-format); format-check lists the files
# that drift from it and fails if there are any.
FORMAT_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/unit/*.cpp' 'tests/fuzz/*.cpp' \
  'examples/*.c' 'examples/*.h' 2>/dev/null)
CLANG_FORMAT ?= clang-format
format:
	@$(CLANG_FORMAT) -i $(FORMAT_SOURCES)
format-check:
	@drift=""; for f in $(FORMAT_SOURCES); do \
	  $(CLANG_FORMAT) --dry-run -Werror $$f >/dev/null 2>&1 || drift="$$drift $$f"; \
	done; \
	if [ -n "$$drift" ]; then echo "not in the committed style (make format):$$drift"; exit 1; fi

demo: build test-tools
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) examples/demo.tcl

# The benchmarks need SQLite's Tcl binding, tcllib and TDBC, and the plot gnuplot: installed
# where missing; bench/sqlrel.tcl a PostgreSQL server and TDBC's driver for it.
# Their DuckDB columns need node and npm, installed where missing if apt-get can; without
# them the bench says so and leaves those columns empty.
bench-tools:
	@need=""; for pkg in libsqlite3-tcl tcllib tcl8.6-tdbc tcl8.6-tdbc-sqlite3 \
	    tcl8.6-tdbc-postgres postgresql $(BENCH_PACKAGES); do \
	  dpkg -s $$pkg >/dev/null 2>&1 || need="$$need $$pkg"; \
	done; \
	if [ -n "$$need" ]; then \
	  echo "installing:$$need"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$need; \
	fi
	@need=""; command -v node >/dev/null 2>&1 || need="$$need nodejs"; \
	command -v npm >/dev/null 2>&1 || need="$$need npm"; \
	if [ -n "$$need" ]; then \
	  echo "installing:$$need"; \
	  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$need; } \
	    || echo "bench-tools: could not install$$need; the bench runs without DuckDB"; \
	fi

bench: build bench-tools
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/bench.tcl $(BENCH_ARGS)
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/format.tcl
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/sql.tcl
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/durable.tcl
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/sqlrel.tcl

# For the workloads of one command per tuple: how much of kem's time is Tcl's own work.
bench-floors: build bench-tools
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/floors.tcl $(BENCH_ARGS)

# The benchmarks, then kem's, SQLite's and DuckDB's one-thread times against the size, one
# panel per workload.
bench-plot: BENCH_PACKAGES = gnuplot-nox
bench-plot: build bench-tools
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) bench/bench.tcl -plot $(CURDIR)/$(BUILD)/bench.png $(BENCH_ARGS)

asan-test:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEM_SANITIZE=ON -DKEM_COUNT_RECORDS=ON $(CONFIGURE) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@sh $(ASAN_BUILD)/run-tests

# Fuzzing needs clang and its sanitizer and libFuzzer runtimes.
fuzz-tools:
	@need=""; for pkg in clang libclang-rt-14-dev; do \
	  dpkg -s $$pkg >/dev/null 2>&1 || need="$$need $$pkg"; \
	done; \
	if [ -n "$$need" ]; then \
	  echo "installing:$$need"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$need; \
	fi

fuzz-build: fuzz-tools
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEM_FUZZ=ON $(CONFIGURE) \
	  -DKEM_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every fuzz target at once for FUZZ_SECONDS, seeded from the committed seeds and from the
# values the test suite reads (extracted with the normal build).
fuzz: build fuzz-build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) tests/fuzz/make_seeds.tcl $(FUZZ_BUILD)/seeds
	tests/fuzz/run.sh fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Replays the committed seeds and regression inputs once: quick enough for every CI run.
fuzz-check: fuzz-build
	tests/fuzz/run.sh check $(FUZZ_BUILD)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# Random differential test of the relation algebra against its plain-Tcl model, for
# DIFF_SECONDS seconds; DIFF_ARGS passes more options (-seed N, -steps N, -quiet, ...).
# DIFF_ARGS="-trace file" keeps the commands of the round that crashed, if one does.
DIFF_SECONDS ?= 60
.PHONY: differential
differential: build
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) tests/differential.tcl -seconds $(DIFF_SECONDS) $(DIFF_ARGS)

# Random expressions of kem::sql rel against relation, on SQLite and (where a server can start)
# PostgreSQL, for SQLREL_SECONDS seconds; SQLREL_ARGS passes more (-seed N, -maxdepth N, -quiet).
SQLREL_SECONDS ?= 60
.PHONY: sqlrel-differential
sqlrel-differential: build test-tools
	TCLLIBPATH=$(CURDIR)/$(BUILD) $(TCLSH) tests/sql_rel_differential.tcl -seconds $(SQLREL_SECONDS) $(SQLREL_ARGS)
