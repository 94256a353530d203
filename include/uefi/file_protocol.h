// EFI_FILE_PROTOCOL, written from the public UEFI layout (revision 2): an open file or directory
// of a file system. Members that nothing here calls are untyped placeholders that keep the layout.
#pragma once

#include "uefi/base_types.h"

#define EFI_FILE_MODE_READ 0x0000000000000001ULL

typedef struct EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          const CHAR16 *FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN *BufferSize,
                                              VOID *Buffer);

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  VOID *Delete;
  EFI_FILE_READ Read;
  VOID *Write;
  VOID *GetPosition;
  VOID *SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  VOID *SetInfo;
  VOID *Flush;
  VOID *OpenEx;
  VOID *ReadEx;
  VOID *WriteEx;
  VOID *FlushEx;
};
LAYOUT_ASSERT(sizeof(EFI_FILE_PROTOCOL) == 120);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Revision) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Open) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Close) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Read) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, FlushEx) == 112);
