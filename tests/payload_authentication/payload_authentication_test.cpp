// Payload authentication on payloads that mkeficapsule and OpenSSL signed at build time with the
// build's capsule test key and a foreign key (make-payload-fixtures): the authentic ones at
// several counts, and a table of damaged, foreign and malformed ones, each with the verdict it must
// get. Every payload is an exact-size vector, so that a read past its end shows under the
// sanitizers, and a refusal must leave the result untouched.
#include "payload_authentication/payload_authentication.h"
#include "payload_authentication/trusted_certificates.h"
#include "payload_fixtures.h"

#include "driver/driver_constants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace payload_fixtures;

namespace {

// The expected results are tied to these values: each one names a capsule file, as in
// trusted-65537.cap, and the first must stay 1, because kFixtureCounts[0] is the count expected of
// FirstAuthentic's payload. The two largest need all 64 bits: cut to 32 bits, 4294967296 would
// read as 0.
constexpr UINT64 kFixtureCounts[] = {1, 2, 65537, 4294967296ULL, 18446744073709551615ULL};

// The fields come in two shapes. Those read from capsules are whole payloads: count, certificate
// header, SignedData, image. The OpenSsl ones are bare SignedData, which the tests must put
// between a count and the image with AssemblePayload before they can be authenticated.
struct Fixtures {
  Bytes Trusted; // certificates, DER
  Bytes Foreign;
  Bytes Image;
  // Kept in the order of kFixtureCounts, on which FirstAuthentic relies.
  std::vector<std::pair<UINT64, Bytes>> Authentic; // mkeficapsule, test key, by count
  Bytes ForeignPayload;                            // mkeficapsule, foreign key, count 7
  Bytes ShortImage;                                // mkeficapsule, test key, image 1 byte short
  Bytes LongImage;                                 // and 1 byte long
  // OpenSSL's SignedData over the image and the count 1.
  Bytes OpenSslTrusted;
  Bytes OpenSslExtraCertificate;
  // This SignedData and the two after it are refused as MalformedSignature, whereas the two before
  // it must be accepted.
  Bytes OpenSslTwoSigners;
  Bytes OpenSslSha384;
  Bytes OpenSslNoAttributes;
};

// EXPECT is used because ASSERT would need a function returning void. A missing file therefore
// marks the running test as failed but still returns empty bytes, and the code that follows runs
// on with them.
Bytes Fixture(const std::string &Name) {
  const Bytes Data = ReadFile(std::string(PD_PAYLOAD_FIXTURES_DIR) + "/" + Name);
  EXPECT_FALSE(Data.empty()) << "fixture " << Name << " missing in " PD_PAYLOAD_FIXTURES_DIR;
  return Data;
}

// Takes the capsule wrapping off, so that what remains starts with the 8-byte monotonic count, the
// form that AuthenticatePayload is given.
Bytes CapsuleFixture(const std::string &Name) {
  const Bytes Payload = CapsulePayload(Fixture(Name));
  EXPECT_FALSE(Payload.empty()) << Name << " is not a capsule of one FMP payload";
  return Payload;
}

// The files are read once, on the first call, so a missing fixture is reported in whichever test
// happens to run first. The static lives until the program ends, which lets the tests hold
// references and trusted-list pointers into it freely.
const Fixtures &Loaded() {
  static const Fixtures Loaded = [] {
    Fixtures Made;
    Made.Trusted = Fixture("trusted.der");
    Made.Foreign = Fixture("foreign.der");
    Made.Image = Fixture("image.bin");
    for (UINT64 Count : kFixtureCounts) {
      Made.Authentic.emplace_back(Count,
                                  CapsuleFixture("trusted-" + std::to_string(Count) + ".cap"));
    }
    Made.ForeignPayload = CapsuleFixture("foreign-7.cap");
    Made.ShortImage = CapsuleFixture("short-image.cap");
    Made.LongImage = CapsuleFixture("long-image.cap");
    Made.OpenSslTrusted = Fixture("openssl-trusted.der");
    Made.OpenSslExtraCertificate = Fixture("openssl-extra-certificate.der");
    Made.OpenSslTwoSigners = Fixture("openssl-two-signers.der");
    Made.OpenSslSha384 = Fixture("openssl-sha384.der");
    Made.OpenSslNoAttributes = Fixture("openssl-no-attributes.der");
    return Made;
  }();
  return Loaded;
}

// The entry points into Der and owns nothing, so Der must outlive it. The callers pass
// certificates from Loaded(), which stay in place; a temporary would leave the pointer dangling.
TrustedCertificate Entry(const Bytes &Der) {
  return {Der.data(), Der.size()};
}

// The test key's certificate alone, as a default build's image trusts it.
struct TrustedList {
  // Owns the array that List() points to. A TrustedList must therefore be kept in a variable for
  // as long as its list is in use, and Entries must not grow in between.
  std::vector<TrustedCertificate> Entries;
  TrustedCertificateList List() const { return {Entries.data(), Entries.size()}; }
};

TrustedList TrustingOnly(const Bytes &Der) {
  return {{Entry(Der)}};
}

// The payload with count 1, the base from which nearly all the damaged payloads are made.
const Bytes &FirstAuthentic() {
  return Loaded().Authentic.front().second;
}

// A result that no refusal may change.
AuthenticatedPayload Untouched() {
  AuthenticatedPayload Result;
  // Filling with 0xA5 rather than zeros also exposes a refusal that clears the result, since zeros
  // would differ from the pattern as well.
  std::memset(&Result, 0xA5, sizeof(Result));
  return Result;
}

bool IsUntouched(const AuthenticatedPayload &Result) {
  const AuthenticatedPayload Expected = Untouched();
  return std::memcmp(&Result, &Expected, sizeof(Result)) == 0;
}

// Lets a failed comparison print the verdict's name instead of a number. A value outside the
// listed verdicts falls through the switch and comes out as its number.
std::string VerdictName(PayloadVerdict Verdict) {
  switch (Verdict) {
  case PayloadVerdict::Authentic:
    return "Authentic";
  case PayloadVerdict::NoPayload:
    return "NoPayload";
  case PayloadVerdict::TruncatedHeader:
    return "TruncatedHeader";
  case PayloadVerdict::BadCertificateLength:
    return "BadCertificateLength";
  case PayloadVerdict::WrongCertificateType:
    return "WrongCertificateType";
  case PayloadVerdict::WrongImageSize:
    return "WrongImageSize";
  case PayloadVerdict::MalformedSignature:
    return "MalformedSignature";
  case PayloadVerdict::UntrustedSigner:
    return "UntrustedSigner";
  case PayloadVerdict::DigestMismatch:
    return "DigestMismatch";
  case PayloadVerdict::BadSignature:
    return "BadSignature";
  }
  return "verdict " + std::to_string((unsigned)Verdict);
}

// Authenticates an exact-size copy of the payload: a read past its end is a heap overflow.
PayloadVerdict Authenticate(const Bytes &Payload, const TrustedCertificateList &Trusted,
                            AuthenticatedPayload *Result) {
  // A vector may keep spare capacity behind its last byte, where a read past the end could go
  // unnoticed; this array has none. An empty payload still gets one byte.
  std::unique_ptr<UINT8[]> Copy(new UINT8[Payload.size() + (Payload.empty() ? 1 : 0)]);
  std::memcpy(Copy.get(), Payload.data(), Payload.size());
  const PayloadVerdict Verdict =
      AuthenticatePayload(Copy.get(), Payload.size(), PD_IMAGE_SIZE, Trusted, Result);
  // Only an authentic verdict sets Image. After a refusal the result must stay as the caller
  // filled it, or IsUntouched would compare the wrong thing. From here on Image holds an offset in
  // a pointer's type and must not be dereferenced, because the copy is freed on return.
  if (Verdict == PayloadVerdict::Authentic) {
    // Pointers into the copy, turned into offsets before it goes.
    Result->Image = (const UINT8 *)(Result->Image - Copy.get());
  }
  return Verdict;
}

// Checks an authentic payload's result: the image inside the payload, after the certificate.
void ExpectAuthentic(const std::string &Name, const Bytes &Payload,
                     const TrustedCertificateList &Trusted, UINT64 Count) {
  AuthenticatedPayload Result = Untouched();
  // A failure leaves this helper at once, since Result.Image is no usable offset after a refusal.
  // Only the helper returns; the calling test goes on with its next payload.
  ASSERT_EQ("Authentic", VerdictName(Authenticate(Payload, Trusted, &Result))) << Name;
  // dwLength counts the certificate header and the SignedData but not the count before them, so
  // the image starts at 8 + dwLength: with a dwLength of 1000, at offset 1008.
  EXPECT_EQ(kCountSize + ReadUint32(Payload, kLengthOffset), (UINTN)Result.Image) << Name;
  EXPECT_EQ(PD_IMAGE_SIZE, Result.ImageSize) << Name;
  EXPECT_EQ(Count, Result.MonotonicCount) << Name;
  // Comparing from the offset up to the payload's end also shows that nothing follows the image.
  EXPECT_EQ(Loaded().Image, Bytes(Payload.begin() + (long)(UINTN)Result.Image, Payload.end()))
      << Name;
}

// A copy of Payload changed by Change.
Bytes Changed(const Bytes &Payload, const std::function<void(Bytes &)> &Change) {
  // Change works on a copy and may alter its size, as the case that appends a byte does. The
  // shared fixture stays intact for the other cases.
  Bytes Copy = Payload;
  Change(Copy);
  return Copy;
}

// The payload with its SignedData replaced, the count and the image kept.
Bytes WithSignedData(const Bytes &Payload, const Bytes &SignedData) {
  // The count is the payload's first 8 bytes. The header is built anew around the given
  // SignedData, so its length fits whatever size that has, and the damage lies in the SignedData
  // alone.
  UINT64 Count;
  std::memcpy(&Count, Payload.data(), sizeof(Count));
  return AssemblePayload(Count, SignedData, ImageOf(Payload));
}

// Der with the item at Item replaced by Inserted, the lengths of Containers (paths to the items
// around it, outermost first) changed to match. Every length stays in its form: the changed
// containers must keep to their length bytes.
Bytes WithReplaced(const Bytes &Der, const DerSpan &Item, const Bytes &Inserted,
                   const std::vector<std::vector<size_t>> &Containers) {
  // Signed, because the replacement may be shorter. Putting 10 bytes in place of a 4-byte item
  // gives +6; removing a 30-byte item gives -30.
  const long Delta = (long)Inserted.size() - (long)(Item.End() - Item.Offset);
  Bytes Changed = Der;
  // The lengths are changed before any bytes move. Since each length keeps its number of bytes,
  // offsets found in the unchanged Der still hold in the copy. Were the erase done first,
  // containers could no longer be looked up this way.
  for (const std::vector<size_t> &Path : Containers) {
    Changed = WithLengthChanged(Changed, DerPath(Der, 0, Path), Delta);
  }
  // End() lies past the item's contents, so tag, length and contents all go, and Inserted must
  // bring complete items of its own or be empty.
  Changed.erase(Changed.begin() + (long)Item.Offset, Changed.begin() + (long)Item.End());
  Changed.insert(Changed.begin() + (long)Item.Offset, Inserted.begin(), Inserted.end());
  return Changed;
}

// Offsets inside the SignedData of a payload, from its ContentInfo.
DerSpan ItemOf(const Bytes &Payload, const std::vector<size_t> &Path) {
  // A path gives the child's index at each level: {1, 0, 3, 0} is the ContentInfo's second child
  // [0], the SignedData in it, the certificates in that, and the first certificate. The offsets
  // count from the start of the SignedData, so kHeaderSize must be added to use them in the
  // payload.
  return DerPath(SignedDataOf(Payload), 0, Path);
}

TEST(PayloadAuthentication, AcceptsMkeficapsulePayloadsAtEveryCount) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  for (const auto &[Count, Payload] : Loaded().Authentic) {
    ExpectAuthentic("count " + std::to_string(Count), Payload, Trusted.List(), Count);
  }
}

