// The engine's flags word and its named ceilings.
#pragma once

#include "uefi/base_types.h"

// Set by callers. Every other bit is per-directive state of the engine; a caller's other bits are
// dropped at every format character.
#define FMT_UCS2_OUTPUT 0x0040ULL
#define FMT_UCS2_FORMAT 0x0100ULL
#define FMT_COUNT_ONLY 0x2000ULL
#define FMT_CALLER_FLAGS (FMT_COUNT_ONLY | FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT)

// Per-directive state, set while a directive is parsed or converted.
#define FMT_LEFT_ALIGN 0x0001ULL
#define FMT_SIGN_PLUS 0x0002ULL
#define FMT_SIGN_BLANK 0x0004ULL
#define FMT_THOUSANDS 0x0008ULL
#define FMT_64BIT 0x0010ULL
#define FMT_ZERO_FILL 0x0020ULL
#define FMT_HEX 0x0080ULL
#define FMT_HAS_WIDTH 0x0200ULL
#define FMT_UCS2_ARGUMENT 0x0400ULL
#define FMT_HAS_PRECISION 0x0800ULL
// The conversion supplies ArgumentLength itself (numbers: digits, separators and sign).
#define FMT_REVERSED_ARGUMENT 0x1000ULL
#define FMT_UNSIGNED 0x4000ULL

// Bounds both the capacity of a buffer and the length of a format: a million characters is far
// beyond any text firmware prints, and keeps every count and offset well inside 64 bits.
#define FORMAT_MAX_LENGTH 1000000ULL

// Scratch text of one engine activation, terminator included: holds the longest rendering of a
// structured value (a GUID, 36 characters) and the longest grouped number (20 digits, 6
// separators). Each conversion that renders into it checks at compile time that its longest text
// fits (print/value_text_bounds.h).
#define VALUE_TEXT_SIZE 38
