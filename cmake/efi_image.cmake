# The firmware configuration: the same sources compiled freestanding for each UEFI target and
# linked into PE32+ images by lld-link. No firmware framework, no C library, no imports.
include(${CMAKE_CURRENT_LIST_DIR}/clang_objects.cmake)

find_program(EFI_CLANG NAMES clang++ clang++-14 REQUIRED)
find_program(EFI_LINKER NAMES lld-link lld-link-14 REQUIRED)

# The targets of the firmware build, each described by arch/<name>.conf (read by the firmware
# runner and the size report too). The first is the primary one: its images, objects, targets and
# variables carry plain names (build/TiPdUpdateDriver.efi, EFI_PRINT_OBJECTS); those of every
# other one lie in its BUILD_SUBDIR and carry the suffix _<name> (build/aarch64/...,
# EFI_PRINT_OBJECTS_aarch64, target TiPdUpdateDriver_aarch64). EFI_<name>_SUFFIX holds the suffix.
set(EFI_ARCHITECTURES x86_64 aarch64)
# A build may leave out all but some of them (the sanitizer build keeps the primary one only: its
# tests check the host code that reads, maps and runs images, which one architecture's images
# exercise as well as two).
set(PD_EFI_ARCHITECTURES "" CACHE STRING "The firmware targets to build (a list); empty: all")
if(PD_EFI_ARCHITECTURES)
  set(EFI_ARCHITECTURES ${PD_EFI_ARCHITECTURES})
endif()
list(GET EFI_ARCHITECTURES 0 EFI_PRIMARY_ARCHITECTURE)
foreach(arch IN LISTS EFI_ARCHITECTURES)
  set(settings ${PROJECT_SOURCE_DIR}/arch/${arch}.conf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${settings})
  file(STRINGS ${settings} lines REGEX "^[A-Z_]+=")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([A-Z_]+)=(.*)$" "\\1" name "${line}")
    string(REGEX REPLACE "^([A-Z_]+)=(.*)$" "\\2" value "${line}")
    separate_arguments(value UNIX_COMMAND "${value}")
    set(EFI_${arch}_${name} ${value})
  endforeach()
  if(arch STREQUAL EFI_PRIMARY_ARCHITECTURE)
    set(EFI_${arch}_SUFFIX "")
    set(EFI_${arch}_DIR ${CMAKE_BINARY_DIR})
  else()
    set(EFI_${arch}_SUFFIX _${arch})
    set(EFI_${arch}_DIR ${CMAKE_BINARY_DIR}/${EFI_${arch}_BUILD_SUBDIR})
  endif()
endforeach()

# The target whose code this host runs natively (HOST_PROCESSORS in its arch/<name>.conf), or
# empty: tools/pe_loader runs the driver image of that target.
set(EFI_HOST_ARCHITECTURE "")
foreach(arch IN LISTS EFI_ARCHITECTURES)
  if(CMAKE_SYSTEM_PROCESSOR IN_LIST EFI_${arch}_HOST_PROCESSORS)
    set(EFI_HOST_ARCHITECTURE ${arch})
  endif()
endforeach()

set(EFI_COMPILE_FLAGS
    -std=c++20 -Os
    -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fshort-wchar -mgeneral-regs-only -fno-stack-protector
    -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections
    -Wall -Wextra -Wpedantic -Wshadow -Werror
    -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/include)

# The same configuration for C sources (C consumers of the public headers): C11, without the
# flags that only C++ knows.
find_program(EFI_C_CLANG NAMES clang clang-14 REQUIRED)
set(EFI_C_COMPILE_FLAGS ${EFI_COMPILE_FLAGS})
list(REMOVE_ITEM EFI_C_COMPILE_FLAGS -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics)
list(APPEND EFI_C_COMPILE_FLAGS -std=c11)

# efi_objects(<variable> [ARCH <name>] <source>... [SYSTEM_INCLUDES <folder>...]): one object per
# source (C++, or C for a .c file) for the architecture (the primary one by default), with header
# dependencies and the stack usage of every function beside it (.su). SYSTEM_INCLUDES, after the
# sources, are searched as system folders (third-party headers, which our warnings do not judge).
function(efi_objects variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ARCH" "SYSTEM_INCLUDES")
  set(arch ${EFI_PRIMARY_ARCHITECTURE})
  if(ARG_ARCH)
    set(arch ${ARG_ARCH})
  endif()
  set(directory efi-objects)
  if(EFI_${arch}_SUFFIX)
    set(directory ${EFI_${arch}_BUILD_SUBDIR}/efi-objects)
  endif()
  set(target_flags --target=${EFI_${arch}_CLANG_TARGET} ${EFI_${arch}_CLANG_FLAGS} -fstack-usage)
  foreach(folder IN LISTS ARG_SYSTEM_INCLUDES)
    list(APPEND target_flags -isystem ${folder})
  endforeach()
  set(cxx_sources ${ARG_UNPARSED_ARGUMENTS})
  list(FILTER cxx_sources EXCLUDE REGEX "\\.c$")
  set(c_sources ${ARG_UNPARSED_ARGUMENTS})
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  clang_objects(cxx_objects COMPILER ${EFI_CLANG} DIRECTORY ${directory} SUFFIX .obj
                LABEL "EFI ${arch}" FLAGS ${EFI_COMPILE_FLAGS} ${target_flags}
                SOURCES ${cxx_sources})
  clang_objects(c_objects COMPILER ${EFI_C_CLANG} DIRECTORY ${directory} SUFFIX .obj
                LABEL "EFI ${arch}" FLAGS ${EFI_C_COMPILE_FLAGS} ${target_flags}
                SOURCES ${c_sources})
  set(${variable} ${cxx_objects} ${c_objects} PARENT_SCOPE)
endfunction()

# efi_image(<target> <subsystem> <entry> [ARCH <name>] <object>...): a reproducible PE32+ image
# (time stamp 0, no debug directory), 4 KiB section alignment (lld-link's default), relocatable,
# NX-compatible, in the architecture's folder; the target is <target> plus the architecture's
# suffix. lld-link puts a DOS stub program between the DOS header and the PE header, and has no
# way to leave it out (its /stub is accepted and ignored): pack_pe_headers (tools/pe_loader) moves
# the PE header right after the DOS header, which brings the headers of up to four sections into
# one 512-byte file block instead of two, and the sections one block towards the start of the file.
function(efi_image target subsystem entry)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "ARCH" "")
  set(arch ${EFI_PRIMARY_ARCHITECTURE})
  if(ARG_ARCH)
    set(arch ${ARG_ARCH})
  endif()
  set(image ${EFI_${arch}_DIR}/${target}.efi)
  set(objects ${ARG_UNPARSED_ARGUMENTS})
  file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${image})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${EFI_LINKER} /nologo /machine:${EFI_${arch}_LINK_MACHINE} /subsystem:${subsystem}
            /entry:${entry} /nodefaultlib /dynamicbase /nxcompat /timestamp:0 /opt:ref /opt:icf
            /filealign:512 /debug:none /out:${image}.linked ${objects}
    COMMAND pack_pe_headers ${image}.linked ${image}
    BYPRODUCTS ${image}.linked
    DEPENDS ${objects} pack_pe_headers
    COMMENT "EFI link ${shown}"
    VERBATIM)
  set(target ${target}${EFI_${arch}_SUFFIX})
  add_custom_target(${target} ALL DEPENDS ${image})
  set_property(TARGET ${target} PROPERTY EFI_IMAGE ${image})
endfunction()
