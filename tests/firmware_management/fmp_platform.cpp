#include "fmp_platform.h"

#include "pd/flash_protocol.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

FmpPlatform *ActivePlatform = nullptr;

} // namespace

VariableStore::Key VariableStore::KeyOf(const CHAR16 *Name, const EFI_GUID &Guid) {
  Key Result = {Name, {}};
  std::memcpy(Result.Guid.data(), &Guid, sizeof(Guid));
  return Result;
}

const VariableStore::Variable *VariableStore::Find(const CHAR16 *Name, const EFI_GUID &Guid) const {
  const auto Found = Variables.find(KeyOf(Name, Guid));
  return Found == Variables.end() ? nullptr : &Found->second;
}

void VariableStore::Put(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes,
                        std::vector<UINT8> Data) {
  Variables[KeyOf(Name, Guid)] = {Attributes, std::move(Data)};
}

UINT32 Crc32Of(const std::vector<UINT8> &Image) {
  UINT32 Crc = 0xFFFFFFFF;
  for (const UINT8 Byte : Image) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; ++Bit) {
      Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
    }
  }
  return ~Crc;
}

ControllerFlash::ControllerFlash() {
  std::vector<UINT8> Factory(0x20000);
  for (size_t Offset = 0; Offset < Factory.size(); ++Offset) {
    Factory[Offset] = (UINT8)(Offset * 13 + 0x5A);
  }
  Running = {0, 1, 0, 0, 0, 0};
  Run(Factory, PD_FLASH_VERSION_UNKNOWN);
}

// The other region takes the image, and the controller boots it; the region it ran stays valid.
void ControllerFlash::Run(const std::vector<UINT8> &Image, UINT32 Version) {
  const UINT32 Region = Running.Region == 0 ? 1 : 0;
  const UINT32 Sequence = Running.Sequence + 1;
  UINT32 Flags =
      Running.BootFlags | (Region == 0 ? PD_FLASH_BOOT_REGION0_VALID : PD_FLASH_BOOT_REGION1_VALID);
  Flags = Region == 1 ? Flags | PD_FLASH_BOOT_RUNS_REGION1 : Flags & ~PD_FLASH_BOOT_RUNS_REGION1;
  Running = {Flags, Region, Version, (UINT32)Image.size(), Crc32Of(Image), Sequence};
  RunningImage = Image;
}

void ControllerFlash::Erase() {
  Running = {0, PD_FLASH_NO_REGION, PD_FLASH_VERSION_UNKNOWN, 0, 0, 0};
  RunningImage.clear();
}

FmpPlatform::FmpPlatform(VariableStore &Store, ControllerFlash *GivenFlash,
                         PD_FLASH_PROTOCOL *Service, ControllerFlash *Second)
    : OwnFlash(GivenFlash == nullptr ? std::make_unique<ControllerFlash>() : nullptr),
      Variables(Store), Flash(GivenFlash == nullptr ? *OwnFlash : *GivenFlash),
      SecondFlash(Second) {
  // Every member that no service below fills holds a pattern that cannot pass for a pointer a
  // driver may call or read through.
  std::memset(&Table, 0xCC, sizeof(Table));
  std::memset(&Boot, 0xCC, sizeof(Boot));
  std::memset(&Runtime, 0xCC, sizeof(Runtime));
  std::memset(&FlashService, 0xCC, sizeof(FlashService));
  Table.BootServices = &Boot;
  Table.RuntimeServices = &Runtime;
  Boot.InstallProtocolInterface = InstallProtocolInterface;
  Boot.UninstallProtocolInterface = UninstallProtocolInterface;
  Boot.LocateProtocol = LocateProtocol;
  Boot.CreateEvent = CreateEvent;
  Boot.CloseEvent = CloseEvent;
  Boot.SignalEvent = SignalEvent;
  Boot.RegisterProtocolNotify = RegisterProtocolNotify;
  Boot.AllocatePool = AllocatePool;
  Boot.FreePool = FreePool;
  Runtime.GetVariable = GetVariable;
  Runtime.SetVariable = SetVariable;
  Runtime.GetTime = GetTime;
  FlashService.Revision = Flash.Revision;
  const bool Reports = Flash.Revision != 0;
  FlashService.ReadRunningImage = Reports ? ReadRunningImage : nullptr;
  FlashService.SetNextImageVersion = Reports ? SetNextImageVersion : nullptr;
  FlashService.WriteImage = WriteImage;
  EXPECT_EQ(nullptr, ActivePlatform) << "one platform at a time";
  ActivePlatform = this;
  EFI_HANDLE FlashHandle = nullptr;
  Install(&FlashHandle, PD_FLASH_PROTOCOL_GUID, Service != nullptr ? Service : &FlashService);
}

ControllerFlash *FmpPlatform::FlashOf(UINTN Target) {
  return Target == 0 ? &Flash : Target == 1 ? SecondFlash : nullptr;
}

