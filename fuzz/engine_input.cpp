#include "fuzz/engine_input.h"

#include "print/format_flags.h"
#include "print/format_grammar.h"

#include <cstdlib>

namespace engine_input {
namespace {

// Bit i of the stray byte adds StrayFlagBits[i]: engine-internal flags and a bit beyond all of
// them. None of them may change what a call does.
constexpr UINTN StrayFlagBits[8] = {FMT_LEFT_ALIGN,        FMT_SIGN_PLUS,     FMT_THOUSANDS,
                                    FMT_ZERO_FILL,         FMT_UCS2_ARGUMENT, FMT_HAS_PRECISION,
                                    FMT_REVERSED_ARGUMENT, 1ULL << 63};

// Slot values that reach the edges of every reading of a slot: the 32-bit and 64-bit sign
// boundaries, widths and precisions near 2^63 and 2^64, the capacity limit, named statuses.
constexpr UINT64 NumberVocabulary[] = {
    0x7FFFFFFFULL,
    0x80000000ULL,
    0xFFFFFFFFULL,
    0x100000000ULL,
    0x100000005ULL,
    0x180000000ULL,
    1ULL << 62,
    (1ULL << 63) - 1,
    1ULL << 63,
    (1ULL << 63) + 1,
    0xFFFFFFFF80000000ULL,
    0xFFFFFFFFFFFFFFFBULL,
    999999,
    1000000,
    1000001,
    1234567,
    1000000000000ULL,
    0x123456789ABCDEF0ULL,
    0x12341,
    0x263A,
    0x8000000000000015ULL,
    0x8000000000000021ULL,
    0x8000000000000022ULL,
    0x8000000000000000ULL,
    0xC000000000000001ULL,
    0x1234567890ULL,
    (1ULL << 63) - 2,
    0x7FFFFFFFFFFFFFFAULL,
    0xFFFFFFFFFFFFFFFEULL,
    5,
    6,
    0x10000,
};
constexpr size_t NumberVocabularySize = sizeof(NumberVocabulary) / sizeof(NumberVocabulary[0]);
static_assert(NumberVocabularySize == 32);

constexpr UINT64 CapacityVocabulary[] = {
    0, 1, 2, 3, 999999, 1000000, 1000001, 65536, 0x100000005ULL, 1ULL << 63, ~0ULL, 0x100000040ULL,
};
constexpr size_t CapacityVocabularySize =
    sizeof(CapacityVocabulary) / sizeof(CapacityVocabulary[0]);

// Number record: a tag in the top 3 bits of the first byte, a small value in its low 5 bits.
enum NumberTag : UINT8 {
  kSmall = 0,       // the low 5 bits
  kByte = 1,        // one byte follows
  kHalf = 2,        // two bytes, little-endian
  kWord = 3,        // four bytes, zero-extended
  kSignedWord = 4,  // four bytes, sign-extended
  kWhole = 5,       // eight bytes
  kVocabulary = 6,  // NumberVocabulary[low 5 bits]
  kAllOnesLess = 7, // all ones minus the low 5 bits
};

// Capacity record: a class in the low 2 bits of the first byte, a small value in its upper 6.
enum CapacityClass : UINT8 {
  kCapacitySmall = 0,      // the upper 6 bits
  kCapacityHalf = 1,       // two bytes follow
  kCapacityVocabulary = 2, // CapacityVocabulary[upper 6 bits modulo its size]
  kCapacityWord = 3,       // four bytes follow
};

class Reader {
public:
  Reader(const UINT8 *Data, size_t Size) : Data_(Data), Size_(Size) {}