// OpenSSL's SignedData: the signer's certificate alone, beside another one, and after it.
TEST(PayloadAuthentication, AcceptsOpenSslSignedDataWhereverTheSignersCertificateLies) {
  const Fixtures &F = Loaded();
  const TrustedList Trusted = TrustingOnly(F.Trusted);
  // The count has to be 1 here, because OpenSSL signed the image together with that count; another
  // one would give a DigestMismatch.
  ExpectAuthentic("OpenSSL", AssemblePayload(1, F.OpenSslTrusted, F.Image), Trusted.List(), 1);
  ExpectAuthentic("OpenSSL, a second certificate",
                  AssemblePayload(1, F.OpenSslExtraCertificate, F.Image), Trusted.List(), 1);

  // The two certificates of the set swapped: the signer's comes second.
  Bytes Swapped = F.OpenSslExtraCertificate;
  const DerSpan First = DerPath(Swapped, 0, {1, 0, 3, 0});
  const DerSpan Second = DerPath(Swapped, 0, {1, 0, 3, 1});
  // The swap below writes both certificates back as one run of bytes, which works only if nothing
  // lies between them.
  ASSERT_EQ(First.End(), Second.Offset);
  Bytes Reordered(Swapped.begin() + (long)Second.Offset, Swapped.begin() + (long)Second.End());
  Reordered.insert(Reordered.end(), Swapped.begin() + (long)First.Offset,
                   Swapped.begin() + (long)First.End());
  // Certificates of 800 and 700 bytes take up 1500 in either order, so no container's length has
  // to change.
  std::copy(Reordered.begin(), Reordered.end(), Swapped.begin() + (long)First.Offset);
  // Guards against a swap that changes nothing, which would merely repeat the case above.
  ASSERT_NE(F.OpenSslExtraCertificate, Swapped);
  ExpectAuthentic("OpenSSL, the signer's certificate second", AssemblePayload(1, Swapped, F.Image),
                  Trusted.List(), 1);
}

