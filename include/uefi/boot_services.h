// EFI_BOOT_SERVICES, written from the public UEFI layout. Members that nothing here calls are
// untyped placeholders that keep the layout.
#pragma once

#include "uefi/table_header.h"

typedef UINT32 EFI_INTERFACE_TYPE;
#define EFI_NATIVE_INTERFACE ((EFI_INTERFACE_TYPE)0)

typedef UINT32 EFI_MEMORY_TYPE;
#define EfiLoaderData ((EFI_MEMORY_TYPE)2)
#define EfiBootServicesData ((EFI_MEMORY_TYPE)4)

#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002U

typedef UINT32 EFI_LOCATE_SEARCH_TYPE;
#define ByProtocol ((EFI_LOCATE_SEARCH_TYPE)2)

typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE *Handle,
                                                           const EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE InterfaceType,
                                                           VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                VOID **Interface);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           VOID *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                                           EFI_HANDLE *ImageHandle);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize,
                                            CHAR16 **ExitData);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(EFI_HANDLE ImageHandle);
typedef EFI_STATUS(EFIAPI *EFI_EXIT)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus,
                                     UINTN ExitDataSize, CHAR16 *ExitData);
typedef EFI_STATUS(EFIAPI *EFI_STALL)(UINTN Microseconds);
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(UINTN Timeout, UINT64 WatchdogCode,
                                                   UINTN DataSize, CHAR16 *WatchdogData);
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                              VOID **Interface, EFI_HANDLE AgentHandle,
                                              EFI_HANDLE ControllerHandle, UINT32 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     const EFI_GUID *Protocol, VOID *SearchKey,
                                                     UINTN *NoHandles, EFI_HANDLE **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(const EFI_GUID *Protocol, VOID *Registration,
                                                VOID **Interface);

typedef struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *RaiseTPL;
  VOID *RestoreTPL;
  VOID *AllocatePages;
  VOID *FreePages;
  VOID *GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  VOID *CreateEvent;
  VOID *SetTimer;
  VOID *WaitForEvent;
  VOID *SignalEvent;
  VOID *CloseEvent;
  VOID *CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  VOID *ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  VOID *Reserved;
  VOID *RegisterProtocolNotify;
  VOID *LocateHandle;
  VOID *LocateDevicePath;
  VOID *InstallConfigurationTable;
  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  VOID *ExitBootServices;
  VOID *GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  VOID *ConnectController;
  VOID *DisconnectController;
  EFI_OPEN_PROTOCOL OpenProtocol;
  VOID *CloseProtocol;
  VOID *OpenProtocolInformation;
  VOID *ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  VOID *InstallMultipleProtocolInterfaces;
  VOID *UninstallMultipleProtocolInterfaces;
  VOID *CalculateCrc32;
  VOID *CopyMem;
  VOID *SetMem;
  VOID *CreateEventEx;
} EFI_BOOT_SERVICES;
LAYOUT_ASSERT(sizeof(EFI_BOOT_SERVICES) == 376);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, Hdr) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, RaiseTPL) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, AllocatePool) == 64);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, FreePool) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, InstallProtocolInterface) == 128);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, UninstallProtocolInterface) == 144);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 152);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, LoadImage) == 200);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, StartImage) == 208);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, Exit) == 216);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, UnloadImage) == 224);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, Stall) == 248);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, SetWatchdogTimer) == 256);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 280);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 312);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 320);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 368);