  bool AtEnd() const { return Position_ >= Size_; }
  UINT8 Byte() { return AtEnd() ? 0 : Data_[Position_++]; }
  UINT64 Little(unsigned Bytes) {
    UINT64 Value = 0;
    for (unsigned Index = 0; Index < Bytes; ++Index) {
      Value |= (UINT64)Byte() << (8 * Index);
    }
    return Value;
  }
  // One character of a 2-byte format or text.
  char16_t WideCharacter() {
    const UINT8 First = Byte();
    if (First != kWideEscape) {
      return First;
    }
    const UINT8 High = Byte();
    return (char16_t)(High << 8 | Byte());
  }

private:
  const UINT8 *Data_;
  size_t Size_;
  size_t Position_ = 0;
};

UINT64 ReadNumber(Reader &In) {
  const UINT8 First = In.Byte();
  const UINT8 Low = First & 0x1F;
  switch (First >> 5) {
  case kSmall:
    return Low;
  case kByte:
    return In.Little(1);
  case kHalf:
    return In.Little(2);
  case kWord:
    return In.Little(4);
  case kSignedWord:
    return (UINT64)(INT64)(INT32)(UINT32)In.Little(4);
  case kWhole:
    return In.Little(8);
  case kVocabulary:
    return NumberVocabulary[Low];
  default:
    return ~0ULL - Low;
  }
}

UINTN ReadCapacity(Reader &In) {
  const UINT8 First = In.Byte();
  const UINT8 Upper = First >> 2;
  switch (First & 3) {
  case kCapacitySmall:
    return Upper;
  case kCapacityHalf:
    return In.Little(2);
  case kCapacityVocabulary:
    return CapacityVocabulary[Upper % CapacityVocabularySize];
  default:
    return In.Little(4);
  }
}

void ReadText(Reader &In, bool Wide, SlotValue &Slot) {
  Slot.Null = In.Byte() == 0;
  if (Slot.Null) {
    return;
  }
  for (;;) {
    const char16_t Character = Wide ? In.WideCharacter() : In.Byte();
    if (Character == 0) {
      return;
    }
    if (Wide) {
      Slot.Wide.push_back(Character);
    } else {
      Slot.Narrow.push_back((char)Character);
    }
  }
}

void ReadRecord(Reader &In, SlotValue &Slot) {
  Slot.Null = In.Byte() == 0;
  if (!Slot.Null) {
    for (UINT8 &Byte : Slot.Record) {
      Byte = In.Byte();
    }
  }
}

// The fuzzer's kind of the slot that a character after "%" consumes, as the engine's grammar says;
// false for a character that consumes none.
bool SlotKindOfCharacter(char16_t Character, SlotKind &Kind) {
  const FormatCharacterClass Class = FormatCharacterClassOf(Character);
  switch (ArgumentKindOf(Class)) {
  case ArgumentKind::None:
    return false;
  case ArgumentKind::Number:
    Kind = Class == FormatCharacterClass::Star ? SlotKind::WidthOrPrecision : SlotKind::Number;
    return true;
  case ArgumentKind::WideText:
    Kind = SlotKind::WideText;
    return true;
  case ArgumentKind::NarrowText:
    Kind = SlotKind::NarrowText;
    return true;
  case ArgumentKind::GuidRecord:
    Kind = SlotKind::Guid;
    return true;
  case ArgumentKind::TimeRecord:
    Kind = SlotKind::Time;
    return true;
  }
  return false;
}

// Writer side of the layout.
class Writer {
public:
  std::vector<UINT8> Bytes;