// What CMS allows beside the signer's data and the signature does not cover: an empty crls [1]
// after the certificates, an empty unsignedAttrs [1] after the signature.
TEST(PayloadAuthentication, AcceptsEmptyCrlsAndUnsignedAttributes) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  const Bytes &Good = FirstAuthentic();
  const Bytes SignedData = SignedDataOf(Good);
  // The tag [1] with length 0. The same two bytes serve for both fields, because their meaning
  // depends on the container they stand in.
  const Bytes Empty = {0xA1, 0x00};
  // The new field is a sibling of the certificates, so only the three items around it, the
  // ContentInfo, its [0] and the SignedData, grow by 2 bytes. The certificates' own length stays.
  const Bytes WithCrls =
      WithInserted(SignedData, DerPath(SignedData, 0, {1, 0, 3}).End(), Empty, {{}, {1}, {1, 0}});
  ExpectAuthentic("empty crls", WithSignedData(Good, WithCrls), Trusted.List(), kFixtureCounts[0]);
  // This field lies inside the SignerInfo, two levels deeper, so signerInfos and the SignerInfo
  // must grow as well.
  const Bytes WithUnsigned = WithInserted(SignedData, DerPath(SignedData, 0, {1, 0, 4, 0, 5}).End(),
                                          Empty, {{}, {1}, {1, 0}, {1, 0, 4}, {1, 0, 4, 0}});
  ExpectAuthentic("empty unsignedAttrs", WithSignedData(Good, WithUnsigned), Trusted.List(),
                  kFixtureCounts[0]);
}

