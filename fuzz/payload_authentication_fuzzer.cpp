// Fuzz target of payload authentication. An input is the start of a payload: the monotonic count,
// the certificate's header and the SignedData, as a capsule holds them. The image that the seeds
// were signed over (the fixtures' image.bin, 128 KiB) is appended, and the whole payload is copied
// into a heap buffer of its exact size, so that AddressSanitizer stops any read past its end. The
// seeds are real payloads of mkeficapsule and OpenSSL, made at build time with the build's capsule
// test key, which the fuzzer trusts, and a foreign key (fuzz/payload_authentication_seeds.cpp).
//
// Checks, beside the sanitizers':
// - Authentic only for what the test key signed: the image is always the signed one, so the count
//   must be one that the test key signed it with (the fixtures' trusted-counts.txt); any other
//   Authentic would be a forgery;
// - an Authentic result is the image after the certificate, PD_IMAGE_SIZE bytes up to the end of
//   the payload, and the header's count;
// - an Authentic payload with its count changed, or one byte of its image, is refused: what the
//   signature covers is bound to it (checked on each Authentic input, the seeds first of all).
#include "driver/driver_constants.h"
#include "payload_authentication/payload_authentication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Trust {
  std::vector<UINT8> Certificate; // the test key's, DER
  std::vector<UINT8> Image;       // what every seed signs, with its count
  std::set<UINT64> SignedCounts;  // every count the test key signed it with
};

Trust *Loaded;

std::vector<UINT8> ReadFixture(const char *Name) {
  const std::string Path = std::string(PD_PAYLOAD_FIXTURES_DIR) + "/" + Name;
  std::ifstream File(Path, std::ios::binary);
  std::vector<UINT8> Data{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
  if (Data.empty()) {
    std::fprintf(stderr, "payload authentication fuzzer: cannot read %s\n", Path.c_str());
    std::abort();
  }
  return Data;
}

[[noreturn]] void Fail(const char *What, UINT64 Count) {
  std::fprintf(stderr, "payload authentication contract broken: %s (count %llu)\n", What,
               (unsigned long long)Count);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Loaded = new Trust;
  Loaded->Certificate = ReadFixture("trusted.der");
  Loaded->Image = ReadFixture("image.bin");
  if (Loaded->Image.size() != PD_IMAGE_SIZE) {
    std::fprintf(stderr, "payload authentication fuzzer: image.bin is not %zu bytes\n",
                 (size_t)PD_IMAGE_SIZE);
    std::abort();
  }
  const std::vector<UINT8> Counts = ReadFixture("trusted-counts.txt");
  const std::string Text(Counts.begin(), Counts.end());
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) {
      End = Text.size();
    }
    if (End > Start) {
      Loaded->SignedCounts.insert(
          std::strtoull(Text.substr(Start, End - Start).c_str(), nullptr, 0));
    }
    Start = End + 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  const size_t PayloadSize = Size + PD_IMAGE_SIZE;
  std::unique_ptr<UINT8[]> Payload(new UINT8[PayloadSize]);
  std::memcpy(Payload.get(), Data, Size);
  std::memcpy(Payload.get() + Size, Loaded->Image.data(), PD_IMAGE_SIZE);

  const TrustedCertificate Certificate = {Loaded->Certificate.data(), Loaded->Certificate.size()};
  const TrustedCertificateList Trusted = {&Certificate, 1};
  AuthenticatedPayload Result;
  if (AuthenticatePayload(Payload.get(), PayloadSize, PD_IMAGE_SIZE, Trusted, &Result) !=
      PayloadVerdict::Authentic) {
    return 0;
  }
  UINT64 Count;
  UINT32 CertificateLength;
  std::memcpy(&Count, Payload.get(), sizeof(Count));
  std::memcpy(&CertificateLength, Payload.get() + 8, sizeof(CertificateLength));
  if (Loaded->SignedCounts.count(Count) == 0) {
    Fail("Authentic for a count that the trusted key never signed", Count);
  }
  if (Result.Image != Payload.get() + 8 + CertificateLength || Result.ImageSize != PD_IMAGE_SIZE ||
      Result.Image + Result.ImageSize != Payload.get() + PayloadSize) {
    Fail("the image is not the payload's last PD_IMAGE_SIZE bytes after the certificate", Count);
  }
  if (Result.MonotonicCount != Count) {
    Fail("the result's count is not the header's", Count);
  }

  Payload[7] ^= 0x80;
  if (AuthenticatePayload(Payload.get(), PayloadSize, PD_IMAGE_SIZE, Trusted, &Result) ==
      PayloadVerdict::Authentic) {
    Fail("Authentic with the count's top bit changed", Count);
  }
  Payload[7] ^= 0x80;
  UINT8 &ImageByte = Payload[PayloadSize - 1 - Size % PD_IMAGE_SIZE];
  ImageByte ^= 0x01;
  if (AuthenticatePayload(Payload.get(), PayloadSize, PD_IMAGE_SIZE, Trusted, &Result) ==
      PayloadVerdict::Authentic) {
    Fail("Authentic with an image byte changed", Count);
  }
  return 0;
}
