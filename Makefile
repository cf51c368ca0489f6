# The README's commands: `make demo`, `make test`; also `make check` (what CI runs), `make build`,
# `make install`, `make uninstall`, `make deb [ARCH=arm64|armhf]`, `make bench`, `make lint`,
# `make windows` (the Windows x64 zip) and `make check-windows` (the Windows suite under wine).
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

# The cross targets: Linux on ARM boards, built with Debian's cross compilers and multiarch
# libraries (scripts/install-deps cross-arm) and tested under qemu-user. Each has a toolchain file,
# a dependency group and a build tree build-TARGET; CROSS_CONFIG_TARGET adds to its test build.
# The dashboard's terminal tests run once, on arm64. Another target joins by these four lines and
# its name in CROSS_TARGETS.
CROSS_TARGETS := arm64 armhf
CROSS_TOOLCHAIN_arm64 := cmake/linux_arm64.cmake
CROSS_TOOLCHAIN_armhf := cmake/linux_armhf.cmake
CROSS_DEPS_arm64 := cross-arm
CROSS_DEPS_armhf := cross-arm
CROSS_CONFIG_armhf := -DTIDELOOM_TERMINAL_TESTS=OFF
CROSS_TRIPLET_arm64 := aarch64-linux-gnu
CROSS_TRIPLET_armhf := arm-linux-gnueabihf

# make build ARCH=arm64 (or armhf) builds the program for that board in build-release-ARCH, make deb
# ARCH=… packs it from build-deb-ARCH; no ARCH, or the machine's own, is the native build.
ARCH ?=
ifneq ($(filter-out $(shell dpkg --print-architecture 2>/dev/null),$(ARCH)),)
  ifeq ($(filter $(ARCH),$(CROSS_TARGETS)),)
    $(error ARCH=$(ARCH) is no target of this build; the cross targets are: $(CROSS_TARGETS))
  endif
  RELEASE ?= build-release-$(ARCH)
  DEB_BUILD ?= build-deb-$(ARCH)
  TARGET_CONFIG := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(CROSS_TOOLCHAIN_$(ARCH))
  TARGET_DEPS := $(CROSS_DEPS_$(ARCH))
  # dpkg-buildflags gives the target's flags; the debug symbols are split by the target's binutils.
  DEB_TARGET := DEB_HOST_ARCH=$(ARCH)
  DBGSYM_TOOLS := OBJCOPY=$(CROSS_TRIPLET_$(ARCH))-objcopy READELF=$(CROSS_TRIPLET_$(ARCH))-readelf
endif
TARGET_CONFIG ?= -DCMAKE_CXX_COMPILER=g++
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

# What `make check` runs after `make test`, in this order.
CHECK_SUITES ?= test-asan test-tsan test-cross check-windows

.PHONY: all deps deps-package deps-test deps-windows build install uninstall deb test check lint test-gcc \
        test-asan test-tsan test-cross $(addprefix test-,$(CROSS_TARGETS)) $(addprefix build-cross-,$(CROSS_TARGETS)) \
        $(addprefix ctest-cross-,$(CROSS_TARGETS)) windows check-windows bench fuzz demo clean

all: build

deps:
	@scripts/install-deps build $(TARGET_DEPS)

deps-package:
	@scripts/install-deps package $(TARGET_DEPS)

deps-test:
	@scripts/install-deps test

deps-windows:
	@scripts/install-deps windows
	scripts/build-windows-deps $(WINDOWS)/deps $(JOBS)

$(RELEASE)/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(RELEASE) $(TARGET_CONFIG) $(RELEASE_CONFIG)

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
DEB_FLAGS = $(DEB_TARGET) DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_CONFIG = -DCMAKE_BUILD_TYPE=None -DTIDELOOM_TESTS=OFF -DTIDELOOM_DEVSERVER=OFF \
  -DTIDELOOM_STATIC_CXX_RUNTIME=OFF -DTIDELOOM_STATIC_UTF8PROC=OFF

deb: deps-package
	$(CMAKE) -S . -B $(DEB_BUILD) $(TARGET_CONFIG) $(DEB_CONFIG) \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	$(CMAKE) --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	$(DBGSYM_TOOLS) packaging/dbgsym $(DEB_BUILD)

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) $(GCC_CONFIG)

