#include "print/text_scan.h"

// Loads are whole aligned words, so that no load crosses into another page: the bytes of a word
// before the text or after its end may be read, but they never count. Address sanitizers would
// report those bytes, so the loads are not instrumented. A scan with a limit of 0 reads nothing.
#define READS_WHOLE_WORDS __attribute__((no_sanitize_address))

typedef UINT64 __attribute__((may_alias)) TEXT_WORD;

// Per character size (index: bytes per character - 1): 0x01 or 0x0001 in every lane of a word,
// and the top bit of every lane.
static constexpr UINT64 LaneOnes[2] = {0x0101010101010101ULL, 0x0001000100010001ULL};
static constexpr UINT64 LaneTops[2] = {0x8080808080808080ULL, 0x8000800080008000ULL};

// All ones in the lanes of the first word that lie before the text.
static UINT64 BeforeText(UINTN HeadBytes) {
  return (1ULL << (8 * HeadBytes)) - 1; // HeadBytes is 0 to 7
}

// No scan goes on for 2^61 characters, and no text lies in the top quarter of the address space:
// so the end of a scan's words is an address, and the distance to it fits an INTN.
static constexpr UINTN MaxScanChars = (UINTN)1 << 61;

// The end of the words that a scan reads from the aligned First on when it looks at no more than
// Limit characters from Start: the words that begin before the end of the limit.
static const UINT8 *WordsEnd(const UINT8 *First, const UINT8 *Start, UINTN Limit, UINTN Shift) {
  const UINTN Bytes = (Limit < MaxScanChars ? Limit : MaxScanChars) << Shift;
  return First + (((UINTN)(Start - First) + Bytes + 7) & ~(UINTN)7);
}

static UINTN CharacterAt(const UINT8 *Text, UINTN CharSize, UINTN Index) {
  return CharSize == 1 ? Text[Index] : (UINTN)Text[2 * Index] | (UINTN)Text[2 * Index + 1] << 8;
}

// Zero lanes are marked by their top bit; the lowest mark is always exact. The lanes before the
// text are all ones in the first word, so they are never marked and never borrow.
READS_WHOLE_WORDS UINTN TextLength(const VOID *Text, UINTN CharSize, UINTN Limit) {
  const UINT8 *const Start = (const UINT8 *)Text;
  const UINTN Shift = CharSize >> 1; // characters = bytes >> Shift
  const UINTN HeadBytes = (UINTN)Start & 7;
  UINTN Index = 0;
  // A 2-byte text at an odd address has no whole characters in the lanes of a word.
  if (Limit != 0 && (HeadBytes & Shift) == 0) {
    const UINT64 Ones = LaneOnes[Shift];
    const UINT64 Tops = LaneTops[Shift];
    const UINT8 *Word = Start - HeadBytes;
    UINT64 Value = *(const TEXT_WORD *)Word | BeforeText(HeadBytes);
    UINT64 Zeros = (Value - Ones) & ~Value & Tops;
    // The first word alone holds most short texts: the end of the limit matters only after it.
    if (Zeros == 0) {
      // Zero lanes borrow, and so do lanes with their top bit set: only a word with a borrow is
      // looked at exactly. A text without a limit (a field without a precision) ends at its
      // terminator, so its loop has no end to test.
      if (Limit >= MaxScanChars) {
        do {
          Word += 8;
          Value = *(const TEXT_WORD *)Word;
          Zeros = (Value - Ones) & Tops;
        } while (Zeros == 0 || (Zeros &= ~Value) == 0);
      } else {
        const UINT8 *const End = WordsEnd(Word, Start, Limit, Shift);
        do {
          Word += 8;
          if (Word == End) {
            return Limit;
          }
          Value = *(const TEXT_WORD *)Word;
          Zeros = (Value - Ones) & Tops;
        } while (Zeros == 0 || (Zeros &= ~Value) == 0);
      }
    }
    const UINTN Found = (UINTN)(Word + (__builtin_ctzll(Zeros) >> 3) - Start) >> Shift;
    return Found < Limit ? Found : Limit;
  }
  while (Index < Limit && CharacterAt(Start, CharSize, Index) != 0) {
    ++Index;
  }
  return Index;
}

