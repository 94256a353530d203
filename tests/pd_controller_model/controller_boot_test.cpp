// The controller's boot by the two-region rule: the boot flags, MODE and VERSION for each state
// of the flash, and the behaviour a tag gives an image.

#include "controller_on_bus.h"

#include <functional>

namespace {

constexpr UINT32 VERSION_0 = 3;
constexpr UINT32 VERSION_1 = 4;
const UINT32 FOUND_ON_EVERY_BOOT = PD_BOOT_SPI_FLASH_PRESENT | PD_BOOT_REGION0_ATTEMPTED;
const UINT32 REGION0_NOT_VALID = PD_BOOT_REGION0_INVALID | PD_BOOT_REGION1_ATTEMPTED;

void PutRegion0(MemoryFlash &Flash) {
  PutImage(Flash, 0, TestImage(1), VERSION_0, 1);
}
void PutRegion1(MemoryFlash &Flash) {
  PutImage(Flash, 1, TestImage(2), VERSION_1, 2);
}
void FlipImageByte(MemoryFlash &Flash, UINT32 Region) {
  Flash.Block(PdFlashRegionFirstBlock(Region))[100] ^= 0x10;
}

struct BootCase {
  const char *Name;
  std::function<void(MemoryFlash &)> Setup;
  UINT32 Flags;
  UINT32 Mode;
  UINT32 Version;
};

TEST(ControllerBoot, FlagsModeAndVersionFollowTheTwoRegionRule) {
  const BootCase Cases[] = {
      {"a blank flash", [](MemoryFlash &) {},
       FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID | PD_BOOT_REGION1_INVALID, PD_MODE_BOOT, 0},
      {"region 0 valid", PutRegion0, FOUND_ON_EVERY_BOOT, PD_MODE_APP, VERSION_0},
      {"both valid: region 0 first",
       [](MemoryFlash &Flash) {
         PutRegion0(Flash);
         PutRegion1(Flash);
       },
       FOUND_ON_EVERY_BOOT, PD_MODE_APP, VERSION_0},
      {"region 1 valid alone", PutRegion1, FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID, PD_MODE_APP,
       VERSION_1},
      {"region 0's bytes do not match its header",
       [](MemoryFlash &Flash) {
         PutRegion0(Flash);
         PutRegion1(Flash);
         FlipImageByte(Flash, 0);
       },
       FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID | PD_BOOT_REGION0_CRC_FAIL, PD_MODE_APP, VERSION_1},
      {"region 0's header torn",
       [](MemoryFlash &Flash) {
         PutRegion0(Flash);
         PutRegion1(Flash);
         Flash.Block(PdFlashHeaderBlock(0))[20] ^= 0x01;
       },
       FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID, PD_MODE_APP, VERSION_1},
      {"both regions' bytes do not match",
       [](MemoryFlash &Flash) {
         PutRegion0(Flash);
         PutRegion1(Flash);
         FlipImageByte(Flash, 0);
         FlipImageByte(Flash, 1);
       },
       FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID | PD_BOOT_REGION0_CRC_FAIL |
           PD_BOOT_REGION1_INVALID | PD_BOOT_REGION1_CRC_FAIL,
       PD_MODE_BOOT, 0},
      {"a flash that cannot be read",
       [](MemoryFlash &Flash) {
         PutRegion0(Flash);
         Flash.FailReads = true;
       },
       FOUND_ON_EVERY_BOOT | REGION0_NOT_VALID | PD_BOOT_REGION1_INVALID |
           PD_BOOT_REGION0_FLASH_ERROR | PD_BOOT_REGION1_FLASH_ERROR,
       PD_MODE_BOOT, 0},
  };
  for (const BootCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ControllerOnBus Bus;
    Case.Setup(Bus.Flash);
    Bus.PowerOn();
    PdModelWait(Bus.Model, PD_MODEL_RESET_SILENT_NANOSECONDS);
    EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_BOOT) << "while it boots";
    PdModelWait(Bus.Model, MODEL_PATIENCE_NANOSECONDS);
    EXPECT_EQ(Bus.BootFlags(), Case.Flags);
    EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), Case.Mode);
    EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), Case.Version);
  }
}

struct TaggedImage {
  PdModelImageBehaviour Behaviour;
  UINT32 Mode;
  UINT32 Version; // VERSION for an image whose header says 5
};

TEST(TaggedImages, BehaveAsTheirTagSaysInEitherRegion) {
  const TaggedImage Cases[] = {
      {PdModelImageBehaviour::Works, PD_MODE_APP, 5},
      {PdModelImageBehaviour::NeverReachesApp, PD_MODE_BOOT, 0},
      {PdModelImageBehaviour::ReportsWrongVersion, PD_MODE_APP, 6},
  };
  for (const TaggedImage &Case : Cases) {
    for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
      SCOPED_TRACE(testing::Message()
                   << "behaviour " << static_cast<int>(Case.Behaviour) << ", region " << Region);
      std::vector<UINT8> Image = TestImage(4);
      PdModelTagImage(Image.data(), static_cast<UINT32>(Image.size()), Case.Behaviour);
      EXPECT_EQ(PdModelImageBehaviourOf(Image.data(), static_cast<UINT32>(Image.size())),
                Case.Behaviour);
      ControllerOnBus Bus;
      PutImage(Bus.Flash, Region, Image, 5, 1);
      Bus.PowerOnAndBoot();
      EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), Case.Mode);
      EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), Case.Version);
      EXPECT_EQ(PdBootFlagsRegion(Bus.BootFlags()), Region);
    }
  }
}

TEST(TaggedImages, AnImageWithoutATagWorksAndOneTooShortForATagIsLeftAlone) {
  const std::vector<UINT8> Untagged = TestImage(4);
  EXPECT_EQ(PdModelImageBehaviourOf(Untagged.data(), static_cast<UINT32>(Untagged.size())),
            PdModelImageBehaviour::Works);
  std::vector<UINT8> Short(8, 0x77);
  PdModelTagImage(Short.data(), static_cast<UINT32>(Short.size()),
                  PdModelImageBehaviour::NeverReachesApp);
  EXPECT_EQ(Short, std::vector<UINT8>(8, 0x77));
  EXPECT_EQ(PdModelImageBehaviourOf(Short.data(), static_cast<UINT32>(Short.size())),
            PdModelImageBehaviour::Works);
}

} // namespace
