// EFI_FILE_INFO, written from the public UEFI layout: what EFI_FILE_PROTOCOL.GetInfo reports about
// an open file. The record ends with the file's NUL-terminated name, of variable length.
#pragma once

#include "uefi/time.h"

// 09576E92-6D3F-11D2-8E39-00A0C969723B
EFI_GUID_CONSTANT EFI_FILE_INFO_GUID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

typedef struct EFI_FILE_INFO {
  UINT64 Size; // of the whole record, name included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1]; // the first character; the name goes on past the record's declared size
} EFI_FILE_INFO;
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, Size) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, FileSize) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, PhysicalSize) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, CreateTime) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, LastAccessTime) == 40);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, ModificationTime) == 56);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, Attribute) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FILE_INFO, FileName) == 80);
LAYOUT_ASSERT(sizeof(EFI_FILE_INFO) == 88);
