// A simulated platform for the driver: a system table whose boot services record every call of
// InstallProtocolInterface, UninstallProtocolInterface and LocateProtocol, and a flash service
// whose WriteImage records its calls (a test may put another routine in its place). Every service
// answers with a result the test chooses.
#pragma once

#include "pd/flash_protocol.h"
#include "pd/update_protocol.h"
#include "pd/version_protocol.h"
#include "uefi/system_table.h"

#include <string>
#include <vector>

struct InstallCall {
  EFI_HANDLE *HandleAddress;
  EFI_HANDLE HandleValue; // what the handle variable held at the call
  EFI_GUID Protocol;
  EFI_INTERFACE_TYPE InterfaceType;
  VOID *Interface;
};

struct UninstallCall {
  EFI_HANDLE Handle;
  EFI_GUID Protocol;
  VOID *Interface;
};

struct LocateCall {
  EFI_GUID Protocol;
  VOID *Registration;
  VOID **InterfaceAddress;
};

struct WriteImageCall {
  UINTN Target;
  VOID *Image;
  UINTN ImageSize;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);

// The services are plain functions, so they reach their platform through a static pointer: the
// platform constructed last serves until it is destroyed, then the one before it serves again.
class FakePlatform {
public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform &) = delete;
  FakePlatform &operator=(const FakePlatform &) = delete;

  EFI_SYSTEM_TABLE *SystemTable() { return &Table; }
  EFI_BOOT_SERVICES *BootServices() { return &Boot; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &Runtime; }
  PD_FLASH_PROTOCOL *Flash() { return &FlashService; }

  // Answers of the services. InstallResults holds one status per installation, in order; calls
  // beyond its end succeed.
  std::vector<EFI_STATUS> InstallResults;
  EFI_STATUS LocateResult = EFI_SUCCESS;
  VOID *LocateStores = nullptr; // what LocateProtocol stores; the flash service unless changed
  BOOLEAN WriteImageResult = TRUE;

  // What the driver did, in order. Calls lists every call by service name.
  std::vector<InstallCall> Installs;
  std::vector<UninstallCall> Uninstalls;
  std::vector<LocateCall> Locates;
  std::vector<WriteImageCall> WriteImages;
  std::vector<std::string> Calls;

  // The interface that the last successful installation put on the handle for Guid and that no
  // later uninstallation took away; NULL when there is none.
  VOID *Installed(const EFI_GUID &Guid) const;

  static FakePlatform &Active();

private:
  EFI_SYSTEM_TABLE Table;
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
  PD_FLASH_PROTOCOL FlashService;
  std::vector<std::pair<EFI_GUID, VOID *>> Database;
  FakePlatform *Previous;

  static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                    EFI_INTERFACE_TYPE InterfaceType,
                                                    VOID *Interface);
  static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                      VOID *Interface);
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                          VOID **Interface);
  static BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize);
};
