// A simulated platform for the firmware-management driver and the PD driver together: boot
// services over a protocol database of handles (InstallProtocolInterface, LocateProtocol), events
// whose notification runs when a protocol they were registered for is installed (CreateEvent,
// RegisterProtocolNotify, SignalEvent, CloseEvent), tracked pool memory (AllocatePool, FreePool),
// variable services over a store that outlives the platform, as a reset does, and a flash service
// whose WriteImage records what it receives. Each service checks its arguments as firmware does
// and can be told to fail.
#pragma once

#include "pd/flash_protocol.h"
#include "uefi/system_table.h"

#include <array>
#include <compare>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cstring>

inline bool EqualGuids(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

// The platform's non-volatile variables: one store lives across the platforms of several boots.
class VariableStore {
public:
  struct Key {
    std::u16string Name;
    std::array<UINT8, 16> Guid;
    auto operator<=>(const Key &) const = default;
  };
  struct Variable {
    UINT32 Attributes;
    std::vector<UINT8> Data;
  };

  static Key KeyOf(const CHAR16 *Name, const EFI_GUID &Guid);
  const Variable *Find(const CHAR16 *Name, const EFI_GUID &Guid) const;
  void Put(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<UINT8> Data);

  std::map<Key, Variable> Variables;
  // Answers of the services when not EFI_SUCCESS: every call fails so, changing nothing.
  EFI_STATUS GetVariableResult = EFI_SUCCESS;
  EFI_STATUS SetVariableResult = EFI_SUCCESS;
  unsigned SetVariableCalls = 0;
};

struct WriteImageCall {
  UINTN Target;
  const VOID *Image;
  UINTN ImageSize;
};

class FmpPlatform {
public:
  explicit FmpPlatform(VariableStore &Store);
  ~FmpPlatform();
  FmpPlatform(const FmpPlatform &) = delete;
  FmpPlatform &operator=(const FmpPlatform &) = delete;

  EFI_SYSTEM_TABLE *SystemTable() { return &Table; }

  struct Installed {
    EFI_HANDLE Handle;
    EFI_GUID Protocol;
    VOID *Interface;
  };
  struct Event {
    UINT32 Type;
    EFI_TPL NotifyTpl;
    EFI_EVENT_NOTIFY Notify;
    VOID *Context;
    bool Closed = false;
    std::vector<EFI_GUID> Registered; // RegisterProtocolNotify's protocols
    unsigned Notifications = 0;
  };

  // Installs an interface as another driver would: on Handle, or on a new handle for NULL.
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface);
  // Every interface installed for Protocol, in order, and the handles that carry them.
  std::vector<VOID *> InterfacesOf(const EFI_GUID &Protocol) const;
  std::vector<EFI_HANDLE> HandlesOf(const EFI_GUID &Protocol) const;
  unsigned OpenEvents() const;

  std::vector<Installed> Database;
  std::vector<std::unique_ptr<Event>> Events; // an EFI_EVENT is the address of its Event
  // Pool memory not freed yet, by address: its type and size.
  std::map<VOID *, std::pair<EFI_MEMORY_TYPE, UINTN>> Pool;
  std::vector<WriteImageCall> WriteImages;
  // CloseEvent calls made while a notification ran: firmware may be walking the closed event's
  // registration then, as U-Boot does while it installs a protocol.
  unsigned EventsClosedDuringNotification = 0;

  // Answers of the services when not EFI_SUCCESS.
  EFI_STATUS CreateEventResult = EFI_SUCCESS;
  EFI_STATUS RegisterProtocolNotifyResult = EFI_SUCCESS;
  EFI_STATUS AllocatePoolResult = EFI_SUCCESS;
  // Installations of this protocol fail with InstallFailure.
  EFI_GUID FailingInstall = {};
  EFI_STATUS InstallFailure = EFI_SUCCESS;
  BOOLEAN WriteImageResult = TRUE;

  VariableStore &Variables;

  static FmpPlatform &Active();

private:
  EFI_SYSTEM_TABLE Table;
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
  PD_FLASH_PROTOCOL Flash;
  UINTN HandleCount = 0;
  unsigned NotificationsRunning = 0;

  void Notify(Event &Signalled);
  Event *FindEvent(EFI_EVENT Handle);

  static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                    EFI_INTERFACE_TYPE InterfaceType,
                                                    VOID *Interface);
  static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                      VOID *Interface);
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                          VOID **Interface);
  static EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl,
                                       EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                       EFI_EVENT *Event);
  static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event);
  static EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event);
  static EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                  VOID **Registration);
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI FreePool(VOID *Buffer);
  static EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                       UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  static EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                       UINT32 Attributes, UINTN DataSize, const VOID *Data);
  static BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize);
};