// The signature algorithm lies outside what is signed: rsaEncryption, as the signers write it,
// and sha256WithRSAEncryption name the same verification.
TEST(PayloadAuthentication, AcceptsTheSignatureAlgorithmNamedEitherWay) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  const Bytes &Good = FirstAuthentic();
  const DerSpan Algorithm = ItemOf(Good, {1, 0, 4, 0, 4, 0});
  // The contents of the object identifier 1.2.840.113549.1.1.1. Its last byte set to 0x0B makes it
  // 1.2.840.113549.1.1.11, sha256WithRSAEncryption, at the same length, so no length around it
  // needs changing.
  const Bytes RsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  // Makes sure the fixture really starts out as rsaEncryption; otherwise the change below might
  // not test a second name at all.
  ASSERT_EQ(RsaEncryption, Bytes(Good.begin() + (long)(kHeaderSize + Algorithm.Contents()),
                                 Good.begin() + (long)(kHeaderSize + Algorithm.End())));
  ExpectAuthentic("sha256WithRSAEncryption",
                  Changed(Good, [&](Bytes &P) { P[kHeaderSize + Algorithm.End() - 1] = 0x0B; }),
                  Trusted.List(), kFixtureCounts[0]);
}

TEST(PayloadAuthentication, AcceptsTheSignerWhereverItStandsInTheTrustedList) {
  const Fixtures &F = Loaded();
  // In both lists of this test the signer's certificate comes second, so a search that gave up
  // after the first entry would fail with either key.
  const TrustedList Both = {{Entry(F.Foreign), Entry(F.Trusted)}};
  ExpectAuthentic("test key, second of two", FirstAuthentic(), Both.List(), kFixtureCounts[0]);
  const TrustedList Reversed = {{Entry(F.Trusted), Entry(F.Foreign)}};
  ExpectAuthentic("foreign key, second of two", F.ForeignPayload, Reversed.List(), 7);
}

// What the image trusts by default is the test key's certificate (or the PEM files the build was
// given): the built-in list holds exactly the DER files the build made, in their order.
TEST(PayloadAuthentication, BuiltInListHoldsTheBuildsCertificates) {
  std::ifstream List(PD_TRUSTED_CERTIFICATES_LIST);
  ASSERT_TRUE(List) << PD_TRUSTED_CERTIFICATES_LIST;
  std::vector<Bytes> Expected;
  // The list holds one path a line, and empty lines are skipped.
  for (std::string Path; std::getline(List, Path);) {
    if (!Path.empty()) {
      Expected.push_back(ReadFile(Path));
      // An unreadable file is reported here by its path, not later as a puzzling difference
      // between certificates.
      ASSERT_FALSE(Expected.back().empty()) << Path;
    }
  }
  // Must be an ASSERT: the loop below indexes Expected by the built-in count and would run past
  // its end if the counts differed.
  ASSERT_EQ(Expected.size(), PdTrustedCertificates.Count);
  bool TrustsTheTestKey = false;
  for (UINTN Index = 0; Index < PdTrustedCertificates.Count; Index++) {
    const TrustedCertificate &Built = PdTrustedCertificates.Certificates[Index];
    EXPECT_EQ(Expected[Index], Bytes(Built.Der, Built.Der + Built.Size)) << "certificate " << Index;
    TrustsTheTestKey = TrustsTheTestKey || Expected[Index] == Loaded().Trusted;
  }
  // A build given other certificates does not trust the test key, so there the authentic payload
  // would rightly be refused, and only the list's contents are checked.
  if (TrustsTheTestKey) {
    ExpectAuthentic("built-in list", FirstAuthentic(), PdTrustedCertificates, kFixtureCounts[0]);
  }
}

// One row of the refusal table. Name is what a failure prints, so it should tell the case apart
// from the others.
struct Refusal {
  std::string Name;
  Bytes Payload;
  PayloadVerdict Expected;
};

