// PD_FLASH_PROTOCOL: the flash service that another driver of the platform publishes for the PD
// controller's flash. The update driver locates it and calls only WriteImage, its fourth
// pointer-sized member; the members before it let the firmware-management driver ask the
// controller what it runs, as a host reads a PD controller's version and boot-flags registers.
#pragma once

#include "uefi/base_types.h"

// 8EA278A7-90B8-455F-BE18-23172EAC6068
EFI_GUID_CONSTANT PD_FLASH_PROTOCOL_GUID = {
    0x8EA278A7, 0x90B8, 0x455F, {0xBE, 0x18, 0x23, 0x17, 0x2E, 0xAC, 0x60, 0x68}};

// Revision of a service that answers ReadRunningImage and SetNextImageVersion for each of its
// controllers (Target 0, 1, ...). A service whose Revision is 0 leaves both members NULL: it
// tells nothing of what its controllers run.
#define PD_FLASH_PROTOCOL_REVISION 0x00020000ULL

// The controller's boot flags: which regions hold a valid image, and which one it boots.
#define PD_FLASH_BOOT_REGION0_VALID 0x1U
#define PD_FLASH_BOOT_REGION1_VALID 0x2U
#define PD_FLASH_BOOT_RUNS_REGION1 0x4U // clear: region 0 runs, when any region is valid
// Region of a blank flash: no valid region, the controller runs no application image.
#define PD_FLASH_NO_REGION 0xFFFFFFFFU
// Version of an image that was written without one (SetNextImageVersion was not called).
#define PD_FLASH_VERSION_UNKNOWN 0U

// What the controller reports of the image it runs.
typedef struct PD_FLASH_RUNNING_IMAGE {
  UINT32 BootFlags;  // PD_FLASH_BOOT_ bits
  UINT32 Region;     // 0 or 1, or PD_FLASH_NO_REGION on a blank flash
  UINT32 Version;    // the version written with the image, or PD_FLASH_VERSION_UNKNOWN
  UINT32 ImageSize;  // bytes of the running image; 0 on a blank flash
  UINT32 ImageCrc32; // CRC-32 (IEEE 802.3) of those bytes; 0 on a blank flash
  UINT32 Sequence;   // the running region's header sequence: one more at every switch
} PD_FLASH_RUNNING_IMAGE;
LAYOUT_ASSERT(sizeof(PD_FLASH_RUNNING_IMAGE) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, BootFlags) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, Region) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, Version) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, ImageSize) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, ImageCrc32) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_RUNNING_IMAGE, Sequence) == 20);

typedef struct PD_FLASH_PROTOCOL PD_FLASH_PROTOCOL;

// Reads controller Target's boot flags and the running image's header. EFI_SUCCESS on a blank
// flash too (Region PD_FLASH_NO_REGION); EFI_INVALID_PARAMETER for a Target the platform does not
// have; EFI_DEVICE_ERROR when the controller cannot be read.
typedef EFI_STATUS(EFIAPI *PD_FLASH_READ_RUNNING_IMAGE)(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                        PD_FLASH_RUNNING_IMAGE *Running);

// The version that the header of the next image written to controller Target through WriteImage
// records. It holds for that one write only: an image written without a call before it is
// recorded with PD_FLASH_VERSION_UNKNOWN.
typedef EFI_STATUS(EFIAPI *PD_FLASH_SET_NEXT_IMAGE_VERSION)(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                            UINT32 Version);

// Programs ImageSize bytes at Image into the device selected by Target. Takes no interface
// pointer. Any nonzero result means the image was written and the controller now boots it.
typedef BOOLEAN(EFIAPI *PD_FLASH_WRITE_IMAGE)(UINTN Target, VOID *Image, UINTN ImageSize);

struct PD_FLASH_PROTOCOL {
  UINT64 Revision; // PD_FLASH_PROTOCOL_REVISION, or 0
  PD_FLASH_READ_RUNNING_IMAGE ReadRunningImage;
  PD_FLASH_SET_NEXT_IMAGE_VERSION SetNextImageVersion;
  PD_FLASH_WRITE_IMAGE WriteImage;
};
LAYOUT_ASSERT(sizeof(PD_FLASH_PROTOCOL) == 32);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, Revision) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, ReadRunningImage) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, SetNextImageVersion) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, WriteImage) == 24);
