// The format language in one place: the characters that may stand between "%" and the conversion
// character, the conversion characters, and the argument slot each conversion consumes. The
// engine's parser and the fuzzer's input decoder both classify characters here, so a conversion
// added here is one that both of them know.
#pragma once

#include "uefi/base_types.h"

// What a character after "%" is: one of the directive characters, which the parser reads on
// past, or the conversion character, which ends the directive and selects its conversion.
enum class FormatCharacterClass : UINT8 {
  // Directive characters.
  LeftAlign,     // "-"
  SignPlus,      // "+"
  SignBlank,     // a blank
  Thousands,     // ","
  SixtyFourBits, // "l", "L"
  Precision,     // ".": a later number or "*" is the precision
  Star,          // "*": the width or precision comes from a slot
  Digit,         // "0" to "9": a number; a "0" before any "." also asks for zero fill
  // Conversion characters.
  Number,       // "d", "u", "x", "X", "p"
  Guid,         // "g"
  Time,         // "t"
  Status,       // "r"
  WideString,   // "s", "S"
  NarrowString, // "a"
  Character,    // "c"
  LineEnd,      // line feed, carriage return
  FormatEnd,    // the terminator: the format ends inside the directive
  Itself,       // any other character prints itself
};

constexpr FormatCharacterClass ClassifyFormatCharacter(UINTN Character) {
  switch (Character) {
  case '-':
    return FormatCharacterClass::LeftAlign;
  case '+':
    return FormatCharacterClass::SignPlus;
  case ' ':
    return FormatCharacterClass::SignBlank;
  case ',':
    return FormatCharacterClass::Thousands;
  case 'l':
  case 'L':
    return FormatCharacterClass::SixtyFourBits;
  case '.':
    return FormatCharacterClass::Precision;
  case '*':
    return FormatCharacterClass::Star;
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
    return FormatCharacterClass::Digit;
  case 'd':
  case 'u':
  case 'x':
  case 'X':
  case 'p':
    return FormatCharacterClass::Number;
  case 'g':
    return FormatCharacterClass::Guid;
  case 't':
    return FormatCharacterClass::Time;
  case 'r':
    return FormatCharacterClass::Status;
  case 's':
  case 'S':
    return FormatCharacterClass::WideString;
  case 'a':
    return FormatCharacterClass::NarrowString;
  case 'c':
    return FormatCharacterClass::Character;
  case '\n':
  case '\r':
    return FormatCharacterClass::LineEnd;
  case 0:
    return FormatCharacterClass::FormatEnd;
  default:
    return FormatCharacterClass::Itself;
  }
}

constexpr bool IsDirectiveCharacter(FormatCharacterClass Class) {
  return Class <= FormatCharacterClass::Digit;
}

// What the argument slot holds that a character after "%" consumes. Every class is listed, so that
// a class added above without its slot kind does not compile.
enum class ArgumentKind : UINT8 {
  None,       // no slot
  Number,     // a number: the low 32 or all 64 bits, a character's low 16, a status, a "*" value
  WideText,   // a pointer to a UCS-2 text
  NarrowText, // a pointer to a 1-byte text
  GuidRecord, // a pointer to an EFI_GUID
  TimeRecord, // a pointer to an EFI_TIME
};

constexpr ArgumentKind ArgumentKindOf(FormatCharacterClass Class) {
  switch (Class) {
  case FormatCharacterClass::Star:
  case FormatCharacterClass::Number:
  case FormatCharacterClass::Status:
  case FormatCharacterClass::Character:
    return ArgumentKind::Number;
  case FormatCharacterClass::WideString:
    return ArgumentKind::WideText;
  case FormatCharacterClass::NarrowString:
    return ArgumentKind::NarrowText;
  case FormatCharacterClass::Guid:
    return ArgumentKind::GuidRecord;
  case FormatCharacterClass::Time:
    return ArgumentKind::TimeRecord;
  case FormatCharacterClass::LeftAlign:
  case FormatCharacterClass::SignPlus:
  case FormatCharacterClass::SignBlank:
  case FormatCharacterClass::Thousands:
  case FormatCharacterClass::SixtyFourBits:
  case FormatCharacterClass::Precision:
  case FormatCharacterClass::Digit:
  case FormatCharacterClass::LineEnd:
  case FormatCharacterClass::FormatEnd:
  case FormatCharacterClass::Itself:
    return ArgumentKind::None;
  }
  return ArgumentKind::None;
}

// The classes of the characters below 128 in a table of bytes, so that the engine's parser looks
// a character up once rather than testing it case by case. Every wider character prints itself.
struct FormatCharacterClasses {
  FormatCharacterClass Class[128];
};

constexpr FormatCharacterClasses TabulateFormatCharacters() {
  FormatCharacterClasses Table{};
  for (UINTN Character = 0; Character < 128; ++Character) {
    Table.Class[Character] = ClassifyFormatCharacter(Character);
  }
  return Table;
}

inline constexpr FormatCharacterClasses FormatCharacterTable = TabulateFormatCharacters();

constexpr FormatCharacterClass FormatCharacterClassOf(UINTN Character) {
  return Character < 128 ? FormatCharacterTable.Class[Character] : FormatCharacterClass::Itself;
}