# The newcomer's command: the style checks, then warnings as errors with g++ and every test.
test: deps-test lint test-gcc

# What CI runs: `make test`, then the same tests under clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (with a few seconds of each fuzz target over its seeds), the threaded
# tests under ThreadSanitizer, the cross suites under qemu-user, and the Windows suite under wine
# (whose libraries it builds first, see deps-windows).
check: test
	@$(MAKE) --no-print-directory $(CHECK_SUITES)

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

# The cross suites: each target's test build (warnings as errors, the target's compiler), one after
# the other since building takes every core, then their tests all at once, since an emulated test
# mostly waits; each suite's output comes whole when it ends. Their system tests start a native dev
# server, from $(BUILD).
test-cross: $(addprefix build-cross-,$(CROSS_TARGETS))
	@$(MAKE) --no-print-directory -j $(words $(CROSS_TARGETS)) --output-sync=target \
	  $(addprefix ctest-cross-,$(CROSS_TARGETS))

# One suite alone: make test-arm64, make test-armhf.
$(addprefix test-,$(CROSS_TARGETS)): test-%: build-cross-%
	@$(MAKE) --no-print-directory ctest-cross-$*

$(addprefix build-cross-,$(CROSS_TARGETS)): build-cross-%: deps-test $(BUILD)/CMakeCache.txt
	@scripts/install-deps $(CROSS_DEPS_$*)
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom-devserver
	$(CMAKE) -S . -B build-$* -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(CROSS_TOOLCHAIN_$*) $(CONFIG) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTIDELOOM_DEVSERVER=OFF \
	  -DTIDELOOM_DEVSERVER_PROGRAM=$(CURDIR)/$(BUILD)/bin/tideloom-devserver $(CROSS_CONFIG_$*)
	$(CMAKE) --build build-$* -j $(JOBS)

# Under qemu-user every test runs some ten times slower and the tests with short client time-outs
# (1 s) are at the mercy of the load: the two suites run at once with $(JOBS) tests each, and a
# test that fails runs once more (one also hung once, silently, until its time-out). The native,
# sanitizer and Windows suites run the same tests with no second chance.
CROSS_TEST_JOBS ?= $(JOBS)
$(addprefix ctest-cross-,$(CROSS_TARGETS)): ctest-cross-%:
	@echo "== the $* suite, under its emulator"
	cd build-$* && ctest --output-on-failure -j $(CROSS_TEST_JOBS) --repeat until-pass:2

# tideloom-<version>-windows-x64.zip in $(WINDOWS): the program, the README, the licence texts.
windows: deps-windows
	$(CMAKE) -S . -B $(WINDOWS) $(WINDOWS_CONFIG)
	$(CMAKE) --build $(WINDOWS) -j $(JOBS) --target windows-zip

# The Windows suite under wine: the unit tests that need no POSIX machinery, then tideloom.exe
# against the dev server (tests/windows/).
# A test that fails runs once more: in a new prefix a wine program was seen to end at once, with no
# output, beside thirty others starting, and to pass when run again; the native suites run the
# shared code with no second chance.
check-windows: deps-test deps-windows $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom tideloom-devserver
	$(CMAKE) -S . -B $(WINDOWS) $(WINDOWS_CONFIG)
	$(CMAKE) --build $(WINDOWS) -j $(JOBS)
	cd $(WINDOWS) && ctest --output-on-failure -j $(TEST_JOBS) --repeat until-pass:2

bench: deps-test
	$(CMAKE) -S . -B build-bench -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DTIDELOOM_BENCH=ON -DTIDELOOM_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/run-all.sh build-bench

demo: deps-test $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom tideloom-devserver
	scripts/demo $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(RELEASE) $(ASAN) $(TSAN) $(LINT) $(DEB_BUILD) $(WINDOWS) build-bench \
	  $(addprefix build-,$(CROSS_TARGETS)) $(addprefix build-release-,$(CROSS_TARGETS)) \
	  $(addprefix build-deb-,$(CROSS_TARGETS))
