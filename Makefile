# The README's commands: `make demo`, `make test`; also `make build`, `make install`,
# `make uninstall`, `make deb`, `make bench`, `make lint`, `make windows` (the Windows x64 zip)
# and `make check-windows` (the Windows suite under wine).
#
# Two builds: $(BUILD) is the test build (warnings are errors, the tests and the dev server, also
# what `make demo` runs); $(RELEASE) is what `make build`, `make install` and `make deb` make
# (no tests, no -Werror, so a newer compiler's new warnings never stop an install). Only the test,
# benchmark and demo targets install test tools.
JOBS    ?= $(shell nproc)
# Tests mostly wait on sockets, terminals and timers: twice as many run at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PREFIX  ?= /usr/local
DESTDIR ?=
CMAKE   := cmake
BUILD   := build
RELEASE ?= build-release
ASAN    := build-asan
TSAN    := build-tsan
LINT    := build-lint
WINDOWS := build-windows
CONFIG  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDELOOM_WERROR=ON
# The g++ test build keeps line tables (-g1: backtraces name file and line) without the full debug
# information, which costs the most time in compiling and linking.
GCC_CONFIG := -DCMAKE_CXX_COMPILER=g++ $(CONFIG) -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# The sanitizer builds: clang, line tables only (what a sanitizer's stack trace shows) and -O1,
# which the sanitizers are made for, so that they compile and link in less time.
SANITIZE_CONFIG := -DCMAKE_CXX_COMPILER=clang++ $(CONFIG) \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
RELEASE_CONFIG := -DCMAKE_BUILD_TYPE=Release -DTIDELOOM_TESTS=OFF -DTIDELOOM_DEVSERVER=OFF
# The Windows x64 cross build: its libraries under $(WINDOWS)/deps (scripts/build-windows-deps),
# its tests under wine, the dev server and the Linux program for them from $(BUILD).
WINDOWS_CONFIG := -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake -DTIDELOOM_WINDOWS_DEPS=$(CURDIR)/$(WINDOWS)/deps/prefix \
  -DCMAKE_BUILD_TYPE=Release -DTIDELOOM_WERROR=ON -DTIDELOOM_DEVSERVER=OFF -DTIDELOOM_NATIVE_BUILD=$(CURDIR)/$(BUILD)

FUZZ_SECONDS ?= 60

.PHONY: all deps deps-package deps-test deps-windows build install uninstall deb test lint test-gcc test-asan \
        test-tsan windows check-windows bench fuzz demo clean

all: build

deps:
	@scripts/install-deps build

deps-package:
	@scripts/install-deps package

deps-test:
	@scripts/install-deps test

deps-windows:
	@scripts/install-deps windows
	scripts/build-windows-deps $(WINDOWS)/deps $(JOBS)

$(RELEASE)/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_CXX_COMPILER=g++ $(RELEASE_CONFIG)

build: deps $(RELEASE)/CMakeCache.txt
	$(CMAKE) --build $(RELEASE) -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(RELEASE) --prefix "$(PREFIX)"

# Removes exactly the files that `make install` puts under this PREFIX and DESTDIR: the list comes
# from an install of the same build into a scratch directory.
uninstall: build
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" $(CMAKE) --install $(RELEASE) --prefix "$(PREFIX)" >/dev/null && \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  if [ -e "$(DESTDIR)$$file" ] || [ -L "$(DESTDIR)$$file" ]; then rm -f -- "$(DESTDIR)$$file" && echo "removed $(DESTDIR)$$file"; fi; \
	done < "$(RELEASE)/install_manifest.txt"

# The Debian package has a build of its own, as Debian builds its packages: the compiler and
# linker flags of dpkg-buildflags with every hardening feature (fortify, stack protector, RELRO,
# BIND_NOW, PIE) and the shared C++ runtime and utf8proc, so that their security updates reach the
# program. cpack strips it; its debug symbols go into a package of their own beside it.
DEB_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_CONFIG = -DCMAKE_BUILD_TYPE=None -DTIDELOOM_TESTS=OFF -DTIDELOOM_DEVSERVER=OFF \
  -DTIDELOOM_STATIC_CXX_RUNTIME=OFF -DTIDELOOM_STATIC_UTF8PROC=OFF

