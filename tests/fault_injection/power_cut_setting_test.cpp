#include "tools/fault_injection/power_cut_setting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SettingCase {
  const char *Text;
  bool Understood;
  UINT32 CutAt;
  UINT32 CutAtBlock;
  UINT32 FaultAt;
  FlashFault Fault;
  UINT32 Controller = 0; // the controller whose flash is wrapped: 0 unless a second line says 1
};

constexpr UINT32 Nowhere = POWER_CUT_NOWHERE;
constexpr FlashFault Cut = FlashFault::PowerCut;

// What the platform makes of \pd\power-cut.txt: a point number, a region block, none, or a fault
// at a point; anything else is refused and cuts nothing.
const SettingCase kSettingCases[] = {
    {"cut-at=none", true, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=none\r\n", true, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=1\n", true, 1, Nowhere, Nowhere, Cut},
    {"cut-at=37", true, 37, Nowhere, Nowhere, Cut},
    {"cut-at=99999", true, 99999, Nowhere, Nowhere, Cut},
    {"cut-at=block-16\n", true, Nowhere, 16, Nowhere, Cut},
    {"cut-at=block-1", true, Nowhere, 1, Nowhere, Cut},
    {"fault-at=3:write-torn\n", true, Nowhere, Nowhere, 3, FlashFault::WriteTorn},
    {"fault-at=35:write-lost", true, Nowhere, Nowhere, 35, FlashFault::WriteLost},
    {"fault-at=2:write-fails", true, Nowhere, Nowhere, 2, FlashFault::WriteFailsUnchanged},
    {"fault-at=2:write-fails-written", true, Nowhere, Nowhere, 2, FlashFault::WriteFailsChanged},
    {"fault-at=36:flush-fails\r\n", true, Nowhere, Nowhere, 36, FlashFault::FlushFails},
    {"fault-at=1:read-fails", true, Nowhere, Nowhere, 1, FlashFault::ReadFails},
    {"fault-at=34:read-corrupt", true, Nowhere, Nowhere, 34, FlashFault::ReadCorrupt},
    // A power cut named as a fault is the cut at that point.
    {"fault-at=7:power-cut", true, 7, Nowhere, Nowhere, Cut},
    {"cut-at=0", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=07", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=100000", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=block-", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=block-0", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=block-x", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=nonesuch", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\n\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=-3", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at 5", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3:", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=:write-torn", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=0:write-torn", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3:write-tor", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3:write-tornado", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3:write-torn:4", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=3:Write-Torn", false, Nowhere, Nowhere, Nowhere, Cut},
    {"fault-at=7:power-cutx", false, Nowhere, Nowhere, Nowhere, Cut},
    {"", false, Nowhere, Nowhere, Nowhere, Cut},
    // A second line chooses the controller whose flash is wrapped; the first keeps its meaning.
    {"cut-at=37\ncontroller=1\n", true, 37, Nowhere, Nowhere, Cut, 1},
    {"cut-at=none\r\ncontroller=1\r\n", true, Nowhere, Nowhere, Nowhere, Cut, 1},
    {"cut-at=block-16\ncontroller=1", true, Nowhere, 16, Nowhere, Cut, 1},
    {"fault-at=3:write-torn\ncontroller=1\n", true, Nowhere, Nowhere, 3, FlashFault::WriteTorn, 1},
    {"cut-at=5\ncontroller=0\n", true, 5, Nowhere, Nowhere, Cut, 0},
    {"cut-at=5\ncontroller=2\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\ncontroller=01\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\ncontroller=\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\ncontroller=1\n\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\ncontroller=1\ncontroller=1\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5\ncontroler=1\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=5 controller=1\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"controller=1\ncut-at=5\n", false, Nowhere, Nowhere, Nowhere, Cut},
    {"cut-at=0\ncontroller=1\n", false, Nowhere, Nowhere, Nowhere, Cut},
};

TEST(PowerCutSetting, ReadsAPointABlockNoneOrAFaultAndRefusesTheRest) {
  for (const SettingCase &Case : kSettingCases) {
    PowerCutSetting Setting{12345, 12345, 12345, FlashFault::ReadCorrupt, 7};
    const bool Understood = ParsePowerCutSetting(Case.Text, std::strlen(Case.Text), &Setting);
    EXPECT_EQ(Understood, Case.Understood) << '"' << Case.Text << '"';
    // A setting that is not understood cuts nowhere and injects nothing, even if half of it was
    // read: the table holds those values for it.
    EXPECT_EQ(Setting.CutAt, Case.CutAt) << '"' << Case.Text << '"';
    EXPECT_EQ(Setting.CutAtBlock, Case.CutAtBlock) << '"' << Case.Text << '"';
    EXPECT_EQ(Setting.FaultAt, Case.FaultAt) << '"' << Case.Text << '"';
    if (Case.FaultAt != Nowhere) {
      EXPECT_EQ(Setting.Fault, Case.Fault) << '"' << Case.Text << '"';
    }
    EXPECT_EQ(Setting.Controller, Case.Controller) << '"' << Case.Text << '"';
  }
}

// Every fault the table names can be set by its name.
TEST(PowerCutSetting, TakesEveryFaultByItsTableName) {
  for (UINT32 Index = 1; Index < FLASH_FAULT_COUNT; ++Index) {
    const std::string Text = std::string("fault-at=12:") + FlashFaultName((FlashFault)Index);
    PowerCutSetting Setting{};
    ASSERT_TRUE(ParsePowerCutSetting(Text.c_str(), Text.size(), &Setting)) << Text;
    EXPECT_EQ(Setting.FaultAt, 12U) << Text;
    EXPECT_EQ(Setting.Fault, (FlashFault)Index) << Text;
    EXPECT_EQ(Setting.CutAt, Nowhere) << Text;
  }
}

} // namespace
