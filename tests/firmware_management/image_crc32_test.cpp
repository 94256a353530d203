// The driver tells the image it handed on from the one the controller runs by the CRC-32 that the
// flash reports: its own, computed without a table to keep the image small, must give the flash's
// value for every image, whatever its length.
#include "firmware_management/image_crc32.h"
#include "pd_controller_flash/flash_crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ImageCrc32, IsTheFlashsCheckValue) {
  std::vector<UINT8> Image(131072 + 3);
  for (size_t Index = 0; Index < Image.size(); Index++) {
    Image[Index] = (UINT8)(Index * 131 + (Index >> 9));
  }
  for (const size_t Size :
       {size_t{0}, size_t{1}, size_t{9}, size_t{4096}, size_t{131072}, Image.size()}) {
    EXPECT_EQ(ImageCrc32(Image.data(), Size),
              PdFlashCrc32Update(PD_FLASH_CRC32_START, Image.data(), Size))
        << Size << " bytes";
  }
  const UINT8 CheckText[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0xCBF43926U, ImageCrc32(CheckText, sizeof(CheckText)));
}

} // namespace
