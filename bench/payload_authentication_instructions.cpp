// Verifies one signed payload (mkeficapsule, the build's capsule test key, count 1) again and
// again, so that callgrind can count the instructions of one verification and of its parts
// (--toggle-collect=<function>): the size report divides them by the calls and the payload's
// bytes. Payload authentication and BearSSL are compiled with the firmware's code generation at
// -O2 (bench/CMakeLists.txt).
//
// Usage: payload_authentication_instructions <fixtures directory> [calls]: verifies that many
// times (default 10) and prints the payload's size; fails unless every verification is Authentic.
#include "payload_authentication/payload_authentication.h"
#include "payload_fixtures.h"

#include "driver/driver_constants.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace payload_fixtures;

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <fixtures directory> [calls]\n", argv[0]);
    return 2;
  }
  const std::string Fixtures = argv[1];
  const int Calls = argc > 2 ? std::atoi(argv[2]) : 10;
  const Bytes Payload = CapsulePayload(ReadFile(Fixtures + "/trusted-1.cap"));
  const Bytes Certificate = ReadFile(Fixtures + "/trusted.der");
  if (Payload.empty() || Certificate.empty()) {
    std::fprintf(stderr, "no trusted-1.cap or trusted.der in %s\n", Fixtures.c_str());
    return 1;
  }
  const TrustedCertificate Trusted = {Certificate.data(), Certificate.size()};
  const TrustedCertificateList List = {&Trusted, 1};
  for (int Call = 0; Call < Calls; Call++) {
    AuthenticatedPayload Result;
    if (AuthenticatePayload(Payload.data(), Payload.size(), PD_IMAGE_SIZE, List, &Result) !=
        PayloadVerdict::Authentic) {
      std::fprintf(stderr, "the payload is not authentic\n");
      return 1;
    }
  }
  std::printf("%zu bytes, %d verifications\n", Payload.size(), Calls);
  return 0;
}
