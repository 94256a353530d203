// The engine: entry checks, the scanning loop over the format, directive parsing and the choice
// of conversion. Every store into the buffer goes through the output sink: the fields through
// EmitField, runs of plain characters straight, and the terminator at the end.
#include "print/format_engine.h"

#include "print/emit_field.h"
#include "print/format_grammar.h"
#include "print/numeric_conversion.h"
#include "print/structured_conversions.h"
#include "print/text_conversions.h"
#include "print/text_scan.h"

static bool IsPlainCharacter(UINTN Character) {
  return Character != 0 && Character != '%' && Character != '\n' && Character != '\r';
}

// The format cursor reads 1- or 2-byte characters; one copy of the parser serves both widths.
struct FormatCursor {
  const UINT8 *Position;
  UINTN CharSize;

  UINTN Peek(UINTN Ahead = 0) const {
    const UINT8 *At = Position + Ahead * CharSize;
    return CharSize == 2 ? (UINTN)(*(const UNALIGNED_CHAR16 *)At) : (UINTN)At[0];
  }
  void Advance(UINTN Characters = 1) { Position += Characters * CharSize; }
};

// Copies the Length plain characters at the cursor and moves the cursor past them.
static void CopyPlainRun(FormatCursor &Cursor, UINTN Length, OutputSink &Sink) {
  Sink.Copy(Cursor.Position, Cursor.CharSize, Length);
  Cursor.Advance(Length);
}

// A line feed, a carriage return, or either pair of them is one line end: CR LF, or CR alone for
// a carriage return that no line feed follows. Moves the cursor past it.
static void ConvertLineEnd(FormatCursor &Cursor, DirectiveState &State) {
  const UINTN First = Cursor.Peek();
  // First is a line feed or a carriage return: the next character makes a pair only when it is
  // the other one of the two.
  const bool Pair = First + Cursor.Peek(1) == '\n' + '\r';
  const bool LoneCarriageReturn = First == '\r' && !Pair;
  State.ArgumentText = LoneCarriageReturn ? "\r" : "\r\n";
  Cursor.Advance(Pair ? 2 : 1);
}

static void SetWidthOrPrecision(DirectiveState &State, UINT64 Value) {
  if (State.Flags & FMT_HAS_PRECISION) {
    State.Precision = Value;
  } else {
    State.Width = Value;
    State.Flags |= FMT_HAS_WIDTH;
  }
}

// Reads a decimal number (modulo 2^64, without an overflow test) and leaves the cursor on the
// character after it.
static void ParseNumber(FormatCursor &Cursor, DirectiveState &State) {
  UINT64 Value = 0;
  for (UINTN Digit = Cursor.Peek() - '0'; Digit <= 9; Digit = Cursor.Peek() - '0') {
    Value = Value * 10 + Digit;
    Cursor.Advance();
  }
  SetWidthOrPrecision(State, Value);
}

// Reads the directive characters after "%", then runs the conversion of the character that ends
// the directive (which may be the format's terminator) with the slot it consumes. Leaves the
// cursor after the directive; a terminator stays for the scanning loop.
static void ConvertDirective(FormatCursor &Cursor, DirectiveState &State, const UINT64 *&Argument,
                             ActivationScratch &Scratch) {
  for (;;) {
    const UINTN Character = Cursor.Peek();
    switch (FormatCharacterClassOf(Character)) {
    case FormatCharacterClass::LeftAlign:
      State.Flags |= FMT_LEFT_ALIGN;
      break;
    case FormatCharacterClass::SignPlus:
      State.Flags |= FMT_SIGN_PLUS;
      break;
    case FormatCharacterClass::SignBlank:
      State.Flags |= FMT_SIGN_BLANK;
      break;
    case FormatCharacterClass::Thousands:
      State.Flags |= FMT_THOUSANDS;
      break;
    case FormatCharacterClass::SixtyFourBits:
      State.Flags |= FMT_64BIT;
      break;
    case FormatCharacterClass::Precision:
      State.Flags |= FMT_HAS_PRECISION;
      break;
    case FormatCharacterClass::Star:
      SetWidthOrPrecision(State, *Argument++);
      break;
    case FormatCharacterClass::Digit:
      // A "0" before any "." is the zero-fill flag as well; either way it begins a number like
      // the other digits, so a lone "0" is a width (or precision) of 0 that replaces an earlier
      // one.
      if (Character == '0' && (State.Flags & FMT_HAS_PRECISION) == 0) {
        State.Flags |= FMT_ZERO_FILL;
      }
      ParseNumber(Cursor, State);
      continue;
    case FormatCharacterClass::Number:
      ConvertNumber(State, Character, *Argument++, Scratch.ValueText);
      Cursor.Advance();
      return;
    case FormatCharacterClass::Guid:
      ConvertGuid(State, *Argument++, Scratch.ValueText);
      Cursor.Advance();
      return;
    case FormatCharacterClass::Time:
      ConvertTime(State, *Argument++, Scratch.ValueText);
      Cursor.Advance();
      return;
    case FormatCharacterClass::Status:
      ConvertStatus(State, *Argument++, Scratch.ValueText);
      Cursor.Advance();
      return;
    case FormatCharacterClass::WideString:
      ConvertString(State, *Argument++, true);
      Cursor.Advance();
      return;
    case FormatCharacterClass::NarrowString:
      ConvertString(State, *Argument++, false);
      Cursor.Advance();
      return;
    case FormatCharacterClass::Character:
      ConvertCharacter(State, (CHAR16)*Argument++, Scratch.CharacterText);
      Cursor.Advance();
      return;
    case FormatCharacterClass::LineEnd:
      ConvertLineEnd(Cursor, State);
      return;
    case FormatCharacterClass::FormatEnd:
      // The format ends inside the directive: an empty text, so only the width fill goes out.
      ConvertCharacter(State, 0, Scratch.CharacterText);
      State.Precision = 0;
      return;
    case FormatCharacterClass::Itself:
      ConvertCharacter(State, (CHAR16)Character, Scratch.CharacterText);
      Cursor.Advance();
      return;
    default:
      // The character table holds only the classes above: no range check is needed.
      __builtin_unreachable();
    }
    Cursor.Advance();
  }
}

