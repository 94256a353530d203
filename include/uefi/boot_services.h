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
#define AllHandles ((EFI_LOCATE_SEARCH_TYPE)0)
#define ByRegisterNotify ((EFI_LOCATE_SEARCH_TYPE)1)
#define ByProtocol ((EFI_LOCATE_SEARCH_TYPE)2)

typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
#define TPL_APPLICATION ((EFI_TPL)4)
#define TPL_CALLBACK ((EFI_TPL)8)
#define TPL_NOTIFY ((EFI_TPL)16)

// CreateEvent's types: a notification function that runs when the event is signalled; one that
// runs when ExitBootServices is called, before the boot services end.
#define EVT_NOTIFY_SIGNAL 0x00000200U
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201U

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(UINT32 Type, EFI_TPL NotifyTpl,
                                             EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                             EFI_EVENT *Event);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_SIGNAL_EVENT)(EFI_EVENT Event);
// Signals Event whenever an interface of Protocol is installed; Registration is the key with
// which LocateProtocol then returns the interfaces installed since the last look.
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                         VOID **Registration);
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
  EFI_CREATE_EVENT CreateEvent;
  VOID *SetTimer;
  VOID *WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  VOID *CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  VOID *ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  VOID *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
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
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, CreateEvent) == 80);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, SignalEvent) == 104);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, CloseEvent) == 112);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, InstallProtocolInterface) == 128);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, UninstallProtocolInterface) == 144);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 152);
LAYOUT_ASSERT(__builtin_offsetof(EFI_BOOT_SERVICES, RegisterProtocolNotify) == 168);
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
