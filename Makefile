# Set-up, build and test on a fresh Debian machine: every package the project needs is installed
# here when missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
HOST_PACKAGES = cmake make g++ clang lld libgtest-dev valgrind

.PHONY: all setup configure build test run clean

all: build

setup:
	tools/install-packages $(HOST_PACKAGES)

configure: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

run: build
	$(BUILD_DIR)/tools/print_samples

clean:
	rm -rf $(BUILD_DIR)
