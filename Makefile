# Top-level entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build test test-asan test-tsan bench demo format clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS=-DQV_SANITIZE=ON

# The concurrent tests under ThreadSanitizer.
test-tsan:
	$(MAKE) build BUILD=build-tsan CMAKE_FLAGS=-DQV_TSAN=ON
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L concurrency

# Generates test vectors from examples/ and replays them on GENVEC; prints the
# summary banner and fails unless it says PASSED.
demo: build
	@./examples/demo.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || true; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' include/EnumString)

clean:
	rm -rf build build-asan build-tsan
