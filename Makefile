# inklayout: `make run` builds and analyses a bundled page; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Warnings are errors in the project's own builds; `make WERROR=OFF` for a newer compiler's.
WERROR ?= ON
SAMPLE ?= samples/12-businesscard-contoso-avery-smith.pbm

.PHONY: all deps build test run clean bench install test-asan test-tsan fuzz test-valgrind windows test-windows python evaluate evaluate-samples
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := auto_layout region pbm image structure structure_large
PREFIX ?= /usr/local

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DINKLAYOUT_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@mkdir -p out
	@$(BUILD)/bin/inklayout analyze --overlay out/$(notdir $(basename $(SAMPLE))).overlay.png $(SAMPLE)
	@echo "overlay: out/$(notdir $(basename $(SAMPLE))).overlay.png" >&2

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Python package with the freshly built library beside it, ready for pip install ./python.
python: build
	@cp $(BUILD)/lib/libinklayout.so.1 python/inklayout/

# Layout quality on the development and the training set: the page structure, the classic layout
# at the working scale and at full scale, each scored against the ground truth (pooled tables).
EVAL_SETS ?= ../shared/devset ../shared/trainset
evaluate: build
	@for set in $(EVAL_SETS); do echo "# $$set"; echo; \
	  scripts/evaluate-devset --tool $(BUILD)/bin/inklayout --devset $$set $(EVAL_FLAGS) || exit 1; done

# The classic blocks against the ground truth that comes with some of the sample pages.
EVAL_PAGES := $(wildcard ../shared/samples/05-*.pbm ../shared/samples/03-*.pbm ../shared/samples/10-*.pbm)
evaluate-samples: build
	@tools/evaluate --tool $(BUILD)/bin/inklayout --scale none,auto $(EVAL_PAGES)

# Repetitions of all the benchmarks are interleaved at random, so that a ratio's two figures see
# the same slow and fast phases of a shared machine instead of different minutes of it.
bench: build
	@$(BUILD)/bin/inklayout_bench --benchmark_min_time=0.1 --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true $(BENCH_FLAGS)
	@$(BUILD)/bin/inklayout_bench_structure --benchmark_min_time=0.1 --benchmark_repetitions=5 \
	  --benchmark_display_aggregates_only=true --benchmark_enable_random_interleaving=true $(BENCH_FLAGS)

test-asan: deps
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKLAYOUT_SANITIZE=address,undefined -DINKLAYOUT_BUILD_BENCH=OFF"

test-tsan: deps
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKLAYOUT_SANITIZE=thread -DINKLAYOUT_BUILD_BENCH=OFF"

# Every fuzz target for FUZZ_SECONDS seconds (clang, libFuzzer, ASan + UBSan). A crash stops
# the run; its input lands in build-fuzz/crashes/ and belongs in fuzz/regressions/TARGET/.
fuzz:
	@scripts/install-deps clang libclang-rt-14-dev
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKLAYOUT_BUILD_FUZZ=ON \
	  -DINKLAYOUT_SANITIZE=address,undefined -DINKLAYOUT_BUILD_TESTS=OFF -DINKLAYOUT_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) >/dev/null
	@mkdir -p build-fuzz/crashes
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  dict=""; [ -f fuzz/$$t.dict ] && dict="-dict=fuzz/$$t.dict"; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  build-fuzz/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -print_final_stats=1 -max_len=4096 $$dict \
	    -artifact_prefix=build-fuzz/crashes/$$t- build-fuzz/corpus/$$t fuzz/corpus/$$t 2>build-fuzz/$$t.log \
	    || { tail -40 build-fuzz/$$t.log; exit 1; }; \
	  grep -E 'stat::number_of_executed_units|cov:' build-fuzz/$$t.log | tail -2; \
	done

# memcheck over the unit tests and over the tool on the bundled pages; any error or leak fails.
VALGRIND := valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect --quiet
test-valgrind: build
	@scripts/install-deps valgrind
	@$(VALGRIND) $(BUILD)/bin/inklayout_tests --gtest_filter=-EntryPoints.AllocationFailureAnywhereMeansNothingFound >/dev/null
	@for f in samples/*.pbm; do $(VALGRIND) $(BUILD)/bin/inklayout --format jsonl $$f >/dev/null || exit 1; done
	@$(VALGRIND) $(BUILD)/bin/inklayout region --scale none samples/12-businesscard-contoso-avery-smith.pbm >/dev/null
	@echo "valgrind: no errors, no leaks"

# The 32-bit Windows DLL, cross-built with MinGW-w64, and its proof under Wine.
windows:
	@scripts/install-deps g++-mingw-w64-i686
	@cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DINKLAYOUT_WERROR=$(WERROR) \
	  -DINKLAYOUT_BUILD_TESTS=OFF -DINKLAYOUT_BUILD_TOOL=OFF -DINKLAYOUT_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-win32 -j $(JOBS)

test-windows: windows build
	@scripts/install-deps wine wine32:i386
	@win/test-windows.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win32 build-bench out
