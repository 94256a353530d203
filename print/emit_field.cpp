#include "print/emit_field.h"

#include "print/text_scan.h"

// Fills are signed: a width or precision below the text's length adds nothing.
static INTN WidthFill(const DirectiveState &State) {
  return (INTN)(State.Width - State.Precision);
}

// What goes before the text of a field with a width, a fill or a sign: the leading width fill,
// then the sign and zeros of a number or the blanks up to the precision. Returns the characters
// of the text still to copy (a sign has its place in ArgumentLength). Out of line, so that
// EmitField stays small for the fields that are their text alone.
__attribute__((noinline)) static UINTN EmitLeadingFill(const DirectiveState &State,
                                                       OutputSink &Sink) {
  const INTN TextFill = (INTN)(State.Precision - State.ArgumentLength);
  if ((State.Flags & (FMT_HAS_WIDTH | FMT_LEFT_ALIGN)) == FMT_HAS_WIDTH) {
    Sink.Fill(WidthFill(State), ' ');
  }
  if (!State.NumericField) {
    Sink.Fill(TextFill, ' ');
    return State.ArgumentLength;
  }
  UINTN CopyLength = State.ArgumentLength;
  if (State.SignPrefix != 0) {
    Sink.Put((UINT8)State.SignPrefix);
    CopyLength -= 1;
  }
  Sink.Fill(TextFill, '0');
  return CopyLength;
}

void EmitField(DirectiveState &State, OutputSink &Sink) {
  const UINTN TextCharSize = (State.Flags & FMT_UCS2_ARGUMENT) ? 2 : 1;
  if ((State.Flags & FMT_REVERSED_ARGUMENT) == 0) {
    const UINTN Limit = (State.Flags & FMT_HAS_PRECISION) ? State.Precision : ~0ULL;
    State.ArgumentLength = TextLength(State.ArgumentText, TextCharSize, Limit);
  }
  if (State.Precision < State.ArgumentLength) {
    State.Precision = State.ArgumentLength;
  }
  // Most fields have no width, no sign and no fill: the text alone.
  const bool HasWidth = (State.Flags & FMT_HAS_WIDTH) != 0;
  UINTN CopyLength = State.ArgumentLength;
  if (HasWidth || State.Precision != State.ArgumentLength || State.SignPrefix != 0) {
    CopyLength = EmitLeadingFill(State, Sink);
  }
  Sink.Copy(State.ArgumentText, TextCharSize, CopyLength);
  if (HasWidth && (State.Flags & FMT_LEFT_ALIGN) != 0) {
    Sink.Fill(WidthFill(State), ' ');
  }
}
