// The byte layout of one engine fuzzing input, read by the fuzz target and written by the seed
// corpus generator, so that both always agree.
//
//   byte 0     options: bit 0 FMT_UCS2_OUTPUT, bit 1 FMT_UCS2_FORMAT, bit 2 NULL buffer, bit 3 NULL
//              format, bit 4 buffer at an odd address
//   byte 1     caller bits that must have no effect, one per bit (StrayFlagBits)
//   byte 2...  capacity: a class byte, then the bytes of its class (ReadCapacity)
//   then       the format, up to a 0 byte or the end; in a 2-byte format 0xFF hi lo is one
//              character (hi << 8 | lo), any other byte is a character of its own value
//   then       one record per argument slot, in the order in which the format consumes them
//              (SlotKindsOf): a number (ReadNumber), a text (a tag byte, 0 for NULL, then its
//              characters up to a 0 byte, wide ones escaped as in the format), or a GUID or time
//              record (a tag byte, 0 for NULL, then 16 bytes)
//
// Bytes missing at the end read as 0, so every byte string is a valid input.
#pragma once

#include "uefi/base_types.h"

#include <array>
#include <string>
#include <vector>

namespace engine_input {

inline constexpr UINT8 kUcs2Output = 0x01;
inline constexpr UINT8 kUcs2Format = 0x02;
inline constexpr UINT8 kNullBuffer = 0x04;
inline constexpr UINT8 kNullFormat = 0x08;
inline constexpr UINT8 kOddBuffer = 0x10;

// In a 2-byte format or text, this byte introduces one character given by the next two bytes.
inline constexpr UINT8 kWideEscape = 0xFF;

// What a slot holds, as decided by the conversion that consumes it. A width or precision ("*") is
// a number like any other; it is told apart because only it can make the output long.
enum class SlotKind { Number, WidthOrPrecision, WideText, NarrowText, Guid, Time };

struct SlotValue {
  SlotKind Kind = SlotKind::Number;
  UINT64 Number = 0;              // Number, WidthOrPrecision
  bool Null = false;              // the pointer kinds
  std::string Narrow;             // NarrowText, without its terminator
  std::u16string Wide;            // WideText, without its terminator
  std::array<UINT8, 16> Record{}; // Guid, Time
};

struct EngineInput {
  UINT8 Options = 0;
  UINTN StrayFlags = 0;
  UINTN MaxChars = 0;
  std::u16string Format; // each character in 16 bits, whatever the format width; no terminator
  std::vector<SlotValue> Slots;
};

// The slot each "*" and each conversion of Format consumes, in order, as the engine's grammar
// (print/format_grammar.h) has it: "*" a width or precision, the numeric, character and status
// conversions a number, "s"/"S"/"a" a text, "g" a GUID and "t" a time.
std::vector<SlotKind> SlotKindsOf(const std::u16string &Format);

EngineInput DecodeEngineInput(const UINT8 *Data, size_t Size);

// The inverse of DecodeEngineInput for the seed corpus: Slots must follow SlotKindsOf(Format).
std::vector<UINT8> EncodeEngineInput(const EngineInput &Input);

} // namespace engine_input
