#include "print/text_scan.h"

// Loads are whole aligned words, so that no load crosses into another page: the bytes of a word
// before the text or after its end may be read, but they never count. Address sanitizers would
// report those bytes, so the loads are not instrumented.
#define READS_WHOLE_WORDS __attribute__((no_sanitize_address))

typedef UINT64 __attribute__((may_alias)) TEXT_WORD;

// One lane of a word per character: 0x01 or 0x0001 in every lane.
static UINT64 LaneOnes(UINTN CharSize) {
  return CharSize == 1 ? 0x0101010101010101ULL : 0x0001000100010001ULL;
}

// All ones in the lanes of the first word that lie before the text, which nothing marks.
static UINT64 BeforeText(UINTN HeadBytes) {
  return HeadBytes == 0 ? 0 : ~0ULL >> (64 - 8 * HeadBytes);
}

static UINTN CharacterAt(const UINT8 *Text, UINTN CharSize, UINTN Index) {
  return CharSize == 1 ? Text[Index] : (UINTN)Text[2 * Index] | (UINTN)Text[2 * Index + 1] << 8;
}

// Zero lanes are marked by their top bit; the lowest mark is always exact.
READS_WHOLE_WORDS UINTN TextLength(const VOID *Text, UINTN CharSize, UINTN Limit) {
  const UINT8 *const Start = (const UINT8 *)Text;
  const UINTN Shift = CharSize >> 1; // characters = bytes >> Shift
  const UINTN HeadBytes = (UINTN)Start & 7;
  UINTN Index = 0;
  // A 2-byte text at an odd address has no whole characters in the lanes of a word.
  if ((HeadBytes & Shift) == 0) {
    const UINT64 Ones = LaneOnes(CharSize);
    const UINT64 Tops = Ones << (8 * CharSize - 1);
    // Whole words that end within the limit; the rest character by character.
    UINTN Words = Limit > (~(UINTN)0 >> 4) ? ~(UINTN)0 : ((Limit << Shift) + HeadBytes) >> 3;
    const UINT8 *Word = Start - HeadBytes;
    for (UINT64 Before = BeforeText(HeadBytes); Words != 0; --Words, Word += 8, Before = 0) {
      const UINT64 Value = *(const TEXT_WORD *)Word | Before;
      const UINT64 Zeros = (Value - Ones) & ~Value & Tops;
      if (Zeros != 0) {
        return (UINTN)(Word + (__builtin_ctzll(Zeros) >> 3) - Start) >> Shift;
      }
    }
    Index = Word > Start ? (UINTN)(Word - Start) >> Shift : 0;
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
// them) or "%". The lowest mark is always one of those; a higher one may be marked by a borrow,
// and a control character other than the three is no end either, so marks are checked one by one.
READS_WHOLE_WORDS UINTN PlainRunLength(const VOID *Run, UINTN CharSize, UINTN Limit) {
  const UINT8 *const Start = (const UINT8 *)Run;
  const UINTN Shift = CharSize >> 1;
  const UINTN HeadBytes = (UINTN)Start & 7;
  UINTN Index = 0;
  // A 2-byte text at an odd address has no whole characters in the lanes of a word.
  if ((HeadBytes & Shift) == 0) {
    const UINT64 Ones = LaneOnes(CharSize);
    const UINT64 Tops = Ones << (8 * CharSize - 1);
    const UINT64 Fourteens = Ones * 14;
    const UINT64 Percents = Ones * '%';
    // Whole words that end within the limit; the rest character by character.
    UINTN Words = Limit > (~(UINTN)0 >> 4) ? ~(UINTN)0 : ((Limit << Shift) + HeadBytes) >> 3;
    const UINT8 *Word = Start - HeadBytes;
    for (UINT64 Before = BeforeText(HeadBytes); Words != 0; --Words, Word += 8, Before = 0) {
      const UINT64 Value = *(const TEXT_WORD *)Word | Before;
      const UINT64 Matches = Value ^ Percents;
      UINT64 Marks = (((Value - Fourteens) & ~Value) | ((Matches - Ones) & ~Matches)) & Tops;
      for (; Marks != 0; Marks &= Marks - 1) {
        const UINTN Found = (UINTN)(Word + (__builtin_ctzll(Marks) >> 3) - Start) >> Shift;
        if (EndsRun(CharacterAt(Start, CharSize, Found))) {
          return Found;
        }
      }
    }
    Index = Word > Start ? (UINTN)(Word - Start) >> Shift : 0;
  }
  while (Index < Limit && !EndsRun(CharacterAt(Start, CharSize, Index))) {
    ++Index;
  }
  return Index;
}
