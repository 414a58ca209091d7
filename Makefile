# make        installs what is missing (scripts/deps) and builds every preset
# make test   the same, then runs every test, native and Windows
# make demo   builds only what the demo needs (the plugin, spxhost.exe, ewdat.exe), then runs
#             the plugin in the demo host; PAGE=FILE.html also builds page-from-html
# make dist   builds the plugin and ewdat.exe, then packs the release zip
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
PRESETS := native native-release win32

# The Windows programs that the demo and the release zip are made of.
DEMO_TARGETS := Entrywarden spxhost ewdat
DIST_TARGETS := Entrywarden ewdat

.PHONY: all build deps test demo dist clean $(PRESETS)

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

demo: deps
	@echo "make demo: building $(DEMO_TARGETS) for Windows in build/win32"
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS) --target $(DEMO_TARGETS)
	$(if $(and $(PAGE),$(filter-out %.json,$(PAGE))),\
	  @echo "make demo: building page-from-html in build/native-release" && \
	  cmake --preset native-release >/dev/null && \
	  cmake --build --preset native-release -j $(JOBS) --target page-from-html)
	@scripts/demo $(if $(PAGE),--page $(PAGE))

dist: deps
	@echo "make dist: building $(DIST_TARGETS) for Windows in build/win32"
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS) --target $(DIST_TARGETS)
	@scripts/dist

clean:
	rm -rf build
