#include "tools/demo_framework/boot_volume.h"

#include "uefi/file_info.h"
#include "uefi/loaded_image.h"
#include "uefi/simple_file_system.h"

namespace {

// A file that reads shorter than its reported size: the device failed us (Device Error).
constexpr EFI_STATUS ShortReadStatus = EFI_ERROR_BIT | 7;

// Room for the record and a file name of up to 200 characters; 8-byte aligned like the record.
struct FileInfoBuffer {
  UINT64 Storage[64];
};
static_assert(sizeof(FileInfoBuffer) >= sizeof(EFI_FILE_INFO) + 200 * sizeof(CHAR16));

EFI_STATUS ReadOpenFile(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Handle,
                        LoadedFile *File) {
  FileInfoBuffer Info;
  UINTN InfoSize = sizeof(Info);
  EFI_STATUS Status = Handle->GetInfo(Handle, &EFI_FILE_INFO_GUID, &InfoSize, &Info);
  if (EfiIsError(Status)) {
    return Status;
  }
  const UINT64 FileSize = ((const EFI_FILE_INFO *)&Info)->FileSize;
  VOID *Data = nullptr;
  Status = BootServices->AllocatePool(EfiLoaderData, FileSize + 1, &Data);
  if (EfiIsError(Status)) {
    return Status;
  }
  UINTN ReadSize = FileSize;
  Status = Handle->Read(Handle, &ReadSize, Data);
  if (EfiIsError(Status) || ReadSize != FileSize) {
    BootServices->FreePool(Data);
    return EfiIsError(Status) ? Status : ShortReadStatus;
  }
  File->Data = Data;
  File->Size = ReadSize;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS OpenBootVolume(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          BootVolume *Volume) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_STATUS Status =
      BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, (VOID **)&Image);
  if (EfiIsError(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status = BootServices->HandleProtocol(Image->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                        (VOID **)&FileSystem);
  if (EfiIsError(Status)) {
    return Status;
  }
  Volume->BootServices = BootServices;
  return FileSystem->OpenVolume(FileSystem, &Volume->Root);
}

EFI_STATUS ReadWholeFile(const BootVolume &Volume, const CHAR16 *Path, LoadedFile *File) {
  EFI_FILE_PROTOCOL *Handle = nullptr;
  EFI_STATUS Status = Volume.Root->Open(Volume.Root, &Handle, Path, EFI_FILE_MODE_READ, 0);
  if (EfiIsError(Status)) {
    return Status;
  }
  Status = ReadOpenFile(Volume.BootServices, Handle, File);
  Handle->Close(Handle);
  return Status;
}

EFI_STATUS WriteWholeFile(const BootVolume &Volume, const CHAR16 *Path, const VOID *Data,
                          UINTN Size) {
  constexpr UINT64 ReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  EFI_FILE_PROTOCOL *Handle = nullptr;
  // The old content goes first: writing over a longer file would keep its tail. A file that
  // cannot be deleted, or takes fewer bytes than it is given, is the device failing us.
  if (!EfiIsError(Volume.Root->Open(Volume.Root, &Handle, Path, ReadWrite, 0))) {
    const EFI_STATUS Status = Handle->Delete(Handle);
    if (Status != EFI_SUCCESS) {
      return EfiIsError(Status) ? Status : EFI_DEVICE_ERROR;
    }
  }
  EFI_STATUS Status =
      Volume.Root->Open(Volume.Root, &Handle, Path, ReadWrite | EFI_FILE_MODE_CREATE, 0);
  if (EfiIsError(Status)) {
    return Status;
  }
  UINTN Written = Size;
  Status = Handle->Write(Handle, &Written, Data);
  const EFI_STATUS CloseStatus = Handle->Close(Handle);
  if (EfiIsError(Status)) {
    return Status;
  }
  if (Written != Size) {
    return EFI_DEVICE_ERROR;
  }
  return CloseStatus;
}