static bool EndsRun(UINTN Character) {
  return Character == 0 || Character == '%' || Character == '\n' || Character == '\r';
}

// A lane is marked when it is below 14 (the terminator, line feed and carriage return among
// them) or "%", and also when its top bit is set, or by a borrow from a marked lane below it.
// Every mark is checked in order, lowest first, so a false one costs a test and never ends a
// run; text without top bits set has none.
READS_WHOLE_WORDS UINTN PlainRunLength(const VOID *Run, UINTN CharSize, UINTN Limit) {
  const UINT8 *const Start = (const UINT8 *)Run;
  const UINTN Shift = CharSize >> 1;
  const UINTN HeadBytes = (UINTN)Start & 7;
  UINTN Index = 0;
  // A 2-byte text at an odd address has no whole characters in the lanes of a word.
  if (Limit != 0 && (HeadBytes & Shift) == 0) {
    const UINT64 Ones = LaneOnes[Shift];
    const UINT64 Tops = LaneTops[Shift];
    const UINT64 Fourteens = Ones * 14;
    const UINT64 Percents = Ones * '%';
    // A word's offset from the end of the words counts up to 0, so that one addition both moves
    // on and ends the scan.
    const UINT8 *const First = Start - HeadBytes;
    const UINT8 *const End = WordsEnd(First, Start, Limit, Shift);
    for (INTN Offset = First - End; Offset != 0; Offset += 8) {
      const UINT8 *const Word = End + Offset;
      const UINT64 Value = *(const TEXT_WORD *)Word;
      UINT64 Marks = ((Value - Fourteens) | ((Value ^ Percents) - Ones)) & Tops;
      for (; Marks != 0; Marks &= Marks - 1) {
        const UINT8 *const Lane = Word + (__builtin_ctzll(Marks) >> 3);
        const UINTN Found = (UINTN)(Lane - Start) >> Shift;
        // Lanes before the text (first word only) are skipped.
        if (Lane >= Start && EndsRun(CharacterAt(Start, CharSize, Found))) {
          return Found < Limit ? Found : Limit;
        }
      }
    }
    return Limit;
  }
  while (Index < Limit && !EndsRun(CharacterAt(Start, CharSize, Index))) {
    ++Index;
  }
  return Index;
}

typedef UINT64 __attribute__((may_alias, aligned(1))) UNALIGNED_TEXT_WORD;

UINTN PlainRunBefore(const VOID *Run, const VOID *End, UINTN CharSize) {
  const UINT8 *const Start = (const UINT8 *)Run;
  const UINT8 *At = Start;
  const UINTN Shift = CharSize >> 1;
  const UINT64 Ones = LaneOnes[Shift];
  // The words start at characters of the run, so their lanes are whole characters.
  const UINT8 *const LastWord = (const UINT8 *)End + CharSize - 8;
  for (; At <= LastWord; At += 8) {
    const UINT64 Value = *(const UNALIGNED_TEXT_WORD *)At;
    UINT64 Marks = ((Value - Ones * 14) | ((Value ^ (Ones * '%')) - Ones)) & LaneTops[Shift];
    for (; Marks != 0; Marks &= Marks - 1) {
      const UINTN Found = (UINTN)(At + (__builtin_ctzll(Marks) >> 3) - Start) >> Shift;
      if (EndsRun(CharacterAt(Start, CharSize, Found))) {
        return Found;
      }
    }
  }
  while (!EndsRun(CharacterAt(At, CharSize, 0))) {
    At += CharSize;
  }
  return (UINTN)(At - Start) >> Shift;
}
