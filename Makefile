# The README's commands: `make demo`, `make test`; also `make build`, `make bench`, `make install`.
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
CMAKE   := cmake
BUILD   := build
ASAN    := build-asan
TSAN    := build-tsan
CONFIG  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDELOOM_WERROR=ON

FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-gcc test-asan test-tsan bench fuzz demo install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_CXX_COMPILER=g++ $(CONFIG)

build: deps $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom

# Warnings as errors with g++, then the same tests under clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (with a few seconds of each fuzz target over its seeds), then the
# threaded tests under ThreadSanitizer.
test: deps test-gcc test-asan test-tsan

test-gcc: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_CXX_COMPILER=clang++ $(CONFIG) -DTIDELOOM_SANITIZE=address,undefined -DTIDELOOM_FUZZ=ON
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS over its seeds; what it finds stays in $(ASAN)/fuzz-found/.
fuzz: deps
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_CXX_COMPILER=clang++ $(CONFIG) -DTIDELOOM_SANITIZE=address,undefined -DTIDELOOM_FUZZ=ON
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	set -e; for target in $(ASAN)/bin/*_fuzz; do \
	  name=$$(basename $$target _fuzz); mkdir -p $(ASAN)/fuzz-found/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  UBSAN_OPTIONS=print_stacktrace=1 $$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(ASAN)/fuzz-found/$$name- $(ASAN)/fuzz-found/$$name fuzz/corpus/$$name; \
	done

test-tsan:
	$(CMAKE) -S . -B $(TSAN) -DCMAKE_CXX_COMPILER=clang++ $(CONFIG) -DTIDELOOM_SANITIZE=thread
	$(CMAKE) --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --output-on-failure -j $(JOBS) -R 'Threaded'

bench: deps
	$(CMAKE) -S . -B build-bench -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DTIDELOOM_BENCH=ON -DTIDELOOM_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/run-all.sh build-bench

demo: build
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target tideloom-devserver
	scripts/demo $(BUILD)/bin

install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) build-bench