FmpPlatform::~FmpPlatform() {
  for (const auto &Allocation : Pool) {
    std::free(Allocation.first);
  }
  ActivePlatform = nullptr;
}

FmpPlatform &FmpPlatform::Active() {
  return *ActivePlatform;
}

std::vector<VOID *> FmpPlatform::InterfacesOf(const EFI_GUID &Protocol) const {
  std::vector<VOID *> Interfaces;
  for (const Installed &Entry : Database) {
    if (EqualGuids(Entry.Protocol, Protocol)) {
      Interfaces.push_back(Entry.Interface);
    }
  }
  return Interfaces;
}

std::vector<EFI_HANDLE> FmpPlatform::HandlesOf(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> Handles;
  for (const Installed &Entry : Database) {
    if (EqualGuids(Entry.Protocol, Protocol)) {
      Handles.push_back(Entry.Handle);
    }
  }
  return Handles;
}

unsigned FmpPlatform::OpenEvents() const {
  unsigned Open = 0;
  for (const auto &Entry : Events) {
    Open += Entry->Closed ? 0 : 1;
  }
  return Open;
}

FmpPlatform::Event *FmpPlatform::FindEvent(EFI_EVENT Handle) {
  for (const auto &Entry : Events) {
    if (Entry.get() == Handle && !Entry->Closed) {
      return Entry.get();
    }
  }
  return nullptr;
}

// A notification at TPL_CALLBACK runs at once for a caller at TPL_APPLICATION, as firmware runs it.
void FmpPlatform::Notify(Event &Signalled) {
  ++Signalled.Notifications;
  ++NotificationsRunning;
  Signalled.Notify(&Signalled, Signalled.Context);
  --NotificationsRunning;
}