// Each case starts from a payload that is accepted and changes one thing, so that the verdict can
// be put down to that change. Cases with bytes inserted or replaced in the SignedData also mend
// the lengths around them; without that they would fail on the lengths and not on the rule they
// are meant to show.
std::vector<Refusal> Refusals() {
  const Fixtures &F = Loaded();
  const Bytes &Good = FirstAuthentic();
  const UINTN Size = Good.size();
  // The 24 bytes are the part of dwLength before the SignedData: dwLength itself 4, wRevision 2,
  // wCertificateType 2 and the GUID 16. With the 8-byte count they make a 32-byte header, which is
  // why 31 bytes are still a truncated one.
  const UINTN SignedDataSize = ReadUint32(Good, kLengthOffset) - 24;
  // The SignerInfo's children, counted from 0, are version, sid, digestAlgorithm, signedAttrs,
  // signatureAlgorithm and signature, hence the 5.
  const DerSpan Signature = ItemOf(Good, {1, 0, 4, 0, 5});
  const DerSpan Certificates = ItemOf(Good, {1, 0, 3});
  const DerSpan Certificate = ItemOf(Good, {1, 0, 3, 0});
  const DerSpan Serial = ItemOf(Good, {1, 0, 4, 0, 1, 1});
  const DerSpan SigningTime = ItemOf(Good, {1, 0, 4, 0, 3, 1, 1, 0});
  const DerSpan MessageDigest = ItemOf(Good, {1, 0, 4, 0, 3, 2, 1, 0});
  const DerSpan SignedDataVersion = ItemOf(Good, {1, 0, 0});
  // Its last byte is 2 for signedData, so flipping the lowest bit gives 3, another content type,
  // and leaves the length as it was.
  const DerSpan ContentType = ItemOf(Good, {0});
  // Turns an offset counted from the item's tag into one in the payload. For a short item, 2 skips
  // the tag and the single length byte and so hits the first content byte; longer items need their
  // HeaderSize instead.
  auto InSignedData = [](const DerSpan &Item, size_t Offset) {
    return kHeaderSize + Item.Offset + Offset;
  };
  // The foreign key's signature over the same kind of attributes, as long as the test key's.
  const DerSpan ForeignSignature = ItemOf(F.ForeignPayload, {1, 0, 4, 0, 5});
  // The signed attributes: contentType, signingTime, messageDigest, each SEQUENCE { type, SET }.
  const Bytes SignedData = SignedDataOf(Good);
  // The containers around a whole signed attribute, outermost first. A change inside an attribute
  // needs that attribute's own items added, which Within does.
  const std::vector<std::vector<size_t>> ToSignedAttributes = {
      {}, {1}, {1, 0}, {1, 0, 4}, {1, 0, 4, 0}, {1, 0, 4, 0, 3}};
  auto Within = [&](std::vector<std::vector<size_t>> More) {
    std::vector<std::vector<size_t>> Containers = ToSignedAttributes;
    Containers.insert(Containers.end(), More.begin(), More.end());
    return Containers;
  };
  // Takes the item with its tag and length, ready to be put in elsewhere.
  auto Copy = [&](const DerSpan &Item) {
    return Bytes(SignedData.begin() + (long)Item.Offset, SignedData.begin() + (long)Item.End());
  };
  // The signed attributes are too short to take a whole attribute more in their 1-byte length:
  // the rules of "once each" are shown in place of signingTime, which is only read past.
  const DerSpan ContentTypeAttribute = ItemOf(Good, {1, 0, 4, 0, 3, 0});
  const DerSpan SigningTimeAttribute = ItemOf(Good, {1, 0, 4, 0, 3, 1});
  // Without signingTime the messageDigest attribute moves from index 2 to index 1, which is why
  // the case with two digest values uses paths with 1 in that place. The removal also makes room
  // in the 1-byte length for the second value.
  const Bytes WithoutSigningTime =
      WithReplaced(SignedData, SigningTimeAttribute, {}, ToSignedAttributes);
  // The type's last byte is changed with 0x40, giving 0x43 from contentType's 3 and 0x44 from
  // messageDigest's 4. Flipping the lowest bit would turn messageDigest into 5, which is
  // signingTime, a type that is already there.
  const DerSpan ContentTypeType = ItemOf(Good, {1, 0, 4, 0, 3, 0, 0});
  const DerSpan ContentTypeValue = ItemOf(Good, {1, 0, 4, 0, 3, 0, 1, 0});
  const DerSpan DigestAttribute = ItemOf(Good, {1, 0, 4, 0, 3, 2});
  const DerSpan DigestType = ItemOf(Good, {1, 0, 4, 0, 3, 2, 0});
  const DerSpan DigestValue = ItemOf(Good, {1, 0, 4, 0, 3, 2, 1, 0});
  const DerSpan SignatureAlgorithm = ItemOf(Good, {1, 0, 4, 0, 4, 0});
  // The added A0 02 04 00 is an explicit [0] around an empty OCTET STRING. It goes after this
  // type, inside encapContentInfo, so that container grows by 4 as well.
  const DerSpan EncapsulatedType = ItemOf(Good, {1, 0, 2, 0});

  // Many cases break more than one rule, so the verdicts also fix the order of the checks. With
  // dwLength 24 there is neither a SignedData nor an image of the right size, and WrongImageSize
  // must win. A doubled attribute also spoils the signature, yet is expected as
  // MalformedSignature. A changed messageDigest breaks both the digest and the signature over the
  // attributes, and DigestMismatch comes first. Moving a check in the authentication code can
  // therefore fail cases here even though everything is still refused.
  return {
      {"1 byte", Bytes(Good.begin(), Good.begin() + 1), PayloadVerdict::TruncatedHeader},
      {"the count alone", Bytes(Good.begin(), Good.begin() + 8), PayloadVerdict::TruncatedHeader},
      {"31 bytes", Bytes(Good.begin(), Good.begin() + 31), PayloadVerdict::TruncatedHeader},
      {"dwLength 0", Changed(Good, [](Bytes &P) { WriteUint32(P, kLengthOffset, 0); }),
       PayloadVerdict::BadCertificateLength},
      {"dwLength 23", Changed(Good, [](Bytes &P) { WriteUint32(P, kLengthOffset, 23); }),
       PayloadVerdict::BadCertificateLength},
      {"dwLength one past the payload",
       Changed(Good, [&](Bytes &P) { WriteUint32(P, kLengthOffset, (UINT32)(Size - 8 + 1)); }),
       PayloadVerdict::BadCertificateLength},
      {"dwLength 0xFFFFFFFF",
       Changed(Good, [](Bytes &P) { WriteUint32(P, kLengthOffset, 0xFFFFFFFF); }),
       PayloadVerdict::BadCertificateLength},
      {"dwLength to the payload's end: no image",
       Changed(Good, [&](Bytes &P) { WriteUint32(P, kLengthOffset, (UINT32)(Size - 8)); }),
       PayloadVerdict::WrongImageSize},
      {"dwLength 24: no SignedData, the rest taken as image",
       Changed(Good, [](Bytes &P) { WriteUint32(P, kLengthOffset, 24); }),
       PayloadVerdict::WrongImageSize},
      {"wRevision 0x0100", Changed(Good, [](Bytes &P) { P[kRevisionOffset + 1] = 0x01; }),
       PayloadVerdict::WrongCertificateType},
      {"wCertificateType 0x0002, PKCS#7 without a GUID",
       Changed(Good, [](Bytes &P) { P[kTypeOffset] = 0x02, P[kTypeOffset + 1] = 0x00; }),
       PayloadVerdict::WrongCertificateType},
      {"CertType's last byte changed", Changed(Good, [](Bytes &P) { P[kGuidOffset + 15] ^= 1; }),
       PayloadVerdict::WrongCertificateType},
      {"image one byte short", Bytes(Good.begin(), Good.end() - 1), PayloadVerdict::WrongImageSize},
      {"image one byte long", Changed(Good, [](Bytes &P) { P.push_back(0); }),
       PayloadVerdict::WrongImageSize},
      {"signed image one byte short", F.ShortImage, PayloadVerdict::WrongImageSize},
      {"signed image one byte long", F.LongImage, PayloadVerdict::WrongImageSize},
      {"image's first byte changed", Changed(Good, [&](Bytes &P) { P[Size - PD_IMAGE_SIZE] ^= 1; }),
       PayloadVerdict::DigestMismatch},
      {"image's middle byte changed",
       Changed(Good, [&](Bytes &P) { P[Size - PD_IMAGE_SIZE / 2] ^= 0x80; }),
       PayloadVerdict::DigestMismatch},
      {"image's last byte changed", Changed(Good, [](Bytes &P) { P.back() ^= 1; }),
       PayloadVerdict::DigestMismatch},
      {"count's first byte changed", Changed(Good, [](Bytes &P) { P[0] ^= 1; }),
       PayloadVerdict::DigestMismatch},
      {"count's last byte changed", Changed(Good, [](Bytes &P) { P[7] ^= 0x80; }),
       PayloadVerdict::DigestMismatch},
      {"messageDigest changed",
       Changed(Good, [&](Bytes &P) { P[InSignedData(MessageDigest, 2)] ^= 1; }),
       PayloadVerdict::DigestMismatch},
      {"signed by the foreign key", F.ForeignPayload, PayloadVerdict::UntrustedSigner},
      {"the signer's certificate with one byte changed",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + Certificate.End() - 1] ^= 1; }),
       PayloadVerdict::UntrustedSigner},
      {"no certificate with the signer's serial number",
       Changed(Good, [&](Bytes &P) { P[InSignedData(Serial, Serial.HeaderSize)] ^= 1; }),
       PayloadVerdict::UntrustedSigner},
      {"the foreign key's signature",
       Changed(Good,
               [&](Bytes &P) {
                 // Only the contents are copied, so both signatures must have the same size. A
                 // failure leaves just this lambda, with the payload unchanged.
                 ASSERT_EQ(Signature.ContentSize, ForeignSignature.ContentSize);
                 std::copy(F.ForeignPayload.begin() +
                               (long)(kHeaderSize + ForeignSignature.Contents()),
                           F.ForeignPayload.begin() + (long)(kHeaderSize + ForeignSignature.End()),
                           P.begin() + (long)(kHeaderSize + Signature.Contents()));
               }),
       PayloadVerdict::BadSignature},
      {"signature's first byte changed",
       Changed(Good, [&](Bytes &P) { P[InSignedData(Signature, Signature.HeaderSize)] ^= 1; }),
       PayloadVerdict::BadSignature},
      {"signature's last byte changed",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + Signature.End() - 1] ^= 0x40; }),
       PayloadVerdict::BadSignature},
      {"signingTime changed",
       Changed(Good, [&](Bytes &P) { P[InSignedData(SigningTime, 2)] ^= 1; }),
       PayloadVerdict::BadSignature},
      {"SignedData version 2",
       Changed(Good, [&](Bytes &P) { P[InSignedData(SignedDataVersion, 2)] = 2; }),
       PayloadVerdict::MalformedSignature},
      {"content type not signedData",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + ContentType.End() - 1] ^= 1; }),
       PayloadVerdict::MalformedSignature},
      {"outer length 65535",
       Changed(Good, [](Bytes &P) { P[kHeaderSize + 2] = 0xFF, P[kHeaderSize + 3] = 0xFF; }),
       PayloadVerdict::MalformedSignature},
      {"a byte after the SignedData",
       [&] {
         // The extra byte is counted in dwLength and the image stays whole, so the size checks
         // pass and the byte is found only as something left over behind the outermost item.
         Bytes Longer = SignedDataOf(Good);
         Longer.push_back(0);
         return WithSignedData(Good, Longer);
       }(),
       PayloadVerdict::MalformedSignature},
      {"a field [2] after the certificates",
       WithSignedData(Good, WithInserted(SignedDataOf(Good), Certificates.End(), {0xA2, 0x00},
                                         {{}, {1}, {1, 0}})),
       PayloadVerdict::MalformedSignature},
      {"an INTEGER among the certificates",
       WithSignedData(Good, WithInserted(SignedDataOf(Good), Certificate.End(), {0x02, 0x01, 0x00},
                                         {{}, {1}, {1, 0}, {1, 0, 3}})),
       PayloadVerdict::MalformedSignature},
      {"two signers", AssemblePayload(1, F.OpenSslTwoSigners, F.Image),
       PayloadVerdict::MalformedSignature},
      {"digest algorithm SHA-384", AssemblePayload(1, F.OpenSslSha384, F.Image),
       PayloadVerdict::MalformedSignature},
      {"no signed attributes", AssemblePayload(1, F.OpenSslNoAttributes, F.Image),
       PayloadVerdict::MalformedSignature},
      {"contentType's value not data",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + ContentTypeValue.End() - 1] ^= 1; }),
       PayloadVerdict::MalformedSignature},
      {"no contentType attribute (its type changed)",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + ContentTypeType.End() - 1] ^= 0x40; }),
       PayloadVerdict::MalformedSignature},
      {"no messageDigest attribute (its type changed)",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + DigestType.End() - 1] ^= 0x40; }),
       PayloadVerdict::MalformedSignature},
      {"contentType twice",
       WithSignedData(Good, WithReplaced(SignedData, SigningTimeAttribute,
                                         Copy(ContentTypeAttribute), ToSignedAttributes)),
       PayloadVerdict::MalformedSignature},
      {"messageDigest twice",
       WithSignedData(Good, WithReplaced(SignedData, SigningTimeAttribute, Copy(DigestAttribute),
                                         ToSignedAttributes)),
       PayloadVerdict::MalformedSignature},
      {"messageDigest with two values",
       WithSignedData(Good,
                      WithInserted(WithoutSigningTime,
                                   DerPath(WithoutSigningTime, 0, {1, 0, 4, 0, 3, 1, 1, 0}).End(),
                                   Copy(DigestValue),
                                   Within({{1, 0, 4, 0, 3, 1}, {1, 0, 4, 0, 3, 1, 1}}))),
       PayloadVerdict::MalformedSignature},
      {"messageDigest of 33 bytes",
       WithSignedData(Good, WithInserted(SignedData, DigestValue.End(), {0x00},
                                         Within({{1, 0, 4, 0, 3, 2},
                                                 {1, 0, 4, 0, 3, 2, 1},
                                                 {1, 0, 4, 0, 3, 2, 1, 0}}))),
       PayloadVerdict::MalformedSignature},
      {"signatureAlgorithm sha384WithRSAEncryption",
       Changed(Good, [&](Bytes &P) { P[kHeaderSize + SignatureAlgorithm.End() - 1] = 0x0C; }),
       PayloadVerdict::MalformedSignature},
      {"the signed content carried inside the SignedData",
       WithSignedData(Good, WithInserted(SignedData, EncapsulatedType.End(),
                                         {0xA0, 0x02, 0x04, 0x00}, {{}, {1}, {1, 0}, {1, 0, 2}})),
       PayloadVerdict::MalformedSignature},
      {"SignedData of 0 bytes", WithSignedData(Good, {}), PayloadVerdict::MalformedSignature},
      {"SignedData cut to its first byte",
       WithSignedData(Good, Bytes(Good.begin() + kHeaderSize, Good.begin() + kHeaderSize + 1)),
       PayloadVerdict::MalformedSignature},
      {"SignedData without its last byte",
       WithSignedData(Good, Bytes(Good.begin() + kHeaderSize,
                                  Good.begin() + (long)(kHeaderSize + SignedDataSize - 1))),
       PayloadVerdict::MalformedSignature},
  };
}

