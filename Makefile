# make        installs what is missing (scripts/deps) and builds every preset
# make test   the same, then runs every test, native and Windows
# make demo   builds, then runs the plugin in the demo host
# make fuzz   runs every fuzz target FUZZ_SECONDS seconds (60) with FUZZ_JOBS jobs (1) each
JOBS ?= $(shell nproc)
PRESETS := native native-release win32

.PHONY: all build deps test demo dist fuzz clean $(PRESETS)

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

fuzz: deps
	fuzz/run-fuzzers

dist: build
	scripts/dist

clean:
	rm -rf build