deb: deps-package
	$(CMAKE) -S . -B $(DEB_BUILD) -DCMAKE_CXX_COMPILER=g++ $(DEB_CONFIG) \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	$(CMAKE) --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	packaging/dbgsym $(DEB_BUILD)

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) $(GCC_CONFIG)

# The style checks first, then warnings as errors with g++, then the same tests under clang with
# AddressSanitizer and UndefinedBehaviorSanitizer (with a few seconds of each fuzz target over its
# seeds), then the threaded tests under ThreadSanitizer.
test: deps-test lint test-gcc test-asan test-tsan

# Layout (clang-format) and names (clang-tidy's naming check) of every source. The compile
# database covers the fuzz targets and the benchmarks too; configuring makes it, nothing is built.
lint: deps-test
	$(CMAKE) -S . -B $(LINT) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTIDELOOM_FUZZ=ON -DTIDELOOM_BENCH=ON >/dev/null
	scripts/lint $(LINT)

# The package's own build (see deb) comes first, so that its tests in ctest find it made.
test-gcc: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(MAKE) --no-print-directory deb DEB_BUILD=$(BUILD)/deb
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN) $(SANITIZE_CONFIG) -DTIDELOOM_SANITIZE=address,undefined -DTIDELOOM_FUZZ=ON
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(TEST_JOBS)

# Every fuzz target for FUZZ_SECONDS over its seeds; what it finds stays in $(ASAN)/fuzz-found/.
fuzz: deps-test
	$(CMAKE) -S . -B $(ASAN) $(SANITIZE_CONFIG) -DTIDELOOM_SANITIZE=address,undefined -DTIDELOOM_FUZZ=ON
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	set -e; for target in $(ASAN)/bin/*_fuzz; do \
	  name=$$(basename $$target _fuzz); mkdir -p $(ASAN)/fuzz-found/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  UBSAN_OPTIONS=print_stacktrace=1 $$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(ASAN)/fuzz-found/$$name- $(ASAN)/fuzz-found/$$name fuzz/corpus/$$name; \
	done

# Only the test files with Threaded tests, and the program they run.
test-tsan:
	$(CMAKE) -S . -B $(TSAN) $(SANITIZE_CONFIG) -DTIDELOOM_SANITIZE=thread -DTIDELOOM_THREADED_TESTS_ONLY=ON \
	  -DTIDELOOM_DEVSERVER=OFF
	$(CMAKE) --build $(TSAN) -j $(JOBS) --target tideloom_tests
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --output-on-failure -j $(TEST_JOBS) -R 'Threaded'

# tideloom-<version>-windows-x64.zip in $(WINDOWS): the program, the README, the licence texts.
windows: deps-windows
	$(CMAKE) -S . -B $(WINDOWS) $(WINDOWS_CONFIG)
	$(CMAKE) --build $(WINDOWS) -j $(JOBS) --target windows-zip

# The Windows suite under wine: the unit tests that need no POSIX machinery, then tideloom.exe
# against the dev server (tests/windows/).
check-windows: deps-test deps-windows $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom tideloom-devserver
	$(CMAKE) -S . -B $(WINDOWS) $(WINDOWS_CONFIG)
	$(CMAKE) --build $(WINDOWS) -j $(JOBS)
	cd $(WINDOWS) && ctest --output-on-failure -j $(TEST_JOBS)

bench: deps-test
	$(CMAKE) -S . -B build-bench -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DTIDELOOM_BENCH=ON -DTIDELOOM_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/run-all.sh build-bench

demo: deps-test $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom tideloom-devserver
	scripts/demo $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(RELEASE) $(ASAN) $(TSAN) $(LINT) $(DEB_BUILD) $(WINDOWS) build-bench
