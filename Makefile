# make        installs what is missing (scripts/deps) and builds every preset
# make test   the same, then runs every test, native and Windows
# make demo   builds, then runs the plugin in the demo host
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
PRESETS := native native-release win32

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

# The demo builds only the Windows programs that it runs, and page-from-html for PAGE=FILE.html.
DEMO_TARGETS := Entrywarden spxhost ewdat
demo: deps
	@echo "make demo: building $(DEMO_TARGETS) for Windows in build/win32"
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS) --target $(DEMO_TARGETS)
	$(if $(and $(PAGE),$(filter-out %.json,$(PAGE))),\
	  @echo "make demo: building page-from-html in build/native-release" && \
	  cmake --preset native-release >/dev/null && \
	  cmake --build --preset native-release -j $(JOBS) --target page-from-html)
	@scripts/demo $(if $(PAGE),--page $(PAGE))

dist: build
	scripts/dist

clean:
	rm -rf build
