# make        installs what is missing (scripts/deps) and builds every preset
# make test   the same, then runs every test, native and Windows
# make demo   builds, then runs the plugin in the demo host
# make soak   N cycles of the panel in two hosts under Wine (CYCLES=N, more than 100, default 10000)
# make fuzz   runs every fuzz target FUZZ_SECONDS seconds (60) with FUZZ_JOBS jobs (1) each
# make bench  builds the native release, prints the table of benchmarks against their references
#             and fails when a bound is missed
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
PRESETS := native native-release win32

.PHONY: all build deps test demo bench dist fuzz soak clean $(PRESETS)

all: build

deps:
	scripts/deps

build: deps
	$(MAKE) --no-print-directory $(PRESETS)

$(PRESETS):
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)

test: build
	scripts/run-tests

# The demo builds only the Windows programs that it runs, the native ewdat that README's examples
# run on the demo's data file, and page-from-html for PAGE=FILE.html.
DEMO_TARGETS := Entrywarden spxhost ewdat
DEMO_NATIVE_TARGETS := ewdat $(if $(and $(PAGE),$(filter-out %.json,$(PAGE))),page-from-html)
demo: deps
	@echo "make demo: building $(DEMO_TARGETS) for Windows in build/win32"
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS) --target $(DEMO_TARGETS)
	@echo "make demo: building $(strip $(DEMO_NATIVE_TARGETS)) in build/native-release"
	@cmake --preset native-release >/dev/null
	@cmake --build --preset native-release -j $(JOBS) --target $(DEMO_NATIVE_TARGETS)
	@scripts/demo $(if $(PAGE),--page $(PAGE))

fuzz: deps
	JOBS=$(JOBS) fuzz/run-fuzzers

bench: deps
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS) --target ew_bench
	build/native-release/bench/ew_bench $(BENCH_ARGS)

dist: build
	scripts/dist

# Only the host and the plugin are needed; the number of cycles is checked before anything is
# installed, built or started (scripts/soak starts its display itself).
soak:
	@scripts/soak --check $(CYCLES)
	$(MAKE) deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target spxhost Entrywarden
	scripts/soak $(CYCLES)

clean:
	rm -rf build
