# Set-up, build and test on a fresh Debian machine: every package the project needs is installed
# here when missing.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# llvm brings llvm-lib, which makes the firmware's libraries (BearSSL). dpkg-dev unpacks the
# Debian source packages that the build compiles (tools/debian-source), python3 derives their
# private apt sources, and util-linux's flock keeps two fetches into one folder apart.
HOST_PACKAGES = cmake make g++ clang lld llvm libgtest-dev valgrind libclang-rt-14-dev \
  dpkg-dev python3 util-linux
# The emulator, the UEFI firmware and the disk tools of `make run` and of the firmware check.
# U-Boot's qemu-x86_64 and qemu_arm64 builds both come with u-boot-qemu.
QEMU_PACKAGES = qemu-system-x86 qemu-system-arm u-boot-qemu mtools dosfstools fdisk
# Signing (sbsign, sbverify), test keys, Secure Boot variables and U-Boot scripts for the
# enforced boot on U-Boot.
SECURE_BOOT_PACKAGES = sbsigntool openssl efitools u-boot-tools
# U-Boot with capsule support, built from Debian's u-boot source package (tools/u-boot): the
# cross compiler, U-Boot's build tools (its own dtc needs bison and flex, its host tools OpenSSL;
# the x86 build's binman, which lays out u-boot.rom, needs the Python binding of libfdt that the
# build makes with swig and the Python headers, and pyelftools), patch for our patches, readelf
# (binutils) for the check of the built objects.
CAPSULE_FIRMWARE_PACKAGES = gcc-aarch64-linux-gnu gcc make bison flex bc libssl-dev patch binutils \
	swig python3-dev python3-setuptools python3-pyelftools
# The operating system's side of an update: fwupd (fwupdtool build-cabinet, the cabinet's
# builder), gcab (a cabinet that fwupd's builder refuses to make, for the tests), python3
# (tools/fwupd); for the Linux guest in which Debian's fwupd runs (tools/linux-guest), mmdebstrap
# (its root, unpacked for the guest's architecture) and e2fsprogs (mkfs.ext4, its root disk).
FWUPD_PACKAGES = fwupd gcab python3 mmdebstrap e2fsprogs
# make sign KEY=key.pem CERT=cert.pem signs with that key; without them, with the build's test key.
KEY ?=
CERT ?=
# make build CAPSULE_CERT=cert.pem builds the certificate (PEM) into the firmware management
# driver as the one whose capsules it trusts; without it, the build's capsule test certificate
# (build/test-keys/capsule-signing.crt). Every configuration takes it from the command line.
CAPSULE_CERT ?=
# The shipped images of both architectures, as paths in the build folder.
SIGNED_IMAGES = TiPdUpdateDriver.efi TiPdFirmwareManagement.efi PdDemoFramework.efi \
  aarch64/TiPdUpdateDriver.efi aarch64/TiPdFirmwareManagement.efi aarch64/PdDemoFramework.efi
# make run IMAGE=path/to/firmware.bin updates with that file instead of the generated pattern.
IMAGE ?=
# make run ARCH=aarch64 boots the AArch64 images; the settings of each are in arch/ARCH.conf.
ARCH ?= x86_64
# The host tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer, without
# optimisation: it builds in a third of the time, and nothing is optimised away under the checks.
# The firmware boot (the same image as in BUILD_DIR), valgrind (which cannot run a program
# built with AddressSanitizer) and fwupd's checks (scripts and Debian's fwupd, no host code of
# ours) are left to the first run. Clang compiles it (the first run is g++'s): a second compiler's
# warnings, and a build in two thirds of g++'s time under the sanitizers. Clang's
# -fsanitize=function is left out: the PD driver fills its interfaces' spare slots with one no-op
# whose type is not the slots' (the callee ignores arguments it does not take), and the driver is
# kept byte for byte as it is.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=all \
  -fno-omit-frame-pointer
