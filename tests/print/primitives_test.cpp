// The fill routine and the bounded length counters on their own.
#include "engine_harness.h"
#include "print/engine_primitives.h"

namespace {

TEST(FillChars, StopsAtEndAndIgnoresCountsBelowOne) {
  const struct {
    INTN Count;
    UINTN CharSize;
    UINTN Room; // bytes before End
    std::vector<UINT8> Stored;
  } Cases[] = {
      {3, 1, 8, {'*', '*', '*'}},
      {9, 1, 4, {'*', '*', '*', '*'}},
      {0, 1, 8, {}},
      {-5, 1, 8, {}},
      {2, 2, 8, {'*', 0x26, '*', 0x26}},
      {9, 2, 4, {'*', 0x26, '*', 0x26}},
      {9, 2, 5, {'*', 0x26, '*', 0x26}}, // End is never written, not even by half a character
      {1, 2, 1, {}},
      {1, 2, 0, {}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Count);
    std::vector<UINT8> Buffer(16, kUntouched);
    UINT8 *After =
        FillChars(Buffer.data(), Buffer.data() + Case.Room, Case.Count, 0x262A, Case.CharSize);
    EXPECT_EQ(After, Buffer.data() + Case.Stored.size());
    std::vector<UINT8> Want = Case.Stored;
    Want.resize(16, kUntouched);
    EXPECT_EQ(Buffer, Want);
  }
}

TEST(BoundedLength, CountsUpToTheLimit) {
  EXPECT_EQ(BoundedNarrowLength(nullptr), 0u);
  EXPECT_EQ(BoundedWideLength(nullptr), 0u);
  EXPECT_EQ(BoundedNarrowLength(""), 0u);
  EXPECT_EQ(BoundedWideLength(u""), 0u);
  EXPECT_EQ(BoundedNarrowLength("abc"), 3u);
  EXPECT_EQ(BoundedWideLength(u"abc"), 3u);

  // The counters read no further than one character past the limit: the text here is not
  // terminated there, and ASan would see a read beyond it.
  std::vector<CHAR8> Narrow(FORMAT_MAX_LENGTH + 1, 'x');
  EXPECT_EQ(BoundedNarrowLength(Narrow.data()), FORMAT_MAX_LENGTH + 1);
  Narrow.back() = 0;
  EXPECT_EQ(BoundedNarrowLength(Narrow.data()), FORMAT_MAX_LENGTH);
  std::vector<CHAR16> Wide(FORMAT_MAX_LENGTH + 1, u'x');
  EXPECT_EQ(BoundedWideLength(Wide.data()), FORMAT_MAX_LENGTH + 1);
  Wide.back() = 0;
  EXPECT_EQ(BoundedWideLength(Wide.data()), FORMAT_MAX_LENGTH);
}

} // namespace
