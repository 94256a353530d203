// The CRC-32 must agree with the one that host tools (gzip, zlib) compute: the flash header's check
// value, and the runner's comparison of a firmware file with what reached the flash service, rest
// on it. Computed in pieces, it must give the same value as in one.
#include "pd_controller_flash/flash_crc32.h"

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
    EXPECT_EQ(PdFlashCrc32Update(PD_FLASH_CRC32_START, Case.Text, std::strlen(Case.Text)), Case.Crc)
        << '"' << Case.Text << '"';
  }
}

TEST(Crc32, CoversEveryByteOfALargeImage) {
  // 128 KiB of zeros, the size of a firmware image, and the same with its last byte changed.
  std::vector<UINT8> Image(131072, 0);
  EXPECT_EQ(PdFlashCrc32Update(PD_FLASH_CRC32_START, Image.data(), Image.size()), 0x7EE8CDCDU);
  const UINT32 Halves =
      PdFlashCrc32Update(PdFlashCrc32Update(PD_FLASH_CRC32_START, Image.data(), 4096),
                         Image.data() + 4096, Image.size() - 4096);
  EXPECT_EQ(Halves, 0x7EE8CDCDU) << "in two pieces";
  Image.back() = 1;
  EXPECT_NE(PdFlashCrc32Update(PD_FLASH_CRC32_START, Image.data(), Image.size()), 0x7EE8CDCDU);
}

} // namespace