SANITIZE_SKIP = -LE 'firmware|fwupd' -E valgrind
# The sanitizer build makes the firmware images of the host's own architecture only: its tests run
# the host code that reads and maps them, which the other architecture's images add nothing to.
SANITIZE_ARCHITECTURE = $(shell uname -m | sed 's/^arm64$$/aarch64/')
# Fuzzing time per target: `make fuzz SECONDS=600`; make test fuzzes each target briefly.
SECONDS ?= 60
TEST_FUZZ_SECONDS = 25
# Benchmarks against stb_sprintf, snprintf and {fmt}, the size and stack report (llvm: llvm-objdump,
# llvm-undname), instruction counts (valgrind), snprintf's grouping locale (locales).
BENCH_PACKAGES = libbenchmark-dev libfmt-dev libstb-dev valgrind llvm locales python3
BENCH_DIR ?= build-bench
# Calls per workload counted by callgrind.
BENCH_CALLS ?= 1000
# Repetitions give medians that hold on a busy machine.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true

.PHONY: all setup configure build test run sign capsule cabinet clean sanitize fuzz fuzz-corpus \
  bench-build bench size capsule-firmware power-cut

all: build

setup:
	@tools/install-packages $(HOST_PACKAGES) $(QEMU_PACKAGES) $(SECURE_BOOT_PACKAGES) \
	  $(CAPSULE_FIRMWARE_PACKAGES) $(FWUPD_PACKAGES)

# The host builds' debug information is line tables (-g1, -gline-tables-only): what the stack
# traces of valgrind, the sanitizers and the fuzzers name (functions, files, lines), at about two
# thirds of the compile time of full debug information. make configure HOST_DEBUG_INFO=-g gives
# the variables' too, for a debugger.
HOST_DEBUG_INFO ?= -g1
configure: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $(HOST_DEBUG_INFO) -DNDEBUG" \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $(HOST_DEBUG_INFO) -DNDEBUG" \
	  "-DPD_CAPSULE_CERT=$(if $(CAPSULE_CERT),$(abspath $(CAPSULE_CERT)))"

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build sanitize
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(SANITIZE_DIR) --output-on-failure \
	  -j$(JOBS) $(SANITIZE_SKIP)
	fuzz/run-fuzzers $(BUILD_DIR) $(TEST_FUZZ_SECONDS)

sanitize: setup
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DPD_FUZZ_TARGETS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DPD_BEARSSL_DIR=$(abspath $(BUILD_DIR))/bearssl \
	  -DPD_EFI_ARCHITECTURES=$(SANITIZE_ARCHITECTURE) \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_C_FLAGS=$(SANITIZE_FLAGS)" \
	  "-DCMAKE_CXX_FLAGS_DEBUG=$(HOST_DEBUG_INFO)" "-DCMAKE_C_FLAGS_DEBUG=$(HOST_DEBUG_INFO)"
	cmake --build $(SANITIZE_DIR) -j$(JOBS)

fuzz: build
	fuzz/run-fuzzers $(BUILD_DIR) $(SECONDS)

# Rewrites the committed seed corpus from the generator's tables.
fuzz-corpus: build
	rm -rf fuzz/corpus
	$(BUILD_DIR)/fuzz/fuzz_seed_corpus fuzz/corpus

# The build's lines go to a log, shown only when the build fails; the run shows the framework's
# report and the verdict. make run boots the platform with its two PD controllers, both with the
# factory image, and updates both with the firmware file, one after the other (the PD driver's
# UpdateImage with Target 0, then 1). make run SECURE_BOOT=1 boots the images signed with the
# test key, with the copies of the driver that firmware enforcing Secure Boot must refuse; on an
# architecture whose firmware enforces it (SECURE_BOOT=enforced in arch/ARCH.conf) with the test
# keys enrolled.
SECURE_BOOT ?=
# make run CAPSULE=1 [CAPSULE_FILE=file.cap] updates through a signed capsule and the firmware's
# own UpdateCapsule instead, on U-Boot with capsule support (built on first use): one capsule of
# the generated pattern for both PD controllers (make capsule INDEX=both: image index 1, then 2,
# each payload signed with the build's capsule test key), which must leave both running its
# image; or the given capsule file, whatever becomes of it.
# make run CAPSULE=fwupd: the update of both PD controllers delivered by Debian's fwupd running in
# Debian's Linux, which the platform's firmware boots: fwupd lists both devices from Linux's ESRT
# and installs make cabinet INDEX=both's cabinet (same IMAGE, KEY, CERT and COUNT) or
# CABINET=file.cab, the guest reboots, the firmware applies both capsules that fwupd staged and
# resets, and after the next boot fwupd reports each device's result.
CAPSULE ?=
CAPSULE_FILE ?=
CABINET ?=
ENFORCEABLE = $(filter enforced,$(shell sed -n 's/^SECURE_BOOT=//p' arch/$(ARCH).conf))
# The enforced run boots our U-Boot build where arch/ARCH.conf says SECURE_BOOT_FIRMWARE=capsule
# (x86-64: Debian's build has no Secure Boot); it is built first, on first use.
SECURE_BOOT_ON_OUR_BUILD = $(filter capsule,$(shell sed -n 's/^SECURE_BOOT_FIRMWARE=//p' \
	arch/$(ARCH).conf))
