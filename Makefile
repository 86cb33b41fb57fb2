# plasmascape: `make run` to fly, `make test` to check everything.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BIN := build/release/plasmascape

.PHONY: all deps configure build run test bench asan clean

all: build

deps:
	@scripts/install-deps

build/release/CMakeCache.txt: | deps
	cmake --preset release

configure: deps build/release/CMakeCache.txt

build: configure
	cmake --build --preset release -j $(JOBS)

run: build
	$(BIN) $(ARGS)

test: build
	ctest --preset release -j $(JOBS)

bench: build
	build/release/plasmascape-bench $(BENCH_ARGS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

clean:
	rm -rf build
