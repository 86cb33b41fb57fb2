# plasmascape: `make run` to fly, `make test` to check everything.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BIN := build/release/plasmascape

.PHONY: all deps deps-run deps-test deps-web deps-package configure build run test web serve \
        package bench bench-web asan fuzz fuzz-configure fuzz-build fuzz-smoke lint soak \
        docs windows windows-deps web-configure windows-configure clean help

all: build ## the same as build

# Every target with what it does: the text after "##" on its line.
help: ## this list
	@awk -F ':.*## ' '/^[a-z][a-z -]*:.*## / { printf "  %-42s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

# scripts/install-deps installs a set of packages: run (build and run),
# test, web, package; `deps` installs them all.
deps: ## install every package set but windows (scripts/install-deps all)
	@scripts/install-deps all
deps-run deps-test deps-web deps-package: ## install one set (scripts/install-deps SET)
	@scripts/install-deps $(@:deps-%=%)

# The suites and benchmarks are configured in once the test set is there;
# `make run` alone leaves them out, so that it needs only the run set.
configure: deps-test ## configure build/release with the tests and benchmarks
	@grep -qs '^PLASMASCAPE_TESTS:BOOL=ON' build/release/CMakeCache.txt && \
	  grep -qs '^PLASMASCAPE_BENCH:BOOL=ON' build/release/CMakeCache.txt || \
	  cmake --preset release -DPLASMASCAPE_TESTS=ON -DPLASMASCAPE_BENCH=ON

build: configure ## build build/release: the program, its tests and benchmarks
	cmake --build --preset release -j $(JOBS)

run: deps-run ## install the run set, build the program and fly (ARGS="..." for options)
	@test -f build/release/CMakeCache.txt || \
	  cmake --preset release -DPLASMASCAPE_TESTS=OFF -DPLASMASCAPE_BENCH=OFF
	cmake --build --preset release -j $(JOBS) --target plasmascape
	$(BIN) $(ARGS)

# The browser tests need the web build, the wine lane the Windows one;
# without them ctest would skip those.
test: build web windows ## every suite: release, web and Windows builds, browsers, wine, fuzz smoke
	PLASMASCAPE_WEB_REQUIRED=1 PLASMASCAPE_WINDOWS_REQUIRED=1 ctest --preset release -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-smoke

# The page for the browser (Debian's emscripten): build/web/site holds the
# page alone (index.html, plasmascape.js, plasmascape.wasm, ...); serve that
# folder with any static server.
# zlib, libpng, giflib and libwebp for it are built first, into build/web-deps.
web: web-configure ## the page for the browser in build/web/site (Debian's emscripten)
	cmake --build --preset web -j $(JOBS)

web-configure: deps-web ## configure the page's build (its libraries first)
	scripts/build-web-libs
	cmake --preset web

# The page on http://127.0.0.1:8000/ (PORT=N for another), gzipped as a
# production server sends it.
PORT ?= 8000
serve: web ## serve the page on http://127.0.0.1:8000/ (PORT=N for another), gzipped
	node scripts/serve.mjs build/web/site $(PORT)

# The libraries of the Windows cross build (Debian's mingw-w64), built from
# Debian's source packages into build/windows-deps (nothing to do when
# they are built: the scripts keep stamps); FFmpeg's, for the video clips,
# by a script of their own, so that a change to one set rebuilds only it.
windows-deps: ## the Windows libraries, built from Debian's sources into build/windows-deps
	@scripts/install-deps windows
	scripts/build-windows-libs
	scripts/build-windows-video-libs

windows-configure: windows-deps ## configure the Windows build (its libraries first)
	cmake --preset windows

# 64-bit Windows: build/windows/plasmascape.exe, with its icon and version
# information and the DLLs it loads beside it, and what a Windows user
# downloads (README, On Windows): build/windows/package/
# plasmascape-VERSION-win64.zip and plasmascape-VERSION-win64-setup.exe
# (packaging/windows), checked as a user gets them, under wine
# (tests/install/windows-check). `make test` runs the exe under wine too
# (tests/windows/wine_test.py); the wine prefix is build/windows/wine.
VERSION := $(shell awk '/^project.plasmascape VERSION/ { print $$3 }' CMakeLists.txt)
WINDOWS_PACKAGE := build/windows/package/plasmascape-$(VERSION)-win64
windows: windows-configure ## the Windows exe and its zip and installer, checked under wine
	cmake --build --preset windows -j $(JOBS) --target all windows-package
	tests/install/windows-check $(WINDOWS_PACKAGE).zip $(WINDOWS_PACKAGE)-setup.exe