TEST(PayloadAuthentication, RefusesEachDamageWithItsVerdict) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  for (const Refusal &Case : Refusals()) {
    AuthenticatedPayload Result = Untouched();
    EXPECT_EQ(VerdictName(Case.Expected),
              VerdictName(Authenticate(Case.Payload, Trusted.List(), &Result)))
        << Case.Name;
    // Checked for each case, since a wrong result could be written before a late check refuses the
    // payload.
    EXPECT_TRUE(IsUntouched(Result)) << Case.Name;
  }
}

TEST(PayloadAuthentication, RefusesNoPayloadAndAnEmptyTrustedList) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  AuthenticatedPayload Result = Untouched();
  // Calls AuthenticatePayload directly, because the helper hands over a copy of its own and could
  // pass neither a null pointer nor a size of 0 with a valid one. Either alone must be enough for
  // NoPayload.
  EXPECT_EQ(PayloadVerdict::NoPayload,
            AuthenticatePayload(nullptr, 1000, PD_IMAGE_SIZE, Trusted.List(), &Result));
  EXPECT_EQ(PayloadVerdict::NoPayload, AuthenticatePayload(FirstAuthentic().data(), 0,
                                                           PD_IMAGE_SIZE, Trusted.List(), &Result));
  const TrustedCertificateList Empty = {nullptr, 0};
  // The payload itself is authentic, so an empty list is no special error: the signer is simply
  // not found in it.
  EXPECT_EQ(PayloadVerdict::UntrustedSigner, Authenticate(FirstAuthentic(), Empty, &Result));
  // Result is not filled again between the three calls, so this one check covers them all.
  EXPECT_TRUE(IsUntouched(Result));
}

