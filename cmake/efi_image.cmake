# The firmware configuration: the same sources compiled freestanding for the UEFI x64 target and
# linked into PE32+ images by lld-link. No firmware framework, no C library, no imports.
include(${CMAKE_CURRENT_LIST_DIR}/clang_objects.cmake)

find_program(EFI_CLANG NAMES clang++ clang++-14 REQUIRED)
find_program(EFI_LINKER NAMES lld-link lld-link-14 REQUIRED)

set(EFI_COMPILE_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -Os
    -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -mno-red-zone -fshort-wchar -mgeneral-regs-only -fno-stack-protector
    -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections
    -Wall -Wextra -Wpedantic -Wshadow -Werror
    -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/include)

# The same configuration for C sources (C consumers of the public headers): C11, without the
# flags that only C++ knows.
find_program(EFI_C_CLANG NAMES clang clang-14 REQUIRED)
set(EFI_C_COMPILE_FLAGS ${EFI_COMPILE_FLAGS})
list(REMOVE_ITEM EFI_C_COMPILE_FLAGS -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics)
list(APPEND EFI_C_COMPILE_FLAGS -std=c11)

# efi_objects(<variable> <source>...): one object per source (C++, or C for a .c file), with header
# dependencies and the stack usage of every function beside it (.su).
function(efi_objects variable)
  set(cxx_sources ${ARGN})
  list(FILTER cxx_sources EXCLUDE REGEX "\\.c$")
  set(c_sources ${ARGN})
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  clang_objects(cxx_objects COMPILER ${EFI_CLANG} DIRECTORY efi-objects SUFFIX .obj LABEL EFI
                FLAGS ${EFI_COMPILE_FLAGS} -fstack-usage SOURCES ${cxx_sources})
  clang_objects(c_objects COMPILER ${EFI_C_CLANG} DIRECTORY efi-objects SUFFIX .obj LABEL EFI
                FLAGS ${EFI_C_COMPILE_FLAGS} -fstack-usage SOURCES ${c_sources})
  set(${variable} ${cxx_objects} ${c_objects} PARENT_SCOPE)
endfunction()

# efi_image(<target> <subsystem> <entry> <object>...): a reproducible PE32+ image (time stamp 0,
# no debug directory), 4 KiB section alignment (lld-link's default), relocatable, NX-compatible.
function(efi_image target subsystem entry)
  set(image ${CMAKE_BINARY_DIR}/${target}.efi)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${EFI_LINKER} /nologo /machine:x64 /subsystem:${subsystem} /entry:${entry}
            /nodefaultlib /dynamicbase /nxcompat /timestamp:0 /opt:ref /opt:icf
            /filealign:512 /debug:none /out:${image} ${ARGN}
    DEPENDS ${ARGN}
    COMMENT "EFI link ${target}.efi"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${image})
  set_property(TARGET ${target} PROPERTY EFI_IMAGE ${image})
endfunction()
