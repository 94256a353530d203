// The RSA key of a trusted certificate, read with the DER reader: the same modulus as OpenSSL
// reads, no key from a certificate that is not RSA, and none from a certificate cut short.
#include "payload_authentication/certificate_key.h"

#include "payload_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using payload_fixtures::Bytes;
using payload_fixtures::ReadFile;

Bytes Fixture(const std::string &Name) {
  return ReadFile(std::string(PD_PAYLOAD_FIXTURES_DIR) + "/" + Name);
}

std::string Hex(const UINT8 *Data, UINTN Size) {
  std::string Text;
  char Pair[3];
  for (UINTN Index = 0; Index < Size; Index++) {
    std::snprintf(Pair, sizeof(Pair), "%02X", Data[Index]);
    Text += Pair;
  }
  return Text;
}

TEST(CertificateKey, ReadsTheModulusAndExponentThatOpenSslReads) {
  const Bytes Certificate = Fixture("trusted.der");
  const Bytes ModulusText = Fixture("trusted-modulus.txt");
  ASSERT_FALSE(Certificate.empty());
  ASSERT_FALSE(ModulusText.empty());
  std::string Expected(ModulusText.begin(), ModulusText.end());
  Expected.erase(Expected.find_last_not_of("\n") + 1);

  RsaKeyBytes Key{};
  ASSERT_TRUE(ReadCertificateRsaKey(Certificate.data(), Certificate.size(), &Key));
  EXPECT_EQ(Hex(Key.Modulus, Key.ModulusSize), Expected);
  EXPECT_EQ(Key.ModulusSize, 256U); // RSA-2048, without the INTEGER's sign byte
  EXPECT_EQ(Hex(Key.Exponent, Key.ExponentSize), "010001");
  // Both lie inside the certificate.
  EXPECT_GE(Key.Modulus, Certificate.data());
  EXPECT_LE(Key.Exponent + Key.ExponentSize, Certificate.data() + Certificate.size());
}

TEST(CertificateKey, RefusesAKeyThatIsNotRsa) {
  const Bytes Certificate = Fixture("ec.der");
  ASSERT_FALSE(Certificate.empty());
  RsaKeyBytes Key{};
  EXPECT_FALSE(ReadCertificateRsaKey(Certificate.data(), Certificate.size(), &Key));
}

TEST(CertificateKey, RefusesEveryCertificateCutShort) {
  const Bytes Certificate = Fixture("trusted.der");
  ASSERT_FALSE(Certificate.empty());
  for (size_t Size = 0; Size < Certificate.size(); Size++) {
    // An exact-size copy, so that a read past its end is seen by the sanitizers.
    const Bytes Cut(Certificate.begin(), Certificate.begin() + (long)Size);
    RsaKeyBytes Key{};
    EXPECT_FALSE(ReadCertificateRsaKey(Cut.data(), Cut.size(), &Key)) << Size << " bytes";
  }
}

} // namespace
