// EFI_RUNTIME_SERVICES, written from the public UEFI layout. The driver only keeps the table's
// address; the demo framework reads a variable. Members that nothing here calls are placeholders
// that keep the layout.
#pragma once

#include "uefi/table_header.h"

typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                             UINT32 *Attributes, UINTN *DataSize, VOID *Data);

typedef struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  VOID *GetNextVariableName;
  VOID *SetVariable;
  VOID *GetNextHighMonotonicCount;
  VOID *ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;
LAYOUT_ASSERT(sizeof(EFI_RUNTIME_SERVICES) == 136);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, GetTime) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 128);
