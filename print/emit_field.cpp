#include "print/emit_field.h"

#include "print/text_scan.h"

void EmitField(DirectiveState &State, OutputSink &Sink) {
  const bool WideText = (State.Flags & FMT_UCS2_ARGUMENT) != 0;
  if ((State.Flags & FMT_REVERSED_ARGUMENT) == 0) {
    const UINTN Limit = (State.Flags & FMT_HAS_PRECISION) ? State.Precision : ~0ULL;
    State.ArgumentLength = TextLength(State.ArgumentText, WideText ? 2 : 1, Limit);
  }
  if (State.Precision < State.ArgumentLength) {
    State.Precision = State.ArgumentLength;
  }

  // Fills are signed: a width or precision below the text's length adds nothing.
  const INTN WidthFill = (INTN)(State.Width - State.Precision);
  const INTN TextFill = (INTN)(State.Precision - State.ArgumentLength);
  const bool HasWidth = (State.Flags & FMT_HAS_WIDTH) != 0;
  const bool LeftAlign = (State.Flags & FMT_LEFT_ALIGN) != 0;
  UINTN CopyLength = State.ArgumentLength;
  // Most fields have no width, no sign and no fill: the text alone.
  if (HasWidth || TextFill > 0 || State.SignPrefix != 0) {
    if (HasWidth && !LeftAlign) {
      Sink.Fill(WidthFill, ' ');
    }
    if (State.NumericField) {
      if (State.SignPrefix != 0) {
        Sink.Put((UINT8)State.SignPrefix);
        CopyLength -= 1; // the sign has its place in ArgumentLength
      }
      Sink.Fill(TextFill, '0');
    } else {
      Sink.Fill(TextFill, ' ');
    }
  }
  Sink.Copy(State.ArgumentText, WideText ? 2 : 1, CopyLength);
  if (HasWidth && LeftAlign) {
    Sink.Fill(WidthFill, ' ');
  }
}
