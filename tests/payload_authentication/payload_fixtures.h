// Signed payloads for the payload authentication tests and the fuzzer's seeds: the files that
// make-payload-fixtures wrote, the payload taken out of an mkeficapsule capsule as firmware hands
// it to SetImage, payloads put together from a SignedData, a count and an image, and a plain DER
// walker that finds the items to damage. The walker trusts its input (the fixtures are ours): it
// only finds offsets, and checks nothing that the firmware's reader checks.
#pragma once

#include "uefi/base_types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace payload_fixtures {

using Bytes = std::vector<UINT8>;

// Where the payload's parts lie: the count, the certificate's header, its data, then the image.
inline constexpr size_t kCountSize = 8;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kLengthOffset = 8;    // dwLength
inline constexpr size_t kRevisionOffset = 12; // wRevision
inline constexpr size_t kTypeOffset = 14;     // wCertificateType
inline constexpr size_t kGuidOffset = 16;     // CertType

// The whole file; an empty vector when it cannot be read.
Bytes ReadFile(const std::string &Path);

// The payload of the one image of an FMP capsule (EFI_CAPSULE_HEADER, the FMP capsule header and
// its item); empty when the bytes are not a capsule of that shape.
Bytes CapsulePayload(const Bytes &Capsule);

// Count, then a WIN_CERTIFICATE_UEFI_GUID of type PKCS#7 holding SignedData, then Image.
Bytes AssemblePayload(UINT64 Count, const Bytes &SignedData, const Bytes &Image);

// The SignedData of a payload (from offset 32 to the end of the certificate), and its image.
Bytes SignedDataOf(const Bytes &Payload);
Bytes ImageOf(const Bytes &Payload);

UINT32 ReadUint32(const Bytes &Bytes, size_t Offset);
void WriteUint32(Bytes &Bytes, size_t Offset, UINT32 Value);

// One DER item of a byte string: where its tag is, its header's size and its contents' size.
struct DerSpan {
  size_t Offset;
  size_t HeaderSize;
  size_t ContentSize;
  size_t Contents() const { return Offset + HeaderSize; }
  size_t End() const { return Offset + HeaderSize + ContentSize; }
};

DerSpan DerAt(const Bytes &Der, size_t Offset);
// The item reached from the one at Offset by taking, at each step, the child of that index
// (0 is the first item of the contents).
DerSpan DerPath(const Bytes &Der, size_t Offset, const std::vector<size_t> &Path);
// The same bytes with the item's length changed by Delta, written in as many bytes as before.
Bytes WithLengthChanged(const Bytes &Der, const DerSpan &Item, long Delta);
// The same bytes with Inserted at At, inside every item that Containers names (paths from the
// item at offset 0), whose lengths grow to hold it.
Bytes WithInserted(const Bytes &Der, size_t At, const Bytes &Inserted,
                   const std::vector<std::vector<size_t>> &Containers);

} // namespace payload_fixtures
