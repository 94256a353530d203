# BearSSL 0.6, the cryptography of payload authentication (SHA-256, RSA verification). Its sources come from Debian's `bearssl` source package, fetched into the build
# folder on the first configuration (tools/debian-source/fetch keeps a fetched tree of the right
# version as it is); they are never part of the repository. Built here two ways (fuzz/ builds the
# host sources once more, instrumented):
#   - pd_bearssl: a host static library (tests, fuzzing, benchmarks), with its inc/ as include
#     directory;
#   - for each firmware architecture, an archive made by llvm-lib from the same sources compiled
#     freestanding for that target: EFI_BEARSSL_ARCHIVE<suffix> is its path, and the target
#     efi_bearssl<suffix> builds it. An image links only the members it needs.
set(BEARSSL_VERSION 0.6)
# Another build folder may use the main one's fetch (make sanitize and make bench-build do).
set(PD_BEARSSL_DIR ${CMAKE_BINARY_DIR}/bearssl
    CACHE PATH "Where Debian's bearssl source package is fetched to")
set(BEARSSL_DIR ${PD_BEARSSL_DIR})
set(BEARSSL_SOURCE_DIR ${BEARSSL_DIR}/source)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/tools/debian-source/fetch bearssl ${BEARSSL_VERSION} ${BEARSSL_DIR}
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "BearSSL ${BEARSSL_VERSION}: fetching Debian's source package failed")
endif()
file(READ ${BEARSSL_DIR}/version BEARSSL_DEBIAN_VERSION)
string(STRIP "${BEARSSL_DEBIAN_VERSION}" BEARSSL_DEBIAN_VERSION)
message(STATUS "BearSSL: Debian source package ${BEARSSL_DEBIAN_VERSION} in ${BEARSSL_SOURCE_DIR}")

# The library's own switches: no time, random or vector code of the operating system or the
# processor. Without them, clang's *-windows targets (which define _MSC_VER) would reach for
# Windows headers. The host library is built with the same switches, so that it runs the same code.
set(BEARSSL_DEFINITIONS
    BR_USE_UNIX_TIME=0 BR_USE_WIN32_TIME=0 BR_USE_URANDOM=0 BR_USE_WIN32_RAND=0 BR_RDRAND=0
    BR_AES_X86NI=0 BR_SSE2=0 BR_POWER8=0)

# What payload authentication links (SHA-256, RSA PKCS#1 verification with
# 31-bit words and the big-integer and codec functions under them), as lld-link reports the
# members it loads from the archive. Every build compiles these alone (the host, sanitizer and
# fuzzing builds, and each firmware architecture): the whole library, without its TLS engine,
# random generators and vector code, would add about a minute to each, for members that nothing
# links. None of them uses a vector unit. A BearSSL function used later that is not among them
# fails the link by name.
set(BEARSSL_VERIFICATION_SOURCES
    codec/ccopy.c codec/dec32be.c codec/enc32be.c
    hash/sha2small.c
    int/i31_add.c int/i31_bitlen.c int/i31_decmod.c int/i31_decode.c int/i31_encode.c
    int/i31_fmont.c int/i31_modpow2.c int/i31_montmul.c int/i31_muladd.c int/i31_ninv31.c
    int/i31_sub.c int/i31_tmont.c int/i32_div32.c
    rsa/rsa_i31_pkcs1_vrfy.c rsa/rsa_i31_pub.c rsa/rsa_pkcs1_sig_unpad.c)
list(TRANSFORM BEARSSL_VERIFICATION_SOURCES PREPEND ${BEARSSL_SOURCE_DIR}/src/)

# Host: third-party code, compiled without our warnings (-w), with whatever flags the build gives
# its C sources (the sanitizers in make sanitize).
add_library(pd_bearssl STATIC ${BEARSSL_VERIFICATION_SOURCES})
target_include_directories(pd_bearssl SYSTEM PUBLIC ${BEARSSL_SOURCE_DIR}/inc)
target_include_directories(pd_bearssl PRIVATE ${BEARSSL_SOURCE_DIR}/src)
target_compile_definitions(pd_bearssl PRIVATE ${BEARSSL_DEFINITIONS})
target_compile_options(pd_bearssl PRIVATE -w)
set_target_properties(pd_bearssl PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)

# Firmware: the image's code generation (freestanding, -Os, no vector registers, no stack
# protector, a section per function for /opt:ref), clang's own stddef.h, stdint.h and limits.h
# (-nostdlibinc keeps its resource folder), and our string.h, whose functions the image defines
# (driver/memory_intrinsics.cpp). Stack usage of every function beside its object (.su).
list(TRANSFORM BEARSSL_DEFINITIONS PREPEND -D OUTPUT_VARIABLE bearssl_defines)
set(EFI_BEARSSL_COMPILE_FLAGS
    -std=c99 -Os -ffreestanding -nostdlibinc -mgeneral-regs-only -fno-stack-protector
    -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -fstack-usage -w
    ${bearssl_defines} -I${PROJECT_SOURCE_DIR}/payload_authentication/freestanding
    -I${BEARSSL_SOURCE_DIR}/inc -I${BEARSSL_SOURCE_DIR}/src)
find_program(EFI_LIBRARIAN NAMES llvm-lib llvm-lib-14 REQUIRED)
foreach(arch IN LISTS EFI_ARCHITECTURES)
  set(suffix ${EFI_${arch}_SUFFIX})
  set(directory efi-objects)
  if(suffix)
    set(directory ${EFI_${arch}_BUILD_SUBDIR}/efi-objects)
  endif()
  clang_objects(bearssl_objects COMPILER ${EFI_C_CLANG} DIRECTORY ${directory} SUFFIX .obj
                LABEL "EFI ${arch} BearSSL"
                FLAGS --target=${EFI_${arch}_CLANG_TARGET} ${EFI_${arch}_CLANG_FLAGS}
                      ${EFI_BEARSSL_COMPILE_FLAGS}
                SOURCES ${BEARSSL_VERIFICATION_SOURCES})
  set(EFI_BEARSSL_ARCHIVE${suffix} ${EFI_${arch}_DIR}/bearssl.lib)
  add_custom_command(
    OUTPUT ${EFI_BEARSSL_ARCHIVE${suffix}}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${EFI_BEARSSL_ARCHIVE${suffix}}
    COMMAND ${EFI_LIBRARIAN} /nologo /out:${EFI_BEARSSL_ARCHIVE${suffix}} ${bearssl_objects}
    DEPENDS ${bearssl_objects}
    COMMENT "EFI ${arch} BearSSL archive"
    VERBATIM)
  add_custom_target(efi_bearssl${suffix} ALL DEPENDS ${EFI_BEARSSL_ARCHIVE${suffix}})
endforeach()
