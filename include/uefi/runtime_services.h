// EFI_RUNTIME_SERVICES, written from the public UEFI layout. The driver only keeps the table's
// address; the firmware-management driver keeps its state in a variable; the demo framework reads
// variables and delivers capsules; the platform's flash driver resets the machine in its power-cut
// test. Members that nothing here calls are placeholders
// that keep the layout.
#pragma once

#include "uefi/capsule.h"
#include "uefi/table_header.h"
#include "uefi/time.h"

// The attributes of a variable.
#define EFI_VARIABLE_NON_VOLATILE 0x00000001U
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002U
#define EFI_VARIABLE_RUNTIME_ACCESS 0x00000004U

typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                             UINT32 *Attributes, UINTN *DataSize, VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_SET_VARIABLE)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                             UINT32 Attributes, UINTN DataSize, const VOID *Data);

// Capabilities (EFI_TIME_CAPABILITIES) are optional and never asked for here.
typedef EFI_STATUS(EFIAPI *EFI_GET_TIME)(EFI_TIME *Time, VOID *Capabilities);

typedef UINT32 EFI_RESET_TYPE;
#define EfiResetCold ((EFI_RESET_TYPE)0)
#define EfiResetWarm ((EFI_RESET_TYPE)1)
#define EfiResetShutdown ((EFI_RESET_TYPE)2)

typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                       UINTN DataSize, VOID *ResetData);

typedef EFI_STATUS(EFIAPI *EFI_UPDATE_CAPSULE)(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                               UINTN CapsuleCount,
                                               EFI_PHYSICAL_ADDRESS ScatterGatherList);
typedef EFI_STATUS(EFIAPI *EFI_QUERY_CAPSULE_CAPABILITIES)(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                                           UINTN CapsuleCount,
                                                           UINT64 *MaximumCapsuleSize,
                                                           EFI_RESET_TYPE *ResetType);

typedef struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_GET_TIME GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  VOID *GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  VOID *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  EFI_UPDATE_CAPSULE UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;
LAYOUT_ASSERT(sizeof(EFI_RUNTIME_SERVICES) == 136);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, GetTime) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 88);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, UpdateCapsule) == 112);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, QueryCapsuleCapabilities) == 120);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 128);
