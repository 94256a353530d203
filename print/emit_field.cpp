/*
 * Writes what precedes a field's text, relying on EmitField having raised Precision to at least
 * ArgumentLength.
 */
#include "print/emit_field.h"

__attribute__((noinline)) UINTN EmitLeadingFill(const DirectiveState &State, OutputSink &Sink) {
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
    // ArgumentText holds digits only: -42 under "%05d" has length 3, precision 5, giving "-", two
    // zeros, then 2 characters to copy.
    CopyLength -= 1;
  }
  Sink.Fill(TextFill, '0');
  return CopyLength;
}
