/*
 * Stands in for the firmware services by logging each call and then answering with a preset
 * result. Each static service finds its object through Active, appends the arguments to its own
 * log and its name to Calls, and only then settles the answer, so failed calls are logged too.
 * Installations and uninstallations also share Database, which Installed searches.
 */
#include "fake_platform.h"

#include <cstring>

namespace {

FakePlatform *ActivePlatform = nullptr;

} // namespace

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  // A byte comparison suffices because the fields of EFI_GUID fill its 16 bytes without padding.
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

FakePlatform::FakePlatform() {
  // Every member that no service below fills holds a pattern that cannot pass for a pointer the
  // driver may call or read through.
  std::memset(&Table, 0xCC, sizeof(Table));
  std::memset(&Boot, 0xCC, sizeof(Boot));
  std::memset(&Runtime, 0xCC, sizeof(Runtime));
  std::memset(&FlashService, 0xCC, sizeof(FlashService));
  // The pointers are set after the fills, which would otherwise overwrite them.
  Table.BootServices = &Boot;
  Table.RuntimeServices = &Runtime;
  Boot.InstallProtocolInterface = InstallProtocolInterface;
  Boot.UninstallProtocolInterface = UninstallProtocolInterface;
  Boot.LocateProtocol = LocateProtocol;
  FlashService.WriteImage = WriteImage;
  LocateStores = &FlashService;
  Previous = ActivePlatform;
  ActivePlatform = this;
}

FakePlatform::~FakePlatform() {
  // Platforms must be destroyed in reverse order of construction, or the pointer could return to
  // one that is already gone.
  ActivePlatform = Previous;
}

FakePlatform &FakePlatform::Active() {
  // A platform must exist when a service is called, since the pointer is null without one.
  return *ActivePlatform;
}

VOID *FakePlatform::Installed(const EFI_GUID &Guid) const {
  // Searching from the newest entry lets a repeated installation for the same GUID hide the
  // earlier one.
  for (auto Entry = Database.rbegin(); Entry != Database.rend(); ++Entry) {
    if (SameGuid(Entry->first, Guid)) {
      return Entry->second;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI FakePlatform::InstallProtocolInterface(EFI_HANDLE *Handle,
                                                         const EFI_GUID *Protocol,
                                                         EFI_INTERFACE_TYPE InterfaceType,
                                                         VOID *Interface) {
  FakePlatform &Platform = Active();
  // Taken before the push, the count is this call's zero-based index: the first call reads
  // InstallResults[0].
  const UINTN Index = Platform.Installs.size();
  // The handle variable is read but never written, so a null handle stays null even after success.
  Platform.Installs.push_back({Handle, *Handle, *Protocol, InterfaceType, Interface});
  Platform.Calls.push_back("InstallProtocolInterface");
  const EFI_STATUS Status =
      Index < Platform.InstallResults.size() ? Platform.InstallResults[Index] : EFI_SUCCESS;
  if (!EfiIsError(Status)) {
    Platform.Database.push_back({*Protocol, Interface});
  }
  return Status;
}

EFI_STATUS EFIAPI FakePlatform::UninstallProtocolInterface(EFI_HANDLE Handle,
                                                           const EFI_GUID *Protocol,
                                                           VOID *Interface) {
  FakePlatform &Platform = Active();
  Platform.Uninstalls.push_back({Handle, *Protocol, Interface});
  Platform.Calls.push_back("UninstallProtocolInterface");
  for (auto Entry = Platform.Database.begin(); Entry != Platform.Database.end(); ++Entry) {
    // The handle is logged but plays no part in the match; GUID and interface must both agree. Of
    // identical entries, the oldest goes first.
    if (SameGuid(Entry->first, *Protocol) && Entry->second == Interface) {
      Platform.Database.erase(Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakePlatform::LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                               VOID **Interface) {
  FakePlatform &Platform = Active();
  Platform.Locates.push_back({*Protocol, Registration, Interface});
  Platform.Calls.push_back("LocateProtocol");
  *Interface = Platform.LocateStores;
  // The interface pointer has been stored by now even if this result is an error.
  return Platform.LocateResult;
}

BOOLEAN EFIAPI FakePlatform::WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  FakePlatform &Platform = Active();
  Platform.WriteImages.push_back({Target, Image, ImageSize});
  Platform.Calls.push_back("WriteImage");
  return Platform.WriteImageResult;
}
