# Set-up, build and test on a fresh Debian machine: every package the project needs is installed
# here when missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
HOST_PACKAGES = cmake make g++ clang lld libgtest-dev valgrind
# The emulator, the UEFI firmware and the disk tools of `make run` and of the firmware check.
QEMU_PACKAGES = qemu-system-x86 u-boot-qemu mtools dosfstools fdisk
# make run IMAGE=path/to/firmware.bin updates with that file instead of the generated pattern.
IMAGE ?=

.PHONY: all setup configure build test run clean

all: build

setup:
	tools/install-packages $(HOST_PACKAGES) $(QEMU_PACKAGES)

configure: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

run: build
	tools/qemu/run-demo --build-dir $(BUILD_DIR) $(if $(IMAGE),--image '$(IMAGE)')

clean:
	rm -rf $(BUILD_DIR)
