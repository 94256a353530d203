// The firmware-management driver's constants: what it reports about the PD firmware's images, one
// per controller, what it hands to the PD driver, and the texts it writes. There is no
// configuration.
#pragma once

#include "uefi/firmware_management_protocol.h"

// The images a platform may have: one per PD controller that the flash service reports, the
// first controller's always.
inline constexpr UINTN PD_FMP_MOST_IMAGES = 2;

// The descriptor's ImageId, a value of this driver's own: "TIPDFW" in ASCII, then the image's
// index (image 1: ...0001, image 2: ...0002).
inline constexpr UINT64 PD_FMP_IMAGE_ID = 0x5449504446570001ULL;

// Supported and set alike: the image can be replaced, only by an authenticated payload, and it is
// the image that the device runs.
inline constexpr UINT64 PD_FMP_IMAGE_ATTRIBUTES = IMAGE_ATTRIBUTE_IMAGE_UPDATABLE |
                                                  IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED |
                                                  IMAGE_ATTRIBUTE_IN_USE;

// GetImageInfo's PackageVersion: the device has no package version. PackageVersionName is NULL.
inline constexpr UINT32 PD_FMP_PACKAGE_VERSION_NOT_SUPPORTED = 0xFFFFFFFF;

// The largest version: capsule counts above it are refused.
inline constexpr UINT64 PD_FMP_HIGHEST_VERSION = 0xFFFFFFFF;

// The largest certificate a payload may carry: a PKCS #7 signature with its signer's certificates
// takes a few KiB. A payload larger than its header, this and the image is refused unread.
inline constexpr UINTN PD_FMP_LARGEST_CERTIFICATE = 0x10000;

// SetImage's Progress: once the payload passed every check, and when the image is written.
inline constexpr UINTN PD_FMP_PROGRESS_VERIFIED = 1;
inline constexpr UINTN PD_FMP_PROGRESS_DONE = 100;

// ImageIdName: the firmware name of the PD driver's device record, at most 32 characters; the
// second controller's image adds its number.
inline constexpr CHAR16 PD_FMP_IMAGE_ID_NAME_FORMAT[] = u"TI PD firmware %s";
inline constexpr CHAR16 PD_FMP_IMAGE2_ID_NAME_FORMAT[] = u"TI PD firmware %s, controller 2";
inline constexpr UINTN PD_FMP_IMAGE_ID_NAME_CHARS = 15 + 32 + 14 + 1;
// VersionName: every version as its two 16-bit halves, so the PD driver's numbers 1.1 read
// "1.1", and so does the capsule count that continues them.
inline constexpr CHAR16 PD_FMP_VERSION_NAME_FORMAT[] = u"%u.%u";
inline constexpr UINTN PD_FMP_VERSION_NAME_CHARS = 5 + 1 + 5 + 1;
