// PD_UPDATE_PROTOCOL: the firmware-update interface that the driver publishes on its image handle.
// Eight function pointers in a fixed slot order and nothing else.
#pragma once

#include "pd/device_info.h"

// A75BEEC0-D4FE-42C3-A05E-BAD4BEF95307
EFI_GUID_CONSTANT PD_UPDATE_PROTOCOL_GUID = {
    0xA75BEEC0, 0xD4FE, 0x42C3, {0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07}};

typedef struct PD_UPDATE_PROTOCOL PD_UPDATE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *PD_UPDATE_GET_FLAGS)(PD_UPDATE_PROTOCOL *This, BOOLEAN *FirstFlag,
                                                BOOLEAN *SecondFlag);
typedef EFI_STATUS(EFIAPI *PD_UPDATE_SET_CONTEXT)(PD_UPDATE_PROTOCOL *This, UINT64 *Context);
typedef EFI_STATUS(EFIAPI *PD_UPDATE_GET_DEVICE_INFO)(PD_UPDATE_PROTOCOL *This,
                                                      PD_DEVICE_INFO *Info);
typedef EFI_STATUS(EFIAPI *PD_UPDATE_CHECK_VERSION)(PD_UPDATE_PROTOCOL *This, PD_DEVICE_INFO *Info);
typedef EFI_STATUS(EFIAPI *PD_UPDATE_UPDATE_IMAGE)(PD_UPDATE_PROTOCOL *This, VOID *Image,
                                                   UINTN ImageSize, UINTN Target);
// The routine reads no parameter, so it serves whatever list a caller passes after This.
typedef EFI_STATUS(EFIAPI *PD_UPDATE_NO_OP)(PD_UPDATE_PROTOCOL *This);

struct PD_UPDATE_PROTOCOL {
  PD_UPDATE_GET_FLAGS GetFlags;
  PD_UPDATE_SET_CONTEXT SetContext;
  PD_UPDATE_GET_DEVICE_INFO GetDeviceInfo;
  PD_UPDATE_CHECK_VERSION CheckVersion;
  PD_UPDATE_UPDATE_IMAGE UpdateImage;
  PD_UPDATE_NO_OP NoOp5;
  PD_UPDATE_NO_OP NoOp6;
  PD_UPDATE_NO_OP NoOp7;
};
LAYOUT_ASSERT(sizeof(PD_UPDATE_PROTOCOL) == 64);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, GetFlags) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, SetContext) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, GetDeviceInfo) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, CheckVersion) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, UpdateImage) == 32);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, NoOp5) == 40);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, NoOp6) == 48);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_PROTOCOL, NoOp7) == 56);
