/*
 * Numbers the moments of a boot at which a power cut can be tested, prints each one and resets the
 * machine at the chosen one. StartPowerCutPoints must run first: it saves the firmware's
 * SetVariable and puts a wrapper in its place; until then the flash driver's calls have no effect.
 * Flash steps and variable writes alike render their text into the shared PointText and end in
 * Pass, which does the counting and the reset.
 */
#include "tools/demo_framework/power_cut_points.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

EFI_RUNTIME_SERVICES *Runtime;
EFI_SET_VARIABLE FirmwareSetVariable;
bool Active;
bool HandedOff;
UINT32 Passed;
UINT32 CutAt;
UINT32 CutAtBlock;
// Static: a point's description, rendered before its line.
CHAR16 PointText[160];

void SealTable(EFI_TABLE_HEADER *Header) {
  // The checksum covers the header that contains it, so the field must be zero while the CRC is
  // computed.
  Header->CRC32 = 0;
  Header->CRC32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, Header, Header->HeaderSize);
}

void Pass(const CHAR16 *Text, bool ChosenBlock = false) {
  Passed++;
  Report(u"Power-cut point %u: %s\n", Passed, Text);
  if (Passed == CutAt || ChosenBlock) {
    Report(u"Power-cut point %u: cutting the power (cold reset)\n", Passed);
    Runtime->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

EFI_STATUS EFIAPI SetVariableWithPoints(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                        UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  // Clearing the flag limits this extra point to the first write after a hand-off. A cut here
  // comes before the firmware is called, so the variable keeps its old value.
  if (HandedOff) {
    HandedOff = false;
    WidePrint(PointText, sizeof(PointText), u"the flash has returned, variable %s not yet written",
              VariableName);
    Pass(PointText);
  }
  const EFI_STATUS Status =
      FirmwareSetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
  WidePrint(PointText, sizeof(PointText), u"variable %s %s: %r", VariableName,
            DataSize == 0 ? u"deleted" : u"written", Status);
  Pass(PointText);
  return Status;
}

} // namespace

void StartPowerCutPoints(EFI_SYSTEM_TABLE *SystemTable, const PowerCutSetting &Setting) {
  Runtime = SystemTable->RuntimeServices;
  FirmwareSetVariable = Runtime->SetVariable;
  Active = true;
  HandedOff = false;
  Passed = 0;
  CutAt = Setting.CutAt;
  CutAtBlock = Setting.CutAtBlock;
  Runtime->SetVariable = SetVariableWithPoints;
  SealTable(&Runtime->Hdr);
}

bool PowerCutPointsActive() {
  return Active;
}

void NoteFlashHandOff() {
  HandedOff = Active;
}

void PassPowerCutPointSlots(const CHAR16 *Format, const UINT64 *Slots) {
  if (!Active) {
    return;
  }
  FormatEngine(PointText, sizeof(PointText) / sizeof(CHAR16), FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT,
               Format, Slots);
  Pass(PointText);
}

void PassRegionBlockPoint(UINT32 Region, UINT32 Block, UINT32 Blocks) {
  if (!Active) {
    return;
  }
  WidePrint(PointText, sizeof(PointText), u"PD flash region %u block %u of %u programmed", Region,
            Block, Blocks);
  // The region is not compared: a CutAtBlock of 3 cuts at block 3 of whichever region reaches it
  // first.
  Pass(PointText, Block == CutAtBlock);
}
