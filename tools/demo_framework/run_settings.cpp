/*
 * Parses the run settings without copying lines or values first: they are spans that point into
 * the caller's buffer. ParseRunSettings sets the defaults, cuts the text at line feeds and hands
 * each line to ApplyLine, which splits it at the first equals sign; ApplySetting then picks the
 * parser for the key. A false from any of them ends the parse and discards what was read before. A
 * repeated key overrides the earlier one, except that each capsule line adds an entry.
 */
#include "tools/demo_framework/run_settings.h"

namespace {

struct TextSpan {
  const CHAR8 *Start;
  UINTN Length;
};

// The literal must end exactly where the span does, so neither "ye" nor "yesx" equals "yes".
bool SpanEquals(TextSpan Span, const CHAR8 *Literal) {
  UINTN Index = 0;
  for (; Index < Span.Length; Index++) {
    if (Literal[Index] == '\0' || Literal[Index] != Span.Start[Index]) {
      return false;
    }
  }
  return Literal[Index] == '\0';
}

// Exactly eight hexadecimal digits of either case.
bool ParseHex32(TextSpan Span, UINT32 *Value) {
  if (Span.Length != 8) {
    return false;
  }
  UINT32 Result = 0;
  for (UINTN Index = 0; Index < Span.Length; Index++) {
    const CHAR8 Digit = Span.Start[Index];
    UINT32 Nibble;
    if (Digit >= '0' && Digit <= '9') {
      Nibble = (UINT32)(Digit - '0');
    } else if (Digit >= 'a' && Digit <= 'f') {
      Nibble = (UINT32)(Digit - 'a' + 10);
    } else if (Digit >= 'A' && Digit <= 'F') {
      Nibble = (UINT32)(Digit - 'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "0001000a" ends as 0x0001000A. Eight digits
    // fill the 32 bits exactly, so nothing is shifted out.
    Result = (Result << 4) | Nibble;
  }
  *Value = Result;
  return true;
}

// One of two words: Yes gives TRUE, No FALSE; anything else is refused.
bool ParseChoice(TextSpan Value, const CHAR8 *Yes, const CHAR8 *No, BOOLEAN *Choice) {
  if (SpanEquals(Value, Yes) || SpanEquals(Value, No)) {
    *Choice = SpanEquals(Value, Yes) ? TRUE : FALSE;
    return true;
  }
  return false;
}

bool IsNameCharacter(CHAR8 Character) {
  return (Character >= 'a' && Character <= 'z') || (Character >= 'A' && Character <= 'Z') ||
         (Character >= '0' && Character <= '9') || Character == '.' || Character == '-' ||
         Character == '_';
}

struct OutcomeWord {
  const CHAR8 *Word;
  CapsuleOutcome Outcome;
};

constexpr OutcomeWord OutcomeWords[] = {
    {"applied", CapsuleOutcome::Applied},
    {"refused-auth", CapsuleOutcome::RefusedAuthentication},
    {"refused-version", CapsuleOutcome::RefusedVersion},
    {"refused-format", CapsuleOutcome::RefusedFormat},
    {"refused-by-firmware", CapsuleOutcome::RefusedByFirmware},
    {"taken-back", CapsuleOutcome::TakenBack},
    {"any", CapsuleOutcome::Any},
};

// "NAME OUTCOME": one more capsule to deliver.
bool AddCapsule(TextSpan Value, RunSettings *Settings) {
  // One capsule too many fails the settings rather than being dropped, and the test keeps the
  // index used below within Capsules.
  if (Settings->CapsuleCount == RUN_SETTINGS_CAPSULES) {
    return false;
  }
  UINTN NameLength = 0;
  // The name ends at the first character outside the allowed set, so a path separator cannot get
  // into it. What follows must be a single space and then the outcome word.
  while (NameLength < Value.Length && IsNameCharacter(Value.Start[NameLength])) {
    NameLength++;
  }
  if (NameLength == 0 || NameLength > CAPSULE_NAME_LENGTH || NameLength == Value.Length ||
      Value.Start[NameLength] != ' ') {
    return false;
  }
  const TextSpan Word = {Value.Start + NameLength + 1, Value.Length - NameLength - 1};
  for (const OutcomeWord &Known : OutcomeWords) {
    if (SpanEquals(Word, Known.Word)) {
      // The entry is claimed only once name and outcome are both accepted. NameLength is at most
      // 32 here, which leaves room for the NUL in the 33 bytes of Name.
      CapsuleDelivery &Delivery = Settings->Capsules[Settings->CapsuleCount++];
      __builtin_memcpy(Delivery.Name, Value.Start, NameLength);
      Delivery.Name[NameLength] = '\0';
      Delivery.Outcome = Known.Outcome;
      return true;
    }
  }
  return false;
}

bool ApplySetting(TextSpan Key, TextSpan Value, RunSettings *Settings) {
  if (SpanEquals(Key, "mode")) {
    if (SpanEquals(Value, "demo")) {
      Settings->Mode = RunMode::Demo;
      return true;
    }
    if (SpanEquals(Value, "check")) {
      Settings->Mode = RunMode::Check;
      return true;
    }
    return false;
  }
  if (SpanEquals(Key, "qemu-exit")) {
    return ParseChoice(Value, "yes", "no", &Settings->QemuExit);
  }
  if (SpanEquals(Key, "refused-images")) {
    return ParseChoice(Value, "yes", "no", &Settings->RefusedImages);
  }
  if (SpanEquals(Key, "secure-boot")) {
    return ParseChoice(Value, "required", "optional", &Settings->SecureBootRequired);
  }
  if (SpanEquals(Key, "driver-revoked")) {
    return ParseChoice(Value, "yes", "no", &Settings->DriverRevoked);
  }
  if (SpanEquals(Key, "flash")) {
    return ParseChoice(Value, "platform", "simulated", &Settings->PlatformFlash);
  }
  if (SpanEquals(Key, "capsule")) {
    return AddCapsule(Value, Settings);
  }
  if (SpanEquals(Key, "starting-version")) {
    Settings->StartingVersionKnown = ParseHex32(Value, &Settings->StartingVersion);
    return Settings->StartingVersionKnown != 0;
  }
  if (SpanEquals(Key, "firmware-crc32")) {
    Settings->FirmwareCrcKnown = ParseHex32(Value, &Settings->FirmwareCrc32);
    return Settings->FirmwareCrcKnown != 0;
  }
  return false;
}

// One line without its end: empty, or "key=value".
bool ApplyLine(TextSpan Line, RunSettings *Settings) {
  // A line that holds only a CR becomes empty here and is then accepted.
  if (Line.Length != 0 && Line.Start[Line.Length - 1] == '\r') {
    Line.Length--;
  }
  if (Line.Length == 0) {
    return true;
  }
  for (UINTN Index = 0; Index < Line.Length; Index++) {
    // Later equals signs stay in the value. A line without one is refused, and so is an empty key,
    // which matches no known word.
    if (Line.Start[Index] == '=') {
      return ApplySetting({Line.Start, Index}, {Line.Start + Index + 1, Line.Length - Index - 1},
                          Settings);
    }
  }
  return false;
}

void SetDefaults(RunSettings *Settings) {
  *Settings = RunSettings{};
  Settings->Mode = RunMode::Demo;
  Settings->FirmwareCrcKnown = FALSE;
  Settings->FirmwareCrc32 = 0;
  Settings->QemuExit = FALSE;
  Settings->RefusedImages = FALSE;
  Settings->SecureBootRequired = FALSE;
  Settings->DriverRevoked = FALSE;
  Settings->PlatformFlash = FALSE;
}

} // namespace

bool ParseRunSettings(const CHAR8 *Text, UINTN Size, RunSettings *Settings) {
  SetDefaults(Settings);
  UINTN LineStart = 0;
  // The loop takes one step past the text so that a last line without a line feed is applied too.
  // Index == Size is tested first, which keeps Text[Size] from being read. Empty text gives one
  // empty line and succeeds with the defaults.
  for (UINTN Index = 0; Index <= Size; Index++) {
    if (Index == Size || Text[Index] == '\n') {
      if (!ApplyLine({Text + LineStart, Index - LineStart}, Settings)) {
        SetDefaults(Settings);
        return false;
      }
      LineStart = Index + 1;
    }
  }
  return true;
}
