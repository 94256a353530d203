// The word-at-a-time scanner against a character-by-character reading of the same texts: every
// start alignment, both character widths, characters that only look like the ones searched for
// (other control characters, bytes with the top bit set, 2-byte characters whose low or high
// byte is one of them), and limits inside and beyond the text.
#include "print/text_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool EndsRun(UINTN Character) {
  return Character == 0 || Character == '%' || Character == '\n' || Character == '\r';
}

struct Expected {
  UINTN Length; // TextLength
  UINTN Run;    // PlainRunLength
};

template <typename Char>
Expected Reference(const Char *Text, UINTN Limit) {
  Expected Want{Limit, Limit};
  for (UINTN Index = 0; Index < Limit; ++Index) {
    if (Text[Index] == 0) {
      Want.Length = Index;
      break;
    }
  }
  for (UINTN Index = 0; Index < Limit; ++Index) {
    if (EndsRun(Text[Index])) {
      Want.Run = Index;
      break;
    }
  }
  return Want;
}

// The cases' numbers: a fixed sequence, so that every run checks the same cases. Next(Bound) is
// below Bound.
class CaseRandom {
public:
  explicit CaseRandom(UINT64 Seed) : State(Seed) {}
  UINT64 operator()(UINT64 Bound) {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return (State >> 33) % Bound;
  }

private:
  UINT64 State;
};

// Characters that the scanner flags or might confuse with those it looks for.
const UINT16 kAlphabet[] = {'a',  'Z',    ' ',    '$',    '&',    '%',    '\n',   '\r',
                            '\t', 0x0B,   0x0C,   0x01,   0x0E,   0x85,   0xA5,   0x8A,
                            0xFF, 0x2500, 0x0A25, 0x250A, 0x0D00, 0x000D, 0x0100, 0xFFFF};

template <typename Char>
void CheckRandomTexts(UINTN Cases) {
  CaseRandom Next(0x243F6A8885A308D3ULL);
  for (UINTN Case = 0; Case < Cases; ++Case) {
    alignas(16) Char Storage[96];
    for (Char &Character : Storage) {
      // Before and after the text: any character, the terminator too, none of which may count.
      Character = Next(4) == 0 ? 0 : (Char)kAlphabet[Next(sizeof(kAlphabet) / 2)];
    }
    const UINTN Offset = Next(8); // characters: any byte alignment for 1-byte texts, odd for wide
    Char *Text = Storage + Offset;
    const UINTN Length = Next(60);
    const UINTN Rare = Next(4); // how often a character is taken from the whole alphabet
    for (UINTN Index = 0; Index < Length; ++Index) {
      const UINT16 Character = kAlphabet[Next(Rare == 0 ? 5 : sizeof(kAlphabet) / 2)];
      Text[Index] = (Char)(Character == 0 ? 'x' : Character);
    }
    Text[Length] = 0;
    const UINTN Limit = Next(3) == 0 ? ~(UINTN)0 : Next(70);
    const UINTN Bounded = Limit == ~(UINTN)0 ? 80 : Limit;
    const Expected Want = Reference(Text, Bounded); // Bounded: the text ends within it
    SCOPED_TRACE("case " + std::to_string(Case) + ", offset " + std::to_string(Offset) +
                 ", length " + std::to_string(Length) + ", limit " + std::to_string(Limit));
    EXPECT_EQ(TextLength(Text, sizeof(Char), Limit), Want.Length);
    EXPECT_EQ(PlainRunLength(Text, sizeof(Char), Limit), Want.Run);
  }
}

// Runs inside a measured format, from every character of it to its terminator. The format is a
// heap block of exactly its own size, so that the address sanitizer reports any read beyond the
// terminator.
template <typename Char>
void CheckRunsInMeasuredFormats(UINTN Cases) {
  CaseRandom Next(0x13198A2E03707344ULL);
  for (UINTN Case = 0; Case < Cases; ++Case) {
    const UINTN Length = Next(60);
    std::vector<Char> Format(Length + 1);
    const UINTN Rare = Next(4);
    for (UINTN Index = 0; Index < Length; ++Index) {
      const UINT16 Character = kAlphabet[Next(Rare == 0 ? 5 : sizeof(kAlphabet) / 2)];
      Format[Index] = (Char)(Character == 0 ? 'x' : Character);
    }
    Format[Length] = 0;
    const UINTN From = Next(Length + 1);
    UINTN Want = From;
    while (!EndsRun(Format[Want])) {
      ++Want;
    }
    SCOPED_TRACE("case " + std::to_string(Case) + ", length " + std::to_string(Length) + ", from " +
                 std::to_string(From));
    EXPECT_EQ(PlainRunBefore(Format.data() + From, Format.data() + Length, sizeof(Char)),
              Want - From);
  }
}

TEST(TextScan, RunsInMeasuredFormatsStopAtTheirEnds) {
  CheckRunsInMeasuredFormats<CHAR8>(20000);
  CheckRunsInMeasuredFormats<CHAR16>(20000);
}

TEST(TextScan, NarrowTextsAgreeWithACharacterByCharacterReading) {
  CheckRandomTexts<CHAR8>(20000);
}

TEST(TextScan, WideTextsAgreeWithACharacterByCharacterReading) {
  CheckRandomTexts<CHAR16>(20000);
}

TEST(TextScan, WideTextAtAnOddAddress) {
  alignas(8) UINT8 Bytes[40] = {};
  const char16_t Sample[] = u"ab%cd";
  for (UINTN Offset = 1; Offset < 8; Offset += 2) {
    std::memset(Bytes, 'z', sizeof(Bytes));
    std::memcpy(Bytes + Offset, Sample, sizeof(Sample));
    SCOPED_TRACE(Offset);
    EXPECT_EQ(TextLength(Bytes + Offset, 2, ~(UINTN)0), 5u);
    EXPECT_EQ(PlainRunLength(Bytes + Offset, 2, ~(UINTN)0), 2u);
    EXPECT_EQ(PlainRunLength(Bytes + Offset, 2, 1), 1u);
  }
}

} // namespace