# The architectures with a U-Boot build of ours (CAPSULE_FIRMWARE in arch/NAME.conf).
CAPSULE_ARCHITECTURES = $(basename $(notdir $(shell grep -l '^CAPSULE_FIRMWARE=.' arch/*.conf)))
# The build, its lines in a log that is shown only when it fails.
define quiet_build
	@mkdir -p $(BUILD_DIR)
	@echo "make $(1): building (log $(BUILD_DIR)/build.log)"
	@$(MAKE) --no-print-directory build >$(BUILD_DIR)/build.log 2>&1 || \
	  { tail -n 30 $(BUILD_DIR)/build.log; echo "make $(1): the build failed"; exit 1; }
endef
run: setup
	$(call quiet_build,run)
ifeq ($(CAPSULE),fwupd)
	@tools/fwupd/run-fwupd-demo --arch $(ARCH) --build-dir $(BUILD_DIR) --jobs $(JOBS) --expect any \
	  $(if $(CABINET),--cabinet '$(CABINET)') $(if $(IMAGE),--image '$(IMAGE)') \
	  $(if $(KEY),--key '$(KEY)') $(if $(CERT),--cert '$(CERT)') $(if $(COUNT),--count '$(COUNT)')
else ifneq ($(CAPSULE),)
	@tools/capsule/run-capsule-demo --arch $(ARCH) --build-dir $(BUILD_DIR) --jobs $(JOBS) \
	  $(if $(CAPSULE_FILE),--capsule-file '$(CAPSULE_FILE)')
else
ifneq ($(and $(SECURE_BOOT),$(ENFORCEABLE),$(SECURE_BOOT_ON_OUR_BUILD)),)
	@tools/u-boot/build-capsule-firmware --arch $(ARCH) --build-dir $(BUILD_DIR) --jobs $(JOBS) --quiet
endif
	@$(if $(SECURE_BOOT),tools/secure-boot/run-signed $(if $(ENFORCEABLE),--enforced), \
	  tools/qemu/run-demo --pd-flash factory) --arch $(ARCH) --build-dir $(BUILD_DIR) \
	  $(if $(IMAGE),--image '$(IMAGE)')
endif

# make power-cut [ARCH=...] [POINTS=all|N,...|block-16,header-written,header-erased,handed-off]
# [FAULTS=power-cut|all|write-torn,...] [KILLS=N]: a signed capsule applied while the power fails or
# the PD flash misbehaves, at every numbered point of the update (or those of POINTS), with every
# fault of FAULTS that the fault table allows there, JOBS rows at a time, or at N random moments
# (QEMU killed); after each the controller must run a whole image, old or new, the firmware's
# record must tell the truth, and the same capsule must apply again (tools/power-cut/run-power-cut).
POINTS ?= all
FAULTS ?= power-cut
KILLS ?= 0
power-cut: setup
	$(call quiet_build,power-cut)
	@tools/u-boot/build-capsule-firmware --arch $(ARCH) --build-dir $(BUILD_DIR) --jobs $(JOBS) --quiet
	@tools/power-cut/run-power-cut --arch $(ARCH) --build-dir $(BUILD_DIR) --points '$(POINTS)' \
	  --faults '$(FAULTS)' --jobs $(JOBS) --kills $(KILLS)

# U-Boot with capsule support for each architecture whose arch/NAME.conf names CAPSULE_FIRMWARE,
# built on first use and kept in BUILD_DIR until its source, options or patches change; its lines
# go to a log beside it, shown when the build fails. make test builds them as test fixtures.
capsule-firmware: setup
	@for arch in $(CAPSULE_ARCHITECTURES); do \
	  tools/u-boot/build-capsule-firmware --arch $$arch --build-dir $(BUILD_DIR) --jobs $(JOBS) \
	    || exit 1; \
	done

# Signed copies of the shipped images in BUILD_DIR/signed; the unsigned images stay as they are.
sign: build
	@tools/secure-boot/sign-images --build-dir $(BUILD_DIR) --out $(BUILD_DIR)/signed \
	  $(if $(KEY),--key '$(KEY)') $(if $(CERT),--cert '$(CERT)') $(SIGNED_IMAGES)

# A signed capsule of IMAGE (default: the build's pattern) for the firmware-management driver:
# make capsule [IMAGE=file] [KEY=key.pem CERT=cert.pem] [COUNT=n] [INDEX=1|2|both]; without
# KEY and CERT it is signed with the build's capsule test key, which the build's image trusts.
# COUNT, the version that the capsule installs, defaults to 0x00010002, one above the PD
# firmware's own 1.1. INDEX, the firmware-management image it updates: 1 (the default; PD
# controller 0, BUILD_DIR/capsule/pd-COUNT.cap), 2 (controller 1, pd-image2-COUNT.cap) or both
# (one capsule with a signed payload for each, image 1 then 2, pd-both-COUNT.cap).
COUNT ?=
capsule: setup
	$(call quiet_build,capsule)
	@tools/capsule/make-capsule --build-dir $(BUILD_DIR) $(if $(IMAGE),--image '$(IMAGE)') \
	  $(if $(KEY),--key '$(KEY)') $(if $(CERT),--cert '$(CERT)') $(if $(COUNT),--count '$(COUNT)') \
	  $(if $(INDEX),--index '$(INDEX)')

# The cabinet through which fwupd installs the PD firmware (tools/fwupd/make-cabinet):
# make cabinet [INDEX=1|2|both] [IMAGE=file] [KEY=key.pem CERT=cert.pem] [COUNT=n]. INDEX names
# the firmware-management image, a device of fwupd's: 1 (the default; PD controller 0,
# build/capsule/pd.cab), 2 (PD controller 1, build/capsule/pd-2.cab) or both (one cabinet with a
# component for each, which fwupd installs as one composite update, build/capsule/pd-both.cab).
# Each component is a capsule as make capsule makes it (same IMAGE, KEY, CERT and COUNT) for its
# image's type GUID and index, and its metainfo, whose release version is the capsule's count in
# decimal, as the firmware's ESRT shows it.
INDEX ?=
cabinet: setup
	$(call quiet_build,cabinet)
	@tools/fwupd/make-cabinet --build-dir $(BUILD_DIR) $(if $(INDEX),--index '$(INDEX)') \
	  $(if $(IMAGE),--image '$(IMAGE)') $(if $(KEY),--key '$(KEY)') $(if $(CERT),--cert '$(CERT)') \
	  $(if $(COUNT),--count '$(COUNT)')

# An optimised host build (-O2) of its own for the benchmarks; the firmware objects in it are the
# same -Os objects as in every build.
bench-build: setup
	tools/install-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DPD_BENCHMARKS=ON -DPD_BEARSSL_DIR=$(abspath $(BUILD_DIR))/bearssl
	cmake --build $(BENCH_DIR) -j$(JOBS)

# snprintf groups digits by the locale: en_US.UTF-8 is compiled into the build folder. Callgrind
# counts the instructions of every workload and of the image's operations first; the table of
# print_benchmarks shows them beside the times.
bench: bench-build
	mkdir -p $(BENCH_DIR)/locale
	[ -d $(BENCH_DIR)/locale/en_US.UTF-8 ] || localedef -i en_US -f UTF-8 \
	  $(BENCH_DIR)/locale/en_US.UTF-8 || true
	LOCPATH=$(BENCH_DIR)/locale bench/instruction_counts.py $(BENCH_DIR)/bench/instructions.txt \
	  $(BENCH_DIR)/bench/callgrind $(BENCH_CALLS) \
	  -- $(BENCH_DIR)/bench/print_benchmarks --count-instructions=$(BENCH_CALLS) \
	  -- $(BENCH_DIR)/bench/image_operations $(BENCH_DIR)/TiPdUpdateDriver.efi $(BENCH_CALLS)
	LOCPATH=$(BENCH_DIR)/locale $(BENCH_DIR)/bench/print_benchmarks \
	  --instructions=$(BENCH_DIR)/bench/instructions.txt $(BENCH_ARGS)
	bench/size_report.py $(BENCH_DIR)
	$(BENCH_DIR)/bench/controller_update_time

size: bench-build
	bench/size_report.py $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR)
