# Set-up, build and test on a fresh Debian machine: every package the project needs is installed
# here when missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
HOST_PACKAGES = cmake make g++ clang lld libgtest-dev valgrind
# The emulator, the UEFI firmware and the disk tools of `make run` and of the firmware check.
QEMU_PACKAGES = qemu-system-x86 u-boot-qemu mtools dosfstools fdisk
# make run IMAGE=path/to/firmware.bin updates with that file instead of the generated pattern.
IMAGE ?=
# Benchmarks against snprintf and {fmt}, the size and stack report (llvm: llvm-objdump,
# llvm-undname), instruction counts (valgrind), snprintf's grouping locale (locales).
BENCH_PACKAGES = libbenchmark-dev libfmt-dev valgrind llvm locales python3
BENCH_DIR ?= build-bench
# Repetitions give medians that hold on a busy machine.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true

.PHONY: all setup configure build test run clean bench-build bench size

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

# An optimised host build (-O2) of its own for the benchmarks; the firmware objects in it are the
# same -Os objects as in every build.
bench-build: setup
	tools/install-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DPD_BENCHMARKS=ON
	cmake --build $(BENCH_DIR) -j$(JOBS)

# snprintf groups digits by the locale: en_US.UTF-8 is compiled into the build folder.
bench: bench-build
	mkdir -p $(BENCH_DIR)/locale
	[ -d $(BENCH_DIR)/locale/en_US.UTF-8 ] || localedef -i en_US -f UTF-8 \
	  $(BENCH_DIR)/locale/en_US.UTF-8 || true
	LOCPATH=$(BENCH_DIR)/locale $(BENCH_DIR)/bench/print_benchmarks $(BENCH_ARGS)
	bench/size_report.py $(BENCH_DIR)

size: bench-build
	bench/size_report.py $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
