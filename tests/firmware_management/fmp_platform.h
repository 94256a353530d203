// A simulated platform for the firmware-management driver and the PD driver together: boot
// services over a protocol database of handles (InstallProtocolInterface, LocateProtocol), events
// whose notification runs when a protocol they were registered for is installed (CreateEvent,
// RegisterProtocolNotify, SignalEvent, CloseEvent), tracked pool memory (AllocatePool, FreePool),
// variable services over a store that outlives the platform, as a reset does, and a flash service
// over the PD controllers' flash, which outlives it too: each controller runs the image that
// WriteImage received for its Target, and the service reports it. The platform has one controller
// (Target 0) unless a test gives it a second one (Target 1). Each service checks its arguments as
// firmware does and can be told to fail.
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
// What the platform's clock says, always.
inline constexpr EFI_TIME kPlatformTime = {2026, 12, 15, 12, 34, 56, 0, 0, 0, 0, 0};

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
  // SetVariable's calls from the n-th on (1: the first; 0: none) fail with SetVariableFailure,
  // changing nothing: a store that fills up, or a machine whose power was cut after the writes
  // before.
  unsigned SetVariableFailsFrom = 0;
  EFI_STATUS SetVariableFailure = EFI_OUT_OF_RESOURCES;
  unsigned SetVariableCalls = 0;
};

// The PD controller's flash, which outlives the platforms of several boots as the variables do:
// the image that the controller runs, and what ReadRunningImage reports of it. A write that
// succeeds puts the image in the other region and boots it, with the version that
// SetNextImageVersion gave before it (PD_FLASH_VERSION_UNKNOWN without one).
class ControllerFlash {
public:
  // A factory image of 128 KiB in region 0, written without a version.
  ControllerFlash();

  // The controller runs Image from now on, as after a write with Version.
  void Run(const std::vector<UINT8> &Image, UINT32 Version);
  // No valid region: a new board.
  void Erase();

  // PD_FLASH_PROTOCOL_REVISION, or 0: a service that reports nothing, whose ReadRunningImage and
  // SetNextImageVersion are NULL.
  UINT64 Revision = PD_FLASH_PROTOCOL_REVISION;
  PD_FLASH_RUNNING_IMAGE Running;
  std::vector<UINT8> RunningImage;
  UINT32 NextVersion = PD_FLASH_VERSION_UNKNOWN;
  // Answers of the services when not EFI_SUCCESS (or TRUE): every call fails so, changing nothing.
  EFI_STATUS ReadRunningImageResult = EFI_SUCCESS;
  EFI_STATUS SetNextImageVersionResult = EFI_SUCCESS;
  BOOLEAN WriteImageResult = TRUE;
  // With WriteImageResult FALSE: the image reached the controller all the same, which runs it.
  bool FailedWriteLands = false;
  std::vector<UINT32> NextVersionCalls; // SetNextImageVersion's versions, in order
};

// What WriteImage received, and the machine as it was at that moment.
struct WriteImageCall {
  UINTN Target;
  const VOID *Image;
  UINTN ImageSize;
  std::vector<UINT8> Bytes; // a copy: the image may be freed once the write returns
  UINT32 Version;           // the version set for this write
  std::map<VariableStore::Key, VariableStore::Variable> Variables;
};

// The IEEE 802.3 CRC-32 (zlib's), of what the fake flash reports.
UINT32 Crc32Of(const std::vector<UINT8> &Image);

class FmpPlatform {
public:
  // Over the variables of Store and the flash of Flash; without Flash, a factory one of its own.
  // With Service, the platform publishes that flash service (another driver's, such as the model
  // of the controller's flash) in place of its fake over Flash, which then goes unused. With
  // Second, the fake service has a second controller, Target 1, over that flash; without it, the
  // service answers EFI_INVALID_PARAMETER for Target 1, as one of a platform with one controller.
  explicit FmpPlatform(VariableStore &Store, ControllerFlash *Flash = nullptr,
                       PD_FLASH_PROTOCOL *Service = nullptr, ControllerFlash *Second = nullptr);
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
  // AllocatePool's calls from the n-th on (1: the first; 0: none) fail with EFI_OUT_OF_RESOURCES.
  unsigned AllocatePoolFailsFrom = 0;
  unsigned AllocatePoolCalls = 0;
  // Installations of this protocol fail with InstallFailure.
  EFI_GUID FailingInstall = {};
  EFI_STATUS InstallFailure = EFI_SUCCESS;
  // The power is cut the moment a write of the flash completes: every later variable write is
  // lost (SetVariableFailsFrom), until the test restores the store and resets.
  bool PowerCutAfterWriteImage = false;

  std::unique_ptr<ControllerFlash> OwnFlash; // the flash of a platform given none
  VariableStore &Variables;
  ControllerFlash &Flash;
  ControllerFlash *SecondFlash; // NULL on a platform of one controller

  // The flash of controller Target; NULL for a controller that the platform does not have.
  ControllerFlash *FlashOf(UINTN Target);

  static FmpPlatform &Active();

private:
  EFI_SYSTEM_TABLE Table;
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
  PD_FLASH_PROTOCOL FlashService;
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
  static EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, VOID *Capabilities);
  static EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                       UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  static EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                       UINT32 Attributes, UINTN DataSize, const VOID *Data);
  static EFI_STATUS EFIAPI ReadRunningImage(PD_FLASH_PROTOCOL *This, UINTN Target,
                                            PD_FLASH_RUNNING_IMAGE *Running);
  static EFI_STATUS EFIAPI SetNextImageVersion(PD_FLASH_PROTOCOL *This, UINTN Target,
                                               UINT32 Version);
  static BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize);
};