EFI_STATUS FmpPlatform::Install(EFI_HANDLE *Handle, const EFI_GUID &Protocol, VOID *Interface) {
  if (FailingInstall.Data1 != 0 && EqualGuids(Protocol, FailingInstall)) {
    return InstallFailure;
  }
  if (*Handle == nullptr) {
    // A handle is an address that nothing reads through.
    *Handle = (EFI_HANDLE)(UINTN)(0x4A000000 + 0x10 * ++HandleCount);
  }
  for (const Installed &Entry : Database) {
    if (Entry.Handle == *Handle && EqualGuids(Entry.Protocol, Protocol)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Database.push_back({*Handle, Protocol, Interface});
  // The events registered for the protocol, as they are now: a notification may add more.
  std::vector<Event *> Registered;
  for (const auto &Entry : Events) {
    for (const EFI_GUID &Guid : Entry->Registered) {
      if (!Entry->Closed && EqualGuids(Guid, Protocol)) {
        Registered.push_back(Entry.get());
      }
    }
  }
  for (Event *Signalled : Registered) {
    Notify(*Signalled);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::InstallProtocolInterface(EFI_HANDLE *Handle,
                                                        const EFI_GUID *Protocol,
                                                        EFI_INTERFACE_TYPE InterfaceType,
                                                        VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  return Active().Install(Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI FmpPlatform::UninstallProtocolInterface(EFI_HANDLE Handle,
                                                          const EFI_GUID *Protocol,
                                                          VOID *Interface) {
  auto &Database = Active().Database;
  for (auto Entry = Database.begin(); Entry != Database.end(); ++Entry) {
    if (Entry->Handle == Handle && EqualGuids(Entry->Protocol, *Protocol) &&
        Entry->Interface == Interface) {
      Database.erase(Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FmpPlatform::LocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const std::vector<VOID *> Interfaces = Active().InterfacesOf(*Protocol);
  *Interface = Interfaces.empty() ? nullptr : Interfaces.front();
  return Interfaces.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl,
                                           EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                           EFI_EVENT *Event) {
  FmpPlatform &Platform = Active();
  if (Event == nullptr || (Type == EVT_NOTIFY_SIGNAL && NotifyFunction == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Platform.CreateEventResult)) {
    return Platform.CreateEventResult;
  }
  Platform.Events.push_back(std::make_unique<FmpPlatform::Event>());
  FmpPlatform::Event &Created = *Platform.Events.back();
  Created.Type = Type;
  Created.NotifyTpl = NotifyTpl;
  Created.Notify = NotifyFunction;
  Created.Context = NotifyContext;
  *Event = &Created;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::CloseEvent(EFI_EVENT Event) {
  FmpPlatform &Platform = Active();
  FmpPlatform::Event *Closing = Platform.FindEvent(Event);
  if (Closing == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Platform.NotificationsRunning != 0) {
    ++Platform.EventsClosedDuringNotification;
  }
  Closing->Closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::SignalEvent(EFI_EVENT Event) {
  FmpPlatform &Platform = Active();
  FmpPlatform::Event *Signalled = Platform.FindEvent(Event);
  if (Signalled == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Platform.Notify(*Signalled);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                      VOID **Registration) {
  FmpPlatform &Platform = Active();
  FmpPlatform::Event *Registering = Platform.FindEvent(Event);
  if (Protocol == nullptr || Registering == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Platform.RegisterProtocolNotifyResult)) {
    return Platform.RegisterProtocolNotifyResult;
  }
  Registering->Registered.push_back(*Protocol);
  *Registration = &Registering->Registered;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  FmpPlatform &Platform = Active();
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Platform.AllocatePoolResult)) {
    return Platform.AllocatePoolResult;
  }
  if (++Platform.AllocatePoolCalls >= Platform.AllocatePoolFailsFrom &&
      Platform.AllocatePoolFailsFrom != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  std::memset(*Buffer, 0xA5, Size);
  Platform.Pool[*Buffer] = {PoolType, Size};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::FreePool(VOID *Buffer) {
  FmpPlatform &Platform = Active();
  if (Platform.Pool.erase(Buffer) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                           UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  VariableStore &Store = Active().Variables;
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Store.GetVariableResult)) {
    return Store.GetVariableResult;
  }
  const VariableStore::Variable *Found = Store.Find(VariableName, *VendorGuid);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }
  if (*DataSize < Found->Data.size()) {
    *DataSize = Found->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = Found->Data.size();
  std::memcpy(Data, Found->Data.data(), Found->Data.size());
  return EFI_SUCCESS;
}

// A variable is deleted by a size or attributes of 0; it is written only with the attributes it
// has, and runtime access needs boot-service access.
EFI_STATUS EFIAPI FmpPlatform::GetTime(EFI_TIME *Time, VOID *) {
  *Time = kPlatformTime;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                           UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  VariableStore &Store = Active().Variables;
  ++Store.SetVariableCalls;
  if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Store.SetVariableResult)) {
    return Store.SetVariableResult;
  }
  if (Store.SetVariableFailsFrom != 0 && Store.SetVariableCalls >= Store.SetVariableFailsFrom) {
    return Store.SetVariableFailure;
  }
  const VariableStore::Key Key = VariableStore::KeyOf(VariableName, *VendorGuid);
  const auto Existing = Store.Variables.find(Key);
  if (DataSize == 0 || Attributes == 0) {
    if (Existing == Store.Variables.end()) {
      return EFI_NOT_FOUND;
    }
    Store.Variables.erase(Existing);
    return EFI_SUCCESS;
  }
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
      (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Data == nullptr ||
      (Existing != Store.Variables.end() && Existing->second.Attributes != Attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = (const UINT8 *)Data;
  Store.Variables[Key] = {Attributes, std::vector<UINT8>(Bytes, Bytes + DataSize)};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::ReadRunningImage(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                PD_FLASH_RUNNING_IMAGE *Running) {
  FmpPlatform &Platform = Active();
  ControllerFlash *Flash = Platform.FlashOf(Target);
  if (This != &Platform.FlashService || Flash == nullptr || Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EfiIsError(Flash->ReadRunningImageResult)) {
    return Flash->ReadRunningImageResult;
  }
  *Running = Flash->Running;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FmpPlatform::SetNextImageVersion(PD_FLASH_PROTOCOL *This, UINTN Target,
                                                   UINT32 Version) {
  FmpPlatform &Platform = Active();
  ControllerFlash *Flash = Platform.FlashOf(Target);
  if (This != &Platform.FlashService || Flash == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Flash->NextVersionCalls.push_back(Version);
  if (EfiIsError(Flash->SetNextImageVersionResult)) {
    return Flash->SetNextImageVersionResult;
  }
  Flash->NextVersion = Version;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI FmpPlatform::WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  FmpPlatform &Platform = Active();
  if (Platform.FlashOf(Target) == nullptr) {
    // No controller to write: what a service refuses before it touches any flash.
    return FALSE;
  }
  ControllerFlash &Flash = *Platform.FlashOf(Target);
  const UINT8 *Bytes = (const UINT8 *)Image;
  std::vector<UINT8> Copy(Bytes, Bytes + ImageSize);
  Platform.WriteImages.push_back(
      {Target, Image, ImageSize, Copy, Flash.NextVersion, Platform.Variables.Variables});
  // The version holds for this one write, whatever becomes of it.
  const UINT32 Version = Flash.NextVersion;
  Flash.NextVersion = PD_FLASH_VERSION_UNKNOWN;
  if (!Flash.WriteImageResult) {
    if (Flash.FailedWriteLands) {
      Flash.Run(Copy, Version);
    }
    return FALSE;
  }
  Flash.Run(Copy, Version);
  if (Platform.PowerCutAfterWriteImage) {
    VariableStore &Store = Platform.Variables;
    Store.SetVariableFailsFrom = Store.SetVariableCalls + 1;
    Store.SetVariableFailure = EFI_DEVICE_ERROR;
  }
  return TRUE;
}
