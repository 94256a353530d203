#include "print/text_scan.h"

// Loads are whole aligned words, so that no load crosses into another page: the bytes of a word
// before the text or after its end may be read, but they never count. Address sanitizers would
// report those bytes, so the loads are not instrumented.
#define READS_WHOLE_WORDS __attribute__((no_sanitize_address))

typedef UINT64 __attribute__((may_alias)) TEXT_WORD;

// Whole words are skipped while none of their lanes (one per character) is flagged. From the
// lowest flagged lane to the end of its word, and after the last whole word within the limit, the
// characters are looked at one by one. A lane is flagged when it is below Below or equal to
// Equal: the terminator (below 1), and in a plain run also every character below 14 (line feed
// and carriage return among them) and "%". The lowest flagged lane of a word is always one of
// those; a lane whose top bit is set is never flagged, nor is a lane of all ones, which is what
// the lanes before the text become.
READS_WHOLE_WORDS UINTN ScanText(const VOID *Text, UINTN CharSize, UINTN Limit, bool PlainRun,
                                 UINTN *RunLength) {
  const UINT8 *const Start = (const UINT8 *)Text;
  const UINTN Shift = CharSize >> 1; // characters = bytes >> Shift
  const UINT64 Ones = CharSize == 1 ? 0x0101010101010101ULL : 0x0001000100010001ULL;
  const UINT64 Tops = Ones << (8 * CharSize - 1);
  UINT64 Below = Ones * (PlainRun ? 14 : 1);
  UINT64 Equal = Ones * (PlainRun ? '%' : 0);
  const UINTN HeadBytes = (UINTN)Start & 7;
  const UINT8 *Word = Start - HeadBytes;
  // Whole words that end within the limit; none for a 2-byte text at an odd address, whose
  // characters do not fill lanes.
  UINTN Words = (HeadBytes & Shift) != 0   ? 0
                : Limit > (~(UINTN)0 >> 4) ? ~(UINTN)0
                                           : ((Limit << Shift) + HeadBytes) >> 3;
  UINT64 Before = HeadBytes == 0 ? 0 : ~0ULL >> (64 - 8 * HeadBytes);
  UINTN Index = 0;
  for (;;) {
    UINTN Stop = Limit; // the characters up to here are looked at one by one
    for (; Words != 0; --Words, Word += 8, Before = 0) {
      const UINT64 Value = *(const TEXT_WORD *)Word | Before;
      const UINT64 Matches = Value ^ Equal;
      const UINT64 Flags = (((Value - Below) & ~Value) | ((Matches - Ones) & ~Matches)) & Tops;
      if (Flags != 0) {
        Index = (UINTN)(Word + (__builtin_ctzll(Flags) >> 3) - Start) >> Shift;
        Stop = (UINTN)(Word + 8 - Start) >> Shift;
        break;
      }
    }
    if (Words == 0) {
      // After the last whole word, or none at all.
      Index = Word > Start + (Index << Shift) ? (UINTN)(Word - Start) >> Shift : Index;
    } else {
      --Words;
      Word += 8;
      Before = 0;
    }
    for (; Index < Stop; ++Index) {
      const UINTN Character =
          CharSize == 1 ? Start[Index] : (UINTN)Start[2 * Index] | (UINTN)Start[2 * Index + 1] << 8;
      if (PlainRun &&
          (Character == 0 || Character == '%' || Character == '\n' || Character == '\r')) {
        if (RunLength == nullptr) {
          return Index;
        }
        // The first run ends here: from now on only the terminator ends the text.
        *RunLength = Index;
        PlainRun = false;
        Below = Ones;
        Equal = 0;
      }
      if (Character == 0) {
        return Index;
      }
    }
    if (Index >= Limit) {
      if (PlainRun && RunLength != nullptr) {
        *RunLength = Limit;
      }
      return Limit;
    }
  }
}
