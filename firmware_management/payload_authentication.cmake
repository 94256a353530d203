# Payload authentication of the firmware management driver: the DER walk of the SignedData, the
# verification with BearSSL (cmake/bearssl.cmake) and the trusted certificates built into the
# image. Included by firmware_management/CMakeLists.txt. Defines:
#   pd_payload_authentication                   host library (sources, trusted certificates,
#                                               pd_bearssl)
#   EFI_PAYLOAD_AUTHENTICATION_OBJECTS<suffix>  the same, freestanding, for each architecture;
#                                               an image links them with EFI_BEARSSL_ARCHIVE<suffix>
#                                               (and depends on the target efi_bearssl<suffix>)
#                                               and the runtime objects (memory routines)
#   PD_TRUSTED_CERTIFICATES_DER                 the DER files of the trusted certificates
# and, for each architecture, payload_authentication_link_check.efi (payload authentication alone in
# an image) and the test that nothing it links uses a stack probe or a vector register.
# The payload's layout (the authentication header, the image's size), which needs no
# cryptography: its own host library too, which the firmware-management driver's test double of
# AuthenticatePayload reads payloads with.
set(PAYLOAD_LAYOUT_SOURCES firmware_management/der_reader.cpp firmware_management/payload_layout.cpp)
set(PAYLOAD_AUTHENTICATION_SOURCES
    ${PAYLOAD_LAYOUT_SOURCES}
    firmware_management/certificate_key.cpp
    firmware_management/signed_data.cpp
    firmware_management/payload_authentication.cpp)

# The certificates whose capsules the image accepts: PEM files, given by make build
# CAPSULE_CERT=cert.pem; without one, the build's capsule test certificate, made on first use in
# the build folder (never in the repository). Each becomes DER, then a generated source.
set(PD_CAPSULE_CERT "" CACHE STRING
    "PEM certificates (a list) whose capsules the firmware management driver accepts; empty: the build's test certificate")
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(CAPSULE_TEST_KEYS_DIR ${CMAKE_BINARY_DIR}/test-keys)
set(CAPSULE_TEST_CERTIFICATE ${CAPSULE_TEST_KEYS_DIR}/capsule-signing.crt)
if(PD_CAPSULE_CERT)
  set(trusted_pems ${PD_CAPSULE_CERT})
  foreach(pem IN LISTS trusted_pems)
    if(NOT IS_ABSOLUTE ${pem} OR NOT EXISTS ${pem})
      message(FATAL_ERROR "PD_CAPSULE_CERT: ${pem} is not an existing file named by its full path")
    endif()
  endforeach()
  message(STATUS "Capsules trusted: signed with ${PD_CAPSULE_CERT}")
else()
  set(trusted_pems ${CAPSULE_TEST_CERTIFICATE})
  add_custom_command(
    OUTPUT ${CAPSULE_TEST_CERTIFICATE}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/secure-boot/test-key ${CAPSULE_TEST_KEYS_DIR}
            capsule-signing "capsule signing"
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/secure-boot/test-key
    COMMENT "Capsule signing test key (first use)"
    VERBATIM)
  message(STATUS "Capsules trusted: signed with the build's test key (${CAPSULE_TEST_CERTIFICATE})")
endif()

set(trusted_dir ${CMAKE_BINARY_DIR}/firmware_management/trusted-certificates)
set(PD_TRUSTED_CERTIFICATES_DER "")
set(index 0)
foreach(pem IN LISTS trusted_pems)
  set(der ${trusted_dir}/certificate-${index}.der)
  add_custom_command(
    OUTPUT ${der}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${trusted_dir}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/certificate-der ${pem} ${der}
    DEPENDS ${pem} ${CMAKE_CURRENT_LIST_DIR}/certificate-der
    COMMENT "Trusted capsule certificate ${index} in DER"
    VERBATIM)
  list(APPEND PD_TRUSTED_CERTIFICATES_DER ${der})
  math(EXPR index "${index} + 1")
endforeach()
# The DER files in the image's order, one a line, for the test that compares the built-in list
# with them.
list(JOIN PD_TRUSTED_CERTIFICATES_DER "\n" trusted_list)
file(WRITE ${trusted_dir}/list.txt "${trusted_list}\n")
set(TRUSTED_CERTIFICATES_SOURCE ${trusted_dir}/trusted_certificates.cpp)
add_custom_command(
  OUTPUT ${TRUSTED_CERTIFICATES_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${TRUSTED_CERTIFICATES_SOURCE}"
          "-DCERTIFICATES=${PD_TRUSTED_CERTIFICATES_DER}" "-DORIGINS=${trusted_pems}"
          -P ${CMAKE_CURRENT_LIST_DIR}/trusted_certificates_source.cmake
  DEPENDS ${PD_TRUSTED_CERTIFICATES_DER}
          ${CMAKE_CURRENT_LIST_DIR}/trusted_certificates_source.cmake
  COMMENT "Trusted capsule certificates as a C++ source"
  VERBATIM)

list(TRANSFORM PAYLOAD_LAYOUT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/
     OUTPUT_VARIABLE payload_layout_host_sources)
add_library(pd_payload_layout STATIC ${payload_layout_host_sources})
target_include_directories(pd_payload_layout PUBLIC ${PROJECT_SOURCE_DIR}
                                                    ${PROJECT_SOURCE_DIR}/include)
set(payload_authentication_host_sources ${PAYLOAD_AUTHENTICATION_SOURCES})
list(REMOVE_ITEM payload_authentication_host_sources ${PAYLOAD_LAYOUT_SOURCES})
list(TRANSFORM payload_authentication_host_sources PREPEND ${PROJECT_SOURCE_DIR}/)
add_library(pd_payload_authentication STATIC ${payload_authentication_host_sources}
                                             ${TRUSTED_CERTIFICATES_SOURCE})
target_include_directories(pd_payload_authentication PUBLIC ${PROJECT_SOURCE_DIR}
                                                            ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(pd_payload_authentication PUBLIC pd_payload_layout pd_bearssl)

# BearSSL's headers include <string.h>: firmware code that includes them sees our freestanding one.
foreach(arch IN LISTS EFI_ARCHITECTURES)
  set(suffix ${EFI_${arch}_SUFFIX})
  efi_objects(EFI_PAYLOAD_AUTHENTICATION_OBJECTS${suffix} ARCH ${arch}
              ${PAYLOAD_AUTHENTICATION_SOURCES} ${TRUSTED_CERTIFICATES_SOURCE}
              SYSTEM_INCLUDES ${BEARSSL_SOURCE_DIR}/inc
                              ${PROJECT_SOURCE_DIR}/firmware_management/freestanding)
endforeach()

# Payload authentication alone in an image, with BearSSL's archive and the memory routines: it
# must link freestanding (no C library, no imports, no stack probe). Built, never run.
foreach(arch IN LISTS EFI_ARCHITECTURES)
  set(suffix ${EFI_${arch}_SUFFIX})
  efi_objects(EFI_PAYLOAD_AUTHENTICATION_LINK_CHECK_OBJECTS${suffix} ARCH ${arch}
              tests/efi/payload_authentication_link_check.cpp)
  efi_image(payload_authentication_link_check efi_application PayloadAuthenticationLinkCheckEntry
            ARCH ${arch} ${EFI_PAYLOAD_AUTHENTICATION_LINK_CHECK_OBJECTS${suffix}}
            ${EFI_PAYLOAD_AUTHENTICATION_OBJECTS${suffix}} ${EFI_RUNTIME_OBJECTS${suffix}}
            ${EFI_BEARSSL_ARCHIVE${suffix}})
  add_dependencies(payload_authentication_link_check${suffix} efi_bearssl${suffix}
                   efi_engine_objects${suffix})
endforeach()

# No stack probe, no stack protector and no vector or floating-point register in anything that
# payload authentication brings into an image: BearSSL's whole archive, our objects, the memory
# routines and the linked check image.
foreach(arch IN LISTS EFI_ARCHITECTURES)
  set(suffix ${EFI_${arch}_SUFFIX})
  add_test(NAME payload_authentication_general_registers${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/efi/check-general-registers ${arch}
                   ${EFI_BEARSSL_ARCHIVE${suffix}} ${EFI_PAYLOAD_AUTHENTICATION_OBJECTS${suffix}}
                   ${EFI_RUNTIME_OBJECTS${suffix}}
                   ${EFI_${arch}_DIR}/payload_authentication_link_check.efi)
endforeach()
