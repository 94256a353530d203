# Payload authentication's host tests, on payloads that mkeficapsule and OpenSSL sign at build time
# with the build's capsule test key and a foreign key (make-payload-fixtures): nothing signed is
# committed. The fuzzer's seeds come from the same payloads (fuzz/CMakeLists.txt).
find_program(MKEFICAPSULE_PROGRAM mkeficapsule REQUIRED)
# Counts signed with the test key: small, at the 16- and 32-bit edges and the largest, and 2.0 as
# a version (0x00020000) above the PD driver's own 1.1.
set(PAYLOAD_FIXTURE_COUNTS 1 2 65537 4294967296 18446744073709551615 131072)
set(PAYLOAD_FIXTURES_DIR ${CMAKE_BINARY_DIR}/payload-fixtures CACHE INTERNAL
    "Signed payloads of the payload authentication tests and fuzzer seeds")
set(PAYLOAD_FIXTURES_STAMP ${PAYLOAD_FIXTURES_DIR}.stamp CACHE INTERNAL
    "Written when the payload fixtures are complete")
set(fixture_script ${CMAKE_CURRENT_SOURCE_DIR}/make-payload-fixtures)
add_custom_command(
  OUTPUT ${PAYLOAD_FIXTURES_STAMP}
  COMMAND ${fixture_script} ${CMAKE_BINARY_DIR}/test-keys ${CMAKE_BINARY_DIR}/firmware-pattern.bin
          ${PAYLOAD_FIXTURES_DIR} ${PAYLOAD_FIXTURE_COUNTS}
  COMMAND ${CMAKE_COMMAND} -E touch ${PAYLOAD_FIXTURES_STAMP}
  DEPENDS ${fixture_script} ${CMAKE_BINARY_DIR}/firmware-pattern.bin
          ${PROJECT_SOURCE_DIR}/tools/secure-boot/test-key
  COMMENT "Signed payload fixtures (mkeficapsule, OpenSSL)"
  VERBATIM)
add_custom_target(payload_fixtures ALL DEPENDS ${PAYLOAD_FIXTURES_STAMP})
add_dependencies(payload_fixtures firmware_pattern_file)

# Test support, shared with the fuzzer's seed writer.
add_library(payload_fixtures_support STATIC payload_fixtures.cpp)
target_include_directories(payload_fixtures_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                                           ${PROJECT_SOURCE_DIR}/include)

add_executable(payload_authentication_tests certificate_key_test.cpp der_reader_test.cpp
                                            payload_authentication_test.cpp)
target_link_libraries(payload_authentication_tests PRIVATE pd_payload_authentication
                                                           payload_fixtures_support
                                                           GTest::gtest_main)
target_compile_definitions(
  payload_authentication_tests
  PRIVATE PD_PAYLOAD_FIXTURES_DIR="${PAYLOAD_FIXTURES_DIR}"
          PD_TRUSTED_CERTIFICATES_LIST="${CMAKE_BINARY_DIR}/firmware_management/trusted-certificates/list.txt")
add_dependencies(payload_authentication_tests payload_fixtures)
gtest_discover_tests(payload_authentication_tests)
