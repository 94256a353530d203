// Files of the volume that the running image was loaded from, read whole into pool memory.
#pragma once

#include "uefi/file_protocol.h"
#include "uefi/system_table.h"

struct LoadedFile {
  VOID *Data; // pool memory, at least one byte even for an empty file
  UINTN Size;
};

struct BootVolume {
  EFI_BOOT_SERVICES *BootServices;
  EFI_FILE_PROTOCOL *Root;
};

// Opens the root directory of the boot volume of ImageHandle.
EFI_STATUS OpenBootVolume(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          BootVolume *Volume);

// Reads the file at Path (backslashes, from the root) into new pool memory.
EFI_STATUS ReadWholeFile(const BootVolume &Volume, const CHAR16 *Path, LoadedFile *File);

// Replaces the file at Path (its folder must exist) with Size bytes from Data.
EFI_STATUS WriteWholeFile(const BootVolume &Volume, const CHAR16 *Path, const VOID *Data,
                          UINTN Size);
