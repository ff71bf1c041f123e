# Thin wrapper over CMake. `make test` builds (Release) and runs every test;
# `make demo` builds the tool alone and runs the demo; `make install` installs
# the library, its header and packages, the tool and its man page under
# PREFIX; `make bench` builds the benchmarks.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# CMake's own makefiles would announce every directory they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all configure test demo install bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# The tests are built when GoogleTest is installed, and `make test` insists.
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TEST_FLAGS) $(CMAKE_FLAGS)

test: TEST_FLAGS = -DTSQ_BUILD_TESTS=ON
test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only the demo's own lines reach the terminal; the build's go to a log,
# shown when it fails.
demo:
	@echo "building tsq-spider (log: $(BUILD)/demo-build.log)"
	@mkdir -p $(BUILD)
	@{ $(MAKE) configure && cmake --build $(BUILD) -j $(JOBS) --target tsq-spider; } \
	  >$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@$(BUILD)/tools/tsq-spider demo

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTSQ_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench
