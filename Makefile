# The commands of the README: `make run`, `make check` and `make check-release`.
JOBS ?= $(shell nproc)

.PHONY: all deps run check check-release build-debug build-release clean

all: check

deps:
	@scripts/install-deps

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-debug: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

run: build-release
	@scripts/install-help >/dev/null
	@exec build/release/app/korvane

check: deps
	@scripts/check-layers || exit 1; \
	start=$$(date +%s); \
	cmake --preset debug >/dev/null && cmake --build --preset debug -j $(JOBS) || exit 1; \
	built=$$(date +%s); \
	echo "debug build time: $$((built - start)) s"; \
	ctest --preset debug -j $(JOBS); rc=$$?; \
	echo "debug test time: $$(( $$(date +%s) - built )) s"; \
	exit $$rc

# The optimized build, without the sanitizers, with the tests of the lower libraries (the
# release-tests preset): faults that only an optimized build shows.
check-release: deps
	@start=$$(date +%s); \
	cmake --preset release-tests >/dev/null && cmake --build --preset release-tests -j $(JOBS) || exit 1; \
	built=$$(date +%s); \
	echo "release build time: $$((built - start)) s"; \
	ctest --preset release-tests -j $(JOBS); rc=$$?; \
	echo "release test time: $$(( $$(date +%s) - built )) s"; \
	exit $$rc

clean:
	rm -rf build
