# inklayout: `make run` builds and analyses a bundled page; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
SAMPLE ?= samples/12-businesscard-contoso-avery-smith.pbm

.PHONY: all deps build test run clean bench install test-asan test-tsan
PREFIX ?= /usr/local

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@mkdir -p out
	@$(BUILD)/bin/inklayout analyze --overlay out/$(notdir $(basename $(SAMPLE))).overlay.png $(SAMPLE)
	@echo "overlay: out/$(notdir $(basename $(SAMPLE))).overlay.png" >&2

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@$(BUILD)/bin/inklayout_bench --benchmark_min_time=0.2

test-asan: deps
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKLAYOUT_SANITIZE=address,undefined -DINKLAYOUT_BUILD_BENCH=OFF"

test-tsan: deps
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKLAYOUT_SANITIZE=thread -DINKLAYOUT_BUILD_BENCH=OFF"

clean:
	rm -rf build build-asan build-tsan build-bench out
