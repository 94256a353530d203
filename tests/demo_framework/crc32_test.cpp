// The framework's CRC-32 must agree with the one that host tools (gzip, zlib) compute: the runner
// compares the two to show that a firmware file reached the flash service intact.
#include "tools/demo_framework/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Crc32, MatchesTheCommonCheckValues) {
  const struct {
    const char *Text;
    UINT32 Crc;
  } Cases[] = {
      {"", 0x00000000U},
      {"a", 0xE8B7BE43U},
      {"123456789", 0xCBF43926U},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339U},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Crc32(Case.Text, std::strlen(Case.Text)), Case.Crc) << '"' << Case.Text << '"';
  }
}

TEST(Crc32, CoversEveryByteOfALargeImage) {
  // 128 KiB of zeros, the size of a firmware image, and the same with its last byte changed.
  std::vector<UINT8> Image(131072, 0);
  EXPECT_EQ(Crc32(Image.data(), Image.size()), 0x7EE8CDCDU);
  Image.back() = 1;
  EXPECT_NE(Crc32(Image.data(), Image.size()), 0x7EE8CDCDU);
}

} // namespace