  void Byte(UINT8 Value) { Bytes.push_back(Value); }
  void Little(UINT64 Value, unsigned Count) {
    for (unsigned Index = 0; Index < Count; ++Index) {
      Byte((UINT8)(Value >> (8 * Index)));
    }
  }
  void WideCharacter(char16_t Character) {
    if (Character != 0 && Character < kWideEscape) {
      Byte((UINT8)Character);
    } else {
      Byte(kWideEscape);
      Byte((UINT8)(Character >> 8));
      Byte((UINT8)Character);
    }
  }
  void Number(UINT64 Value) {
    if (Value < 32) {
      Byte((UINT8)(kSmall << 5 | Value));
    } else if (Value < 0x100) {
      Byte(kByte << 5);
      Little(Value, 1);
    } else if (Value < 0x10000) {
      Byte(kHalf << 5);
      Little(Value, 2);
    } else if (Value <= 0xFFFFFFFFULL) {
      Byte(kWord << 5);
      Little(Value, 4);
    } else if (~Value < 32) {
      Byte((UINT8)(kAllOnesLess << 5 | ~Value));
    } else if ((UINT64)(INT64)(INT32)Value == Value) {
      Byte(kSignedWord << 5);
      Little(Value, 4);
    } else {
      Byte(kWhole << 5);
      Little(Value, 8);
    }
  }
  void Capacity(UINTN Value) {
    if (Value < 64) {
      Byte((UINT8)(Value << 2 | kCapacitySmall));
    } else if (Value < 0x10000) {
      Byte(kCapacityHalf);
      Little(Value, 2);
    } else if (Value <= 0xFFFFFFFFULL) {
      Byte(kCapacityWord);
      Little(Value, 4);
    } else {
      for (size_t Index = 0; Index < CapacityVocabularySize; ++Index) {
        if (CapacityVocabulary[Index] == Value) {
          Byte((UINT8)(Index << 2 | kCapacityVocabulary));
          return;
        }
      }
      std::abort(); // a capacity that the layout cannot carry
    }
  }
};

} // namespace

std::vector<SlotKind> SlotKindsOf(const std::u16string &Format) {
  std::vector<SlotKind> Kinds;
  size_t Index = 0;
  auto At = [&Format](size_t Position) -> char16_t {
    return Position < Format.size() ? Format[Position] : 0;
  };
  while (Index < Format.size()) {
    if (Format[Index++] != '%') {
      continue;
    }
    // The directive characters, then the conversion character, which may be the terminator.
    for (;; ++Index) {
      SlotKind Kind;
      if (SlotKindOfCharacter(At(Index), Kind)) {
        Kinds.push_back(Kind);
      }
      if (!IsDirectiveCharacter(FormatCharacterClassOf(At(Index)))) {
        break;
      }
    }
    ++Index;
  }
  return Kinds;
}

EngineInput DecodeEngineInput(const UINT8 *Data, size_t Size) {
  Reader In(Data, Size);
  EngineInput Input;
  Input.Options = In.Byte();
  const UINT8 Stray = In.Byte();
  for (unsigned Bit = 0; Bit < 8; ++Bit) {
    if (Stray & (1u << Bit)) {
      Input.StrayFlags |= StrayFlagBits[Bit];
    }
  }
  Input.MaxChars = ReadCapacity(In);
  const bool WideFormat = (Input.Options & kUcs2Format) != 0;
  for (;;) {
    const char16_t Character = WideFormat ? In.WideCharacter() : In.Byte();
    if (Character == 0) {
      break;
    }
    Input.Format.push_back(Character);
  }
  for (SlotKind Kind : SlotKindsOf(Input.Format)) {
    SlotValue Slot;
    Slot.Kind = Kind;
    switch (Kind) {
    case SlotKind::Number:
    case SlotKind::WidthOrPrecision:
      Slot.Number = ReadNumber(In);
      break;
    case SlotKind::WideText:
      ReadText(In, true, Slot);
      break;
    case SlotKind::NarrowText:
      ReadText(In, false, Slot);
      break;
    case SlotKind::Guid:
    case SlotKind::Time:
      ReadRecord(In, Slot);
      break;
    }
    Input.Slots.push_back(Slot);
  }
  return Input;
}

std::vector<UINT8> EncodeEngineInput(const EngineInput &Input) {
  Writer Out;
  Out.Byte(Input.Options);
  UINT8 Stray = 0;
  for (unsigned Bit = 0; Bit < 8; ++Bit) {
    if (Input.StrayFlags & StrayFlagBits[Bit]) {
      Stray |= (UINT8)(1u << Bit);
    }
  }
  Out.Byte(Stray);
  Out.Capacity(Input.MaxChars);
  const bool WideFormat = (Input.Options & kUcs2Format) != 0;
  for (char16_t Character : Input.Format) {
    if (WideFormat) {
      Out.WideCharacter(Character);
    } else if (Character <= 0xFF) {
      Out.Byte((UINT8)Character);
    } else {
      std::abort(); // a 1-byte format holds no wider character
    }
  }
  Out.Byte(0);
  for (const SlotValue &Slot : Input.Slots) {
    switch (Slot.Kind) {
    case SlotKind::Number:
    case SlotKind::WidthOrPrecision:
      Out.Number(Slot.Number);
      break;
    case SlotKind::WideText:
    case SlotKind::NarrowText:
      Out.Byte(Slot.Null ? 0 : 1);
      if (!Slot.Null) {
        if (Slot.Kind == SlotKind::WideText) {
          for (char16_t Character : Slot.Wide) {
            Out.WideCharacter(Character);
          }
        } else {
          for (char Character : Slot.Narrow) {
            Out.Byte((UINT8)Character);
          }
        }
        Out.Byte(0);
      }
      break;
    case SlotKind::Guid:
    case SlotKind::Time:
      Out.Byte(Slot.Null ? 0 : 1);
      if (!Slot.Null) {
        for (UINT8 Byte : Slot.Record) {
          Out.Byte(Byte);
        }
      }
      break;
    }
  }
  return Out.Bytes;
}

} // namespace engine_input
