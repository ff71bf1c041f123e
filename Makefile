# Thin wrapper over CMake. `make test` builds (Release) and runs every test;
# `make demo` builds the tool and the demo alone and runs the demo; `make install` installs
# the library, its header and packages, the tool and its man page under
# PREFIX; `make bench` builds the benchmarks; `make fuzz` builds the fuzz
# targets with clang and runs them all for FUZZ_SECONDS over FUZZ_JOBS workers.
# A build folder is configured once, warnings as errors; after that CMake
# configures again by itself when a CMakeLists.txt changes. `make configure`
# forces it, for instance to take new CMAKE_FLAGS.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
WERROR ?= ON
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE=Release -DTSQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
# CMake's own makefiles would announce every directory they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all configure test demo install bench fuzz clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE) -B $(BUILD)

configure:
	$(CONFIGURE) -B $(BUILD)

# The tests are built when GoogleTest is installed, and `make test` insists.
test: $(BUILD)/CMakeCache.txt
	@grep -q '^TSQ_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || $(CONFIGURE) -B $(BUILD) -DTSQ_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only the demo's own lines reach the terminal; the build's go to a log,
# shown when it fails.
demo:
	@echo "building tsq-spider and tsq-spider-demo (log: $(BUILD)/demo-build.log)"
	@mkdir -p $(BUILD)
	@{ $(MAKE) $(BUILD)/CMakeCache.txt && cmake --build $(BUILD) -j $(JOBS) --target tsq-spider tsq-spider-demo; } \
	  >$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@$(BUILD)/tools/demo/tsq-spider-demo

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

$(BUILD)-bench/CMakeCache.txt:
	$(CONFIGURE) -B $(BUILD)-bench -DTSQ_BUILD_BENCHMARKS=ON

bench: $(BUILD)-bench/CMakeCache.txt
	cmake --build $(BUILD)-bench -j $(JOBS)

# The fuzz targets build with clang, in a folder of their own and without the
# tests and the tool.
$(BUILD)-fuzz/CMakeCache.txt:
	$(CONFIGURE) -B $(BUILD)-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTSQ_BUILD_FUZZERS=ON -DTSQ_BUILD_TESTS=OFF -DTSQ_BUILD_TOOLS=OFF

fuzz: $(BUILD)-fuzz/CMakeCache.txt
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
