#include "firmware_management/capsule_result.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/update_state.h"
#include "pd/firmware_image_type.h"

namespace {

// Capsule#### as firmware writes it: attributes, the header, the FMP part, and the empty
// CapsuleFileName and CapsuleTarget.
constexpr UINT32 ResultAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct PdCapsuleResult {
  EFI_CAPSULE_RESULT_VARIABLE_HEADER Header;
  EFI_CAPSULE_RESULT_VARIABLE_FMP Fmp;
  CHAR16 CapsuleFileName;
  CHAR16 CapsuleTarget;
};
static_assert(sizeof(PdCapsuleResult) == 72);

constexpr UINT32 NoIndex = PD_NO_CAPSULE_RESULT;

// The index in a value "Capsule" + four hexadecimal digits (the name's terminator optional), or
// NoIndex for anything else.
UINT32 ReadIndex(const CHAR16 *Name) {
  CHAR16 Value[EFI_CAPSULE_RESULT_NAME_LENGTH + 1] = {};
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  if (EfiIsError(FmpRuntimeServices->GetVariable(Name, &EFI_CAPSULE_REPORT_GUID, &Attributes, &Size,
                                                 Value)) ||
      Size < EFI_CAPSULE_RESULT_NAME_LENGTH * sizeof(CHAR16)) {
    return NoIndex;
  }
  constexpr CHAR16 Prefix[] = u"Capsule";
  UINT32 Index = 0;
  for (UINTN Position = 0; Position < EFI_CAPSULE_RESULT_NAME_LENGTH; Position++) {
    const CHAR16 Character = Value[Position];
    if (Position < 7) {
      if (Character != Prefix[Position]) {
        return NoIndex;
      }
      continue;
    }
    UINT32 Digit;
    if (Character >= u'0' && Character <= u'9') {
      Digit = Character - u'0';
    } else if (Character >= u'A' && Character <= u'F') {
      Digit = Character - u'A' + 10;
    } else {
      return NoIndex;
    }
    Index = Index * 16 + Digit;
  }
  return Index;
}

// "Capsule" and Index as four hexadecimal digits, terminated.
void ResultName(UINT32 Index, CHAR16 *Name) {
  constexpr CHAR16 Prefix[] = u"Capsule";
  for (UINTN Position = 0; Position < 7; Position++) {
    Name[Position] = Prefix[Position];
  }
  for (UINTN Position = 0; Position < 4; Position++) {
    const UINT32 Digit = (Index >> (12 - 4 * Position)) & 0xF;
    Name[7 + Position] = (CHAR16)(Digit < 10 ? u'0' + Digit : u'A' + Digit - 10);
  }
  Name[EFI_CAPSULE_RESULT_NAME_LENGTH] = 0;
}

const EFI_GUID &ImageTypeOf(UINTN Target) {
  return Target == 0 ? PD_FIRMWARE_IMAGE_TYPE_GUID : PD_FIRMWARE_IMAGE2_TYPE_GUID;
}

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return __builtin_memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

} // namespace

UINT32 LatestCapsuleResultIndex() {
  return ReadIndex(u"CapsuleLast");
}

bool CapsuleResultContradicts(UINT32 Index, UINTN Target, bool Succeeded) {
  if (Index > 0xFFFFU) {
    return false;
  }
  CHAR16 Name[EFI_CAPSULE_RESULT_NAME_LENGTH + 1];
  ResultName(Index, Name);
  PdCapsuleResult Result = {};
  UINTN Size = sizeof(Result);
  UINT32 Attributes = 0;
  if (EfiIsError(FmpRuntimeServices->GetVariable(Name, &EFI_CAPSULE_REPORT_GUID, &Attributes, &Size,
                                                 &Result)) ||
      Size < sizeof(Result.Header)) {
    return false;
  }
  // Firmware may record the header alone (U-Boot does): then the result of any FMP capsule may
  // be this image's.
  const bool NamesAnImage = Size >= sizeof(Result.Header) + sizeof(Result.Fmp);
  const bool Ours =
      SameGuid(Result.Header.CapsuleGuid, EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID) &&
      (!NamesAnImage || (Result.Fmp.UpdateImageIndex == PD_FIRMWARE_IMAGE_INDEX + Target &&
                         SameGuid(Result.Fmp.UpdateImageTypeId, ImageTypeOf(Target))));
  return Ours && (Result.Header.CapsuleStatus == EFI_SUCCESS) != Succeeded;
}

void RecordCapsuleResult(UINTN Target, EFI_STATUS Status) {
  const UINT32 Last = ReadIndex(u"CapsuleLast");
  const UINT32 Max = ReadIndex(u"CapsuleMax");
  UINT32 Index = Last == NoIndex ? 0 : Last + 1;
  if (Index > (Max == NoIndex ? 0xFFFFU : Max)) {
    Index = 0;
  }
  CHAR16 Name[EFI_CAPSULE_RESULT_NAME_LENGTH + 1];
  ResultName(Index, Name);
  PdCapsuleResult Result = {};
  Result.Header.VariableTotalSize = sizeof(Result);
  Result.Header.CapsuleGuid = EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID;
  if (FmpRuntimeServices->GetTime != nullptr &&
      EfiIsError(FmpRuntimeServices->GetTime(&Result.Header.CapsuleProcessed, nullptr))) {
    Result.Header.CapsuleProcessed = EFI_TIME{};
  }
  Result.Header.CapsuleStatus = Status;
  Result.Fmp.Version = EFI_CAPSULE_RESULT_VARIABLE_FMP_VERSION;
  Result.Fmp.UpdateImageIndex = (UINT8)(PD_FIRMWARE_IMAGE_INDEX + Target);
  Result.Fmp.UpdateImageTypeId = ImageTypeOf(Target);
  if (EfiIsError(FmpRuntimeServices->SetVariable(Name, &EFI_CAPSULE_REPORT_GUID, ResultAttributes,
                                                 sizeof(Result), &Result))) {
    return;
  }
  // CapsuleLast holds the name without its terminator.
  FmpRuntimeServices->SetVariable(u"CapsuleLast", &EFI_CAPSULE_REPORT_GUID, ResultAttributes,
                                  EFI_CAPSULE_RESULT_NAME_LENGTH * sizeof(CHAR16), Name);
}
