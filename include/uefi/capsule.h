// Capsules, written from the public UEFI layouts: the capsule header that UpdateCapsule takes,
// the FMP capsule that carries firmware images for Firmware Management Protocol devices, and the
// block descriptor of the scatter-gather list.
#pragma once

#include "uefi/base_types.h"
#include "uefi/time.h"

#define CAPSULE_FLAGS_PERSIST_ACROSS_RESET 0x00010000U
#define CAPSULE_FLAGS_POPULATE_SYSTEM_TABLE 0x00020000U
#define CAPSULE_FLAGS_INITIATE_RESET 0x00040000U

typedef struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid;
  UINT32 HeaderSize; // the capsule's body starts HeaderSize bytes from this header
  UINT32 Flags;
  UINT32 CapsuleImageSize; // the whole capsule, this header included
} EFI_CAPSULE_HEADER;
LAYOUT_ASSERT(sizeof(EFI_CAPSULE_HEADER) == 28);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_HEADER, CapsuleGuid) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_HEADER, HeaderSize) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_HEADER, Flags) == 20);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize) == 24);

// One entry of UpdateCapsule's scatter-gather list: Length bytes at DataBlock, or, with Length
// 0, the address of the next list (0 ends the list).
typedef struct EFI_CAPSULE_BLOCK_DESCRIPTOR {
  UINT64 Length;
  EFI_PHYSICAL_ADDRESS DataBlockOrContinuationPointer;
} EFI_CAPSULE_BLOCK_DESCRIPTOR;
LAYOUT_ASSERT(sizeof(EFI_CAPSULE_BLOCK_DESCRIPTOR) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_BLOCK_DESCRIPTOR, Length) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_BLOCK_DESCRIPTOR, DataBlockOrContinuationPointer) ==
              8);

// 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A: the CapsuleGuid of an FMP capsule.
EFI_GUID_CONSTANT EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID = {
    0x6DCBD5ED, 0xE82D, 0x4C44, {0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A}};

// 39B68C46-F7FB-441B-B6EC-16B0F69821F3: the vendor GUID of the capsule result variables that
// firmware keeps after it processed capsules: CapsuleMax, CapsuleLast (the name of the latest
// result, "Capsule" and four hexadecimal digits, without a terminator) and Capsule0000...
EFI_GUID_CONSTANT EFI_CAPSULE_REPORT_GUID = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};

// The variables' names: "CapsuleMax", "CapsuleLast", and "Capsule" with four upper-case
// hexadecimal digits for each result.
#define EFI_CAPSULE_RESULT_NAME_LENGTH 11U

// Capsule####: what became of one capsule that firmware processed.
typedef struct EFI_CAPSULE_RESULT_VARIABLE_HEADER {
  UINT32 VariableTotalSize; // this header and what follows it
  UINT32 Reserved;
  EFI_GUID CapsuleGuid;
  EFI_TIME CapsuleProcessed;
  EFI_STATUS CapsuleStatus;
} EFI_CAPSULE_RESULT_VARIABLE_HEADER;
LAYOUT_ASSERT(sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER) == 48);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, VariableTotalSize) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, Reserved) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, CapsuleGuid) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, CapsuleProcessed) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_HEADER, CapsuleStatus) == 40);

#define EFI_CAPSULE_RESULT_VARIABLE_FMP_VERSION 1U

// What follows the header for an FMP capsule: the payload it concerns, then two terminated UCS-2
// texts, CapsuleFileName and CapsuleTarget, each empty when unknown.
typedef struct EFI_CAPSULE_RESULT_VARIABLE_FMP {
  UINT16 Version;
  UINT8 PayloadIndex;
  UINT8 UpdateImageIndex;
  EFI_GUID UpdateImageTypeId;
} EFI_CAPSULE_RESULT_VARIABLE_FMP;
LAYOUT_ASSERT(sizeof(EFI_CAPSULE_RESULT_VARIABLE_FMP) == 20);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_FMP, Version) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_FMP, PayloadIndex) == 2);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_FMP, UpdateImageIndex) == 3);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CAPSULE_RESULT_VARIABLE_FMP, UpdateImageTypeId) == 4);

#define EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER_INIT_VERSION 1U

// The body of an FMP capsule; EmbeddedDriverCount + PayloadItemCount UINT64 offsets (from this
// header) follow it, the drivers' first.
typedef struct EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER {
  UINT32 Version;
  UINT16 EmbeddedDriverCount;
  UINT16 PayloadItemCount;
} EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER;
LAYOUT_ASSERT(sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER, Version) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER, EmbeddedDriverCount) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER, PayloadItemCount) == 6);

#define EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER_INIT_VERSION 3U

// ImageCapsuleSupport: the image starts with an EFI_FIRMWARE_IMAGE_AUTHENTICATION.
#define CAPSULE_SUPPORT_AUTHENTICATION 0x0000000000000001ULL
#define CAPSULE_SUPPORT_DEPENDENCY 0x0000000000000002ULL

// One payload item: the image for the FMP device whose descriptor has UpdateImageTypeId and
// UpdateImageIndex, UpdateImageSize bytes after this header, then the vendor code.
typedef struct EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER {
  UINT32 Version;
  EFI_GUID UpdateImageTypeId;
  UINT8 UpdateImageIndex;
  UINT8 ReservedBytes[3];
  UINT32 UpdateImageSize;
  UINT32 UpdateVendorCodeSize;
  UINT64 UpdateHardwareInstance; // version 2 onwards
  UINT64 ImageCapsuleSupport;    // version 3 onwards
} EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER;
LAYOUT_ASSERT(sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER) == 48);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, Version) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageTypeId) ==
              4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageIndex) ==
              20);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageSize) ==
              24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER,
                                 UpdateVendorCodeSize) == 28);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER,
                                 UpdateHardwareInstance) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER,
                                 ImageCapsuleSupport) == 40);
