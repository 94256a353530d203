# Writes the C++ source that defines PdTrustedCertificates (trusted_certificates.h) from DER
# certificates, in their order:
#   cmake -DOUTPUT=<file.cpp> -DCERTIFICATES=<a.der;b.der> -DORIGINS=<a.pem;b.pem>
#         -P trusted_certificates_source.cmake
# The bytes depend only on the certificates, so an image is the same for the same certificates.
set(arrays "")
set(entries "")
set(origins "")
set(index 0)
foreach(certificate origin IN ZIP_LISTS CERTIFICATES ORIGINS)
  file(READ ${certificate} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "${certificate} is empty")
  endif()
  # Sixteen bytes a line: "0x30, 0x82, ...".
  set(bytes "")
  set(offset 0)
  while(offset LESS digits)
    string(SUBSTRING "${hex}" ${offset} 32 line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
    string(APPEND bytes "    ${line}\n")
    math(EXPR offset "${offset} + 32")
  endwhile()
  string(REGEX REPLACE ", \n$" "" bytes "${bytes}")
  string(REPLACE ", \n" ",\n" bytes "${bytes}")
  get_filename_component(name ${origin} NAME)
  string(APPEND origins "//   ${name}\n")
  string(APPEND arrays "constexpr UINT8 kCertificate${index}[] = {\n${bytes}};\n\n")
  string(APPEND entries "    {kCertificate${index}, sizeof(kCertificate${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no trusted certificate given")
endif()
file(WRITE ${OUTPUT} "// Written by the build (payload_authentication/trusted_certificates_source.cmake) from
${origins}// DER, as the image trusts them.
#include \"payload_authentication/trusted_certificates.h\"

namespace {

${arrays}constexpr TrustedCertificate kCertificates[] = {
${entries}};

} // namespace

extern constinit const TrustedCertificateList PdTrustedCertificates = {
    kCertificates, sizeof(kCertificates) / sizeof(kCertificates[0])};
")