# A .deb of the installed tree (build/package, prefix /usr), checked by
# lintian and by running the binary from the unpacked package.
package: deps-package ## the .deb in build/package, checked with lintian
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	rm -f build/package/plasmascape_*.deb
	cpack --preset deb
	tests/install/deb-check build/package/plasmascape_*.deb

# One table of the budgets (bench/table.py); the whole Google Benchmark
# suite is build/release/plasmascape-bench.
bench: build ## the budgets' table (bench/table.py)
	@python3 bench/table.py build/release $(BENCH_ARGS)

# The page's size, first frame and CPU use in Debian's Chromium (a minute
# or two).
bench-web: build web ## the page's size, first frame and CPU use in Chromium
	node bench/web.mjs

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps-test ## the suite under AddressSanitizer and UndefinedBehaviorSanitizer
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

# libFuzzer targets (clang, in build/fuzz, apart from the gcc build): each
# runs FUZZ_TIME seconds from the seed corpus in fuzz/corpus; whatever it
# finds is written to build/fuzz/findings.
FUZZ_TIME ?= 60
FUZZ_TARGETS := keyboard keyscript options drawing

fuzz-configure: deps-test ## configure the libFuzzer targets in build/fuzz
	cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DPLASMASCAPE_WERROR=ON \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

fuzz-build: fuzz-configure ## build the libFuzzer targets
	cmake --build build/fuzz -j $(JOBS)

fuzz: fuzz-build ## run each fuzz target FUZZ_TIME seconds
	@mkdir -p build/fuzz/findings build/fuzz/logs
	@for t in $(FUZZ_TARGETS); do \
	  echo "fuzz: $$t for $(FUZZ_TIME) s (log: build/fuzz/logs/$$t.log)"; \
	  build/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(CURDIR)/build/fuzz/findings/$$t- \
	    $(CURDIR)/build/fuzz/corpus/$$t $(CURDIR)/fuzz/corpus/$$t > build/fuzz/logs/$$t.log 2>&1; \
	  rc=$$?; \
	  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' build/fuzz/logs/$$t.log; \
	  if [ $$rc -ne 0 ]; then tail -n 40 build/fuzz/logs/$$t.log; exit 1; fi; \
	done

# A few seconds of each fuzz target over its corpus (part of `make test`).
fuzz-smoke: fuzz-build ## a few seconds of each fuzz target (part of make test)
	ctest --test-dir build/fuzz -j $(JOBS) --output-on-failure --no-tests=error

# Everything we ship, any finding failing (scripts/lint): the C++ against
# .clang-format and .clang-tidy (every unit of the native, Windows, page
# and fuzz builds), the JavaScript against ESLint (eslint.config.mjs), the
# Python against flake8 (.flake8), the shell scripts against shellcheck
# (.shellcheckrc); JOBS at once. It needs the builds configured, not built
# (the Windows and page builds' libraries first, as for `make windows` and
# `make web`).
lint: configure fuzz-configure web-configure windows-configure ## clang-format, clang-tidy, ESLint, flake8, shellcheck
	JOBS=$(JOBS) scripts/lint

# 1,000,000 headless passes under a long random key script, resident memory
# sampled every second (not part of `make test`).
soak: build ## 1,000,000 headless passes, memory sampled every second
	scripts/soak $(BIN)

# The house's picture (docs/architecture.md): docs/architecture.dot, made
# from the folders' CMakeLists.txt as every build makes it
# (cmake/ArchitectureMap.cmake), rendered with Graphviz.
docs: ## docs/architecture.dot from the CMake files, and its svg with Graphviz
	@command -v dot >/dev/null || scripts/install-deps test
	cmake -DROOT=$(CURDIR) -DOUT=$(CURDIR)/docs/architecture.dot -P cmake/ArchitectureMap.cmake
	dot -Tsvg docs/architecture.dot -o docs/architecture.svg

clean: ## delete build/
	rm -rf build
