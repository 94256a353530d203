// The field output stage that every format character ends in.
#pragma once

#include "print/directive_state.h"
#include "print/output_sink.h"

// Lays out the text that a conversion left in State: leading width fill, then the sign and zeros
// of a number or the blanks up to the precision, then the text, then the trailing width fill.
void EmitField(DirectiveState &State, OutputSink &Sink);
