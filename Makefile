# Top-level entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build test test-asan test-tsan bench demo format clean fuzz sweep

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

# Generates test vectors of every kind (examples/all_kinds.testvx) and replays
# them on GENVEC and on GENVECDUT with the device stand-in, then the SEC kinds
# (examples/sec_kinds.testvx) with quorvexsec and its stand-in; prints each summary
# banner and fails unless every one says PASSED.
demo: build
	@./examples/demo.sh $(BUILD)

# The fuzz targets of tests/fuzz under libFuzzer with ASan and UBSan (clang), each
# for FUZZ_TIME seconds from its seed corpus; findings land in $(FUZZ_BUILD)/fuzz-findings/.
# Every target runs, also after one has found something; the rule then fails,
# naming each target that did.
FUZZ_BUILD ?= build-libfuzzer
FUZZ_TIME ?= 20
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	@./scripts/run-fuzz-targets.sh $(FUZZ_BUILD)/fuzz-targets.txt $(FUZZ_BUILD)/fuzz-findings $(FUZZ_TIME)

# Generator inputs drawn from docs/generator-input.md (COUNT of them from SEED),
# each replayed from memory and from its generated file by two responders;
# prints every input with a wrong verdict, shrunk, with its zqx body.
COUNT ?= 1000
SEED ?= 1
sweep: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target input_sweep
	$(BUILD)/tests/input_sweep --count $(COUNT) --seed $(SEED) --jobs $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benches
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || true; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' include/EnumString)

clean:
	rm -rf build build-asan build-tsan