// Every item on the way to the signature, one longer and one shorter than it is: either runs past
// its container or leaves bytes that are no item, wherever it lies.
TEST(PayloadAuthentication, RefusesEveryItemWhoseLengthIsOneOff) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  const Bytes &Good = FirstAuthentic();
  const Bytes SignedData = SignedDataOf(Good);
  // The paths read as in ItemOf; the empty one is the ContentInfo itself.
  const std::vector<std::pair<std::string, std::vector<size_t>>> Items = {
      {"ContentInfo", {}},
      {"content [0]", {1}},
      {"SignedData", {1, 0}},
      {"SignedData version", {1, 0, 0}},
      {"digestAlgorithms", {1, 0, 1}},
      {"digestAlgorithms' SHA-256", {1, 0, 1, 0}},
      {"encapContentInfo", {1, 0, 2}},
      {"certificates", {1, 0, 3}},
      {"the certificate", {1, 0, 3, 0}},
      {"signerInfos", {1, 0, 4}},
      {"SignerInfo", {1, 0, 4, 0}},
      {"SignerInfo version", {1, 0, 4, 0, 0}},
      {"sid", {1, 0, 4, 0, 1}},
      {"sid's issuer", {1, 0, 4, 0, 1, 0}},
      {"sid's serial number", {1, 0, 4, 0, 1, 1}},
      {"digestAlgorithm", {1, 0, 4, 0, 2}},
      {"signedAttrs", {1, 0, 4, 0, 3}},
      {"contentType attribute", {1, 0, 4, 0, 3, 0}},
      {"contentType value", {1, 0, 4, 0, 3, 0, 1, 0}},
      {"messageDigest attribute", {1, 0, 4, 0, 3, 2}},
      {"messageDigest values", {1, 0, 4, 0, 3, 2, 1}},
      {"messageDigest value", {1, 0, 4, 0, 3, 2, 1, 0}},
      {"signatureAlgorithm", {1, 0, 4, 0, 4}},
      {"signature", {1, 0, 4, 0, 5}},
  };
  for (const auto &[Name, Path] : Items) {
    const DerSpan Item = DerPath(SignedData, 0, Path);
    for (long Delta : {-1L, 1L}) {
      AuthenticatedPayload Result = Untouched();
      // Only the item's own length changes, while its containers and the bytes stay as they are. A
      // one-byte INTEGER 02 01 xx shows both ways: as 02 00 xx it leaves xx to be read as the next
      // tag, as 02 02 xx it swallows the tag of the item behind it. The 24 items make 48 payloads.
      const Bytes Payload = WithSignedData(Good, WithLengthChanged(SignedData, Item, Delta));
      EXPECT_EQ("MalformedSignature", VerdictName(Authenticate(Payload, Trusted.List(), &Result)))
          << Name << ", length " << (Delta > 0 ? "+1" : "-1");
      EXPECT_TRUE(IsUntouched(Result)) << Name;
    }
  }
}

