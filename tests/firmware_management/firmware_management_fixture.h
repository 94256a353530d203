// The firmware-management driver and the PD driver, both started on one simulated platform whose
// variables and PD controller's flash outlive it, and what the tests read back through the
// published interface.
#pragma once

#include "fake_payload_authentication.h"
#include "fmp_platform.h"
#include "published_fmp.h"

#include "firmware_management/update_state.h"
#include "uefi/firmware_management_protocol.h"

#include <string>

#include <gtest/gtest.h>

class FirmwareManagementTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  EFI_STATUS StartPdDriver();
  EFI_STATUS StartFirmwareManagement();
  // Both drivers, the PD driver first; both must succeed and the interface be published.
  void Boot();
  // A new platform over the same variables and flash, as after a reset, booted again.
  void Reset();
  // From now on the platform has a second PD controller, over SecondFlash: a new platform over the
  // same variables and flash, not booted.
  void GiveSecondController();

  // The one published interface; fails the test when there is none or more than one.
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Fmp();
  // GetImageInfo's descriptor of the image at ImageIndex, which must succeed.
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor(UINT8 ImageIndex = 1);
  // The record of the image at ImageIndex as the store holds it; NULL when there is none.
  const VariableStore::Variable *StoredState(UINT8 ImageIndex = 1) const;
  // The AbortReason's text; the pool memory is freed, as the caller of SetImage must.
  std::string TakeAbortReason(CHAR16 *AbortReason);

  VariableStore Variables;
  ControllerFlash Flash;
  ControllerFlash SecondFlash;
  bool TwoControllers = false;
  std::unique_ptr<FmpPlatform> Platform;
};
