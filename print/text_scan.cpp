#include "print/text_scan.h"

// Loads are whole aligned words, so that no load crosses into another page: the bytes of a word
// before the text or after its end may be read, but they never count. Address sanitizers would
// report those bytes, so the loads are not instrumented.
#define READS_WHOLE_WORDS __attribute__((no_sanitize_address))

typedef UINT64 __attribute__((may_alias)) TEXT_WORD;

static bool EndsRun(UINTN Character) {
  return Character == 0 || Character == '%' || Character == '\n' || Character == '\r';
}

// One lane of a word per character. The top bit of a lane is set in Zeros when the lane is 0, and
// in Candidates when it is below 14 (the terminator, line feed and carriage return among them) or
// "%"; the lowest lane so marked is always exact, a higher one may be a false mark, so Candidates
// are checked one by one. The lanes before the text are all ones, which nothing marks.
READS_WHOLE_WORDS UINTN ScanText(const VOID *Text, UINTN CharSize, UINTN Limit, bool PlainRun,
                                 UINTN *RunLength) {
  const UINT8 *const Start = (const UINT8 *)Text;
  const UINTN Shift = CharSize >> 1; // characters = bytes >> Shift
  const UINTN HeadBytes = (UINTN)Start & 7;
  const auto CharacterAt = [Start, CharSize](UINTN Index) {
    return CharSize == 1 ? Start[Index]
                         : (UINTN)Start[2 * Index] | (UINTN)Start[2 * Index + 1] << 8;
  };
  UINTN Index = 0;
  // A 2-byte text at an odd address has no whole characters in the lanes of a word.
  if ((HeadBytes & Shift) == 0) {
    const UINT64 Ones = CharSize == 1 ? 0x0101010101010101ULL : 0x0001000100010001ULL;
    const UINT64 Tops = Ones << (8 * CharSize - 1);
    // Whole words that end within the limit; the rest character by character.
    UINTN Words = Limit > (~(UINTN)0 >> 4) ? ~(UINTN)0 : ((Limit << Shift) + HeadBytes) >> 3;
    const UINT8 *Word = Start - HeadBytes;
    UINT64 Before = HeadBytes == 0 ? 0 : ~0ULL >> (64 - 8 * HeadBytes);
    // Up to the end of the first run: every candidate is checked.
    for (; PlainRun && Words != 0; --Words, Word += 8, Before = 0) {
      const UINT64 Value = *(const TEXT_WORD *)Word | Before;
      const UINT64 Percents = Value ^ (Ones * '%');
      UINT64 Candidates = (((Value - Ones * 14) & ~Value) | ((Percents - Ones) & ~Percents)) & Tops;
      for (; Candidates != 0; Candidates &= Candidates - 1) {
        const UINTN Found = (UINTN)(Word + (__builtin_ctzll(Candidates) >> 3) - Start) >> Shift;
        if (EndsRun(CharacterAt(Found))) {
          if (RunLength == nullptr) {
            return Found;
          }
          // The first run ends here; from now on only the terminator ends the text, which may be
          // in this same word.
          *RunLength = Found;
          PlainRun = false;
          break;
        }
      }
      if (!PlainRun) {
        break;
      }
    }
    // Then only the terminator.
    for (; !PlainRun && Words != 0; --Words, Word += 8, Before = 0) {
      const UINT64 Value = *(const TEXT_WORD *)Word | Before;
      const UINT64 Zeros = (Value - Ones) & ~Value & Tops;
      if (Zeros != 0) {
        return (UINTN)(Word + (__builtin_ctzll(Zeros) >> 3) - Start) >> Shift;
      }
    }
    Index = Word > Start ? (UINTN)(Word - Start) >> Shift : 0;
  }
  for (; Index < Limit; ++Index) {
    const UINTN Character = CharacterAt(Index);
    if (PlainRun && EndsRun(Character)) {
      if (RunLength == nullptr) {
        return Index;
      }
      *RunLength = Index;
      PlainRun = false;
    }
    if (Character == 0) {
      return Index;
    }
  }
  if (PlainRun && RunLength != nullptr) {
    *RunLength = Limit;
  }
  return Limit;
}