// The SignedData cut short at every length up to its first kilobyte and a few beyond (dwLength
// follows the cut, the image stays whole): whatever item the cut falls in runs past the end.
TEST(PayloadAuthentication, RefusesTheSignedDataCutAnywhere) {
  const TrustedList Trusted = TrustingOnly(Loaded().Trusted);
  const Bytes &Good = FirstAuthentic();
  const Bytes SignedData = SignedDataOf(Good);
  std::vector<size_t> Cuts;
  // Starts at 0, an empty SignedData, and stops before the full size, which would be no cut at all
  // and be accepted.
  for (size_t Cut = 0; Cut < 1024 && Cut < SignedData.size(); Cut++) {
    Cuts.push_back(Cut);
  }
  // Cuts 256, 128, 64 and so on down to 1 byte off the end, nine in all; halving 1 gives 0, which
  // ends the loop. The subtraction needs a SignedData of at least 256 bytes, or the unsigned
  // result would wrap.
  for (size_t Back = 256; Back >= 1; Back /= 2) {
    Cuts.push_back(SignedData.size() - Back);
  }
  for (size_t Cut : Cuts) {
    AuthenticatedPayload Result = Untouched();
    const Bytes Payload =
        WithSignedData(Good, Bytes(SignedData.begin(), SignedData.begin() + (long)Cut));
    EXPECT_EQ("MalformedSignature", VerdictName(Authenticate(Payload, Trusted.List(), &Result)))
        << "cut to " << Cut << " of " << SignedData.size() << " bytes";
    EXPECT_TRUE(IsUntouched(Result));
  }
}

} // namespace
