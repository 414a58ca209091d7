# make        installs what is missing (scripts/deps) and builds every preset
# make test   the same, then runs every test, native and Windows
# make demo   builds, then runs the plugin in the demo host
# make bench  builds the native release and prints the table of benchmarks against their limits
JOBS ?= $(shell nproc)
PRESETS := native native-release win32

.PHONY: all build deps test demo bench dist clean $(PRESETS)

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

demo: build
	scripts/demo $(if $(PAGE),--page $(PAGE))

bench: deps
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS) --target ew_bench
	build/native-release/bench/ew_bench $(BENCH_ARGS)

dist: build
	scripts/dist

clean:
	rm -rf build
