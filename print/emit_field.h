// The field output stage that every format character ends in.
#pragma once

#include "print/directive_state.h"
#include "print/output_sink.h"
#include "print/text_scan.h"

// Fills are signed: a width or precision below the text's length adds nothing.
inline INTN WidthFill(const DirectiveState &State) {
  return (INTN)(State.Width - State.Precision);
}

// What goes before the text of a field with a width, a fill or a sign: the leading width fill,
// then the sign and zeros of a number or the blanks up to the precision. Returns the characters
// of the text still to copy (a sign has its place in ArgumentLength). Out of line, so that
// EmitField stays small for the fields that are their text alone.
UINTN EmitLeadingFill(const DirectiveState &State, OutputSink &Sink);

// Lays out the text that a conversion left in State: leading width fill, then the sign and zeros
// of a number or the blanks up to the precision, then the text, then the trailing width fill.
// The engine's scanning loop is its only caller: inlined there, a field costs no call of its own.
__attribute__((always_inline)) inline void EmitField(DirectiveState &State, OutputSink &Sink) {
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
