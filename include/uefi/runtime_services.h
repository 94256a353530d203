// EFI_RUNTIME_SERVICES, written from the public UEFI layout. Nothing here calls them; the driver
// only keeps the table's address, so every member is a placeholder that keeps the layout.
#pragma once

#include "uefi/table_header.h"

typedef struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  VOID *GetVariable;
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
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104);
LAYOUT_ASSERT(__builtin_offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 128);
