// EFI_BLOCK_IO_PROTOCOL, written from the public UEFI layout: a disk or a partition of one, read
// and written in whole blocks of its medium. The platform's flash driver reaches the PD
// controller's flash through it. Only the members of revision 1 of the medium record are written
// here; later revisions append to it.
#pragma once

#include "uefi/base_types.h"

// 964E5B21-6459-11D2-8E39-00A0C969723B
EFI_GUID_CONSTANT EFI_BLOCK_IO_PROTOCOL_GUID = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

typedef UINT64 EFI_LBA;

typedef struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition; // a partition of a disk, not the disk itself
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  UINT32 IoAlign; // 0 or 1: any buffer; otherwise the alignment buffers need
  EFI_LBA LastBlock;
} EFI_BLOCK_IO_MEDIA;
LAYOUT_ASSERT(sizeof(EFI_BLOCK_IO_MEDIA) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, MediaId) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, RemovableMedia) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, MediaPresent) == 5);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, LogicalPartition) == 6);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, ReadOnly) == 7);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, WriteCaching) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, IoAlign) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24);

typedef struct EFI_BLOCK_IO_PROTOCOL EFI_BLOCK_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL *This,
                                            BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                           UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId,
                                            EFI_LBA Lba, UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
LAYOUT_ASSERT(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, Revision) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, Media) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, Reset) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, WriteBlocks) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, FlushBlocks) == 40);
