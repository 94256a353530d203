#include "tools/fault_injection/injection_state.h"

#include "firmware_console/console.h"
#include "pd_controller_flash/flash_crc32.h"

namespace {

InjectionState State;

} // namespace

InjectionState &Injection() {
  return State;
}

void PassInjectionPoint(const CHAR16 *Text, UINT32 RegionBlock) {
  const PassedPoint Point = PassPoint(&State.Plan, RegionBlock);
  Report(u"Power-cut point %u: %s\n", Point.Number, Text);
  if (Point.CutsPower) {
    Report(u"Power-cut point %u: cutting the power (cold reset)\n", Point.Number);
    State.SystemTable->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

void ReportFaultInjected() {
  Report(u"Fault injected at point %u: %a\n", State.Plan.Setting.FaultAt,
         FlashFaultName(State.Plan.Setting.Fault));
}

void SealRuntimeServices() {
  EFI_TABLE_HEADER &Header = State.SystemTable->RuntimeServices->Hdr;
  Header.CRC32 = 0;
  Header.CRC32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Header, Header.HeaderSize);
}
