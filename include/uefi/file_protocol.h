// EFI_FILE_PROTOCOL, written from the public UEFI layout (revision 2): an open file or directory
// of a file system. Members that nothing here calls are untyped placeholders that keep the layout.
#pragma once

#include "uefi/base_types.h"

#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
// Only with READ and WRITE: makes the file when it does not exist.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

typedef struct EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          const CHAR16 *FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
// Deletes the file and closes its handle, also when it fails (EFI_WARN_DELETE_FAILURE).
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                           const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN *BufferSize,
                                              VOID *Buffer);

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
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
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Delete) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Read) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, Write) == 40);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_PROTOCOL, FlushEx) == 112);