// FirstRun: the plain characters at the start of the format, already counted by the length check.
// FormatEnd: the format's terminator.
static void ScanFormat(FormatCursor Cursor, const UINT8 *FormatEnd, UINTN FirstRun,
                       const UINT64 *Argument, UINTN CallerFlags, OutputSink &Sink) {
  ActivationScratch Scratch;
  UINTN KnownRun = FirstRun;
  for (UINTN Character = Cursor.Peek(); Character != 0 && !Sink.Full(); Character = Cursor.Peek()) {
    if (IsPlainCharacter(Character)) {
      UINTN Length = KnownRun;
      KnownRun = 0;
      if (Length == 0) {
        Length = PlainRunBefore(Cursor.Position, FormatEnd, Cursor.CharSize);
      }
      CopyPlainRun(Cursor, Length, Sink);
      continue;
    }
    DirectiveState State = ResetDirectiveState(CallerFlags);
    if (Character == '%') {
      Cursor.Advance();
      ConvertDirective(Cursor, State, Argument, Scratch);
    } else {
      ConvertLineEnd(Cursor, State);
    }
    EmitField(State, Sink);
  }
}

extern "C" UINTN EFIAPI FormatEngine(VOID *Buffer, UINTN MaxChars, UINTN Flags, const VOID *Format,
                                     const UINT64 *Arguments) {
  const bool CountOnly = (Flags & FMT_COUNT_ONLY) != 0;
  const bool WideFormat = (Flags & FMT_UCS2_FORMAT) != 0;
  if (!CountOnly && (MaxChars == 0 || Buffer == nullptr)) {
    return 0;
  }
  // A buffer of one character holds only the terminator, and even counting stops there. Every
  // rejected call returns 0 and writes nothing, so this is checked before the format is read.
  if (Format == nullptr || MaxChars > FORMAT_MAX_LENGTH || (CountOnly && MaxChars == 1)) {
    return 0;
  }
  // The whole format is measured before anything is written. Its first plain run is measured on
  // the way, so that a format of plain text is read once before it is copied.
  const UINTN FormatCharSize = WideFormat ? 2 : 1;
  const FormatCursor Start = {(const UINT8 *)Format, FormatCharSize};
  // A format that starts with a directive, the commonest kind, has no first run to look for;
  // short ones, such as "%d" or "%08X", end within their first few characters and are measured
  // here, without setting up a word scan.
  const UINTN ShortFormatChars = 5;
  UINTN FirstRun = 0;
  UINTN Checked = 0; // characters from the start that are known not to be the terminator
  bool Measured = false;
  if (*(const UINT8 *)Format == '%') {
    Checked = 1; // a first byte of "%" is no terminator in either width
    while (Checked < ShortFormatChars && Start.Peek(Checked) != 0) {
      ++Checked;
    }
    Measured = Checked < ShortFormatChars;
  } else {
    FirstRun = PlainRunLength(Format, FormatCharSize, FORMAT_MAX_LENGTH + 1);
    Checked = FirstRun;
    // A run that ends at the terminator, or at the limit, measured the whole format already.
    Measured = FirstRun > FORMAT_MAX_LENGTH || Start.Peek(FirstRun) == 0;
  }
  const UINTN FormatLength =
      Measured ? Checked
               : Checked + TextLength(Start.Position + Checked * FormatCharSize, FormatCharSize,
                                      FORMAT_MAX_LENGTH + 1 - Checked);
  if (FormatLength > FORMAT_MAX_LENGTH) {
    return 0;
  }

  OutputSink Sink;
  Sink.CharSize = (Flags & FMT_UCS2_OUTPUT) ? 2 : 1;
  Sink.Count = 0;
  Sink.Storing = !CountOnly;
  // Counting uses no buffer: its position is no address, so it can never meet the last slot.
  Sink.Position = CountOnly ? nullptr : (UINT8 *)Buffer;
  Sink.LastSlot = CountOnly ? (UINT8 *)~(UINTN)0 : Sink.Position + (MaxChars - 1) * Sink.CharSize;

  ScanFormat(Start, Start.Position + FormatLength * FormatCharSize, FirstRun, Arguments,
             Flags & FMT_CALLER_FLAGS, Sink);
  return Sink.Terminate((const UINT8 *)Buffer);
}
