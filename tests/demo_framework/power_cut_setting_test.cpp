/*
 * Checks how the text of a power-cut setting becomes two numbers, a point and a region block. A
 * table pairs each text with the verdict and both values, and a single test feeds every row to
 * ParsePowerCutSetting with an explicit length. The output starts with values that no row expects,
 * so the parser has to write both fields on success and on refusal alike.
 */
#include "tools/demo_framework/power_cut_setting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// In an understood row at most one of CutAt and CutAtBlock differs from POWER_CUT_NOWHERE. The
// rows fix the grammar's edges: one line ending may follow but not two, a number has no leading
// zero, and 99999 is the largest point shown to pass while 100000 is refused.
struct SettingCase {
  const char *Text;
  bool Understood;
  UINT32 CutAt;
  UINT32 CutAtBlock;
};

// What the platform makes of \pd\power-cut.txt: a point number, a region block, or none; anything
// else is refused and cuts nothing.
const SettingCase kSettingCases[] = {
    {"cut-at=none", true, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=none\r\n", true, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=1\n", true, 1, POWER_CUT_NOWHERE},
    {"cut-at=37", true, 37, POWER_CUT_NOWHERE},
    {"cut-at=99999", true, 99999, POWER_CUT_NOWHERE},
    {"cut-at=block-16\n", true, POWER_CUT_NOWHERE, 16},
    {"cut-at=block-1", true, POWER_CUT_NOWHERE, 1},
    {"cut-at=0", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=07", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=100000", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=block-", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=block-0", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=block-x", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=nonesuch", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=5\n\n", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at=-3", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"cut-at 5", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
    {"", false, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE},
};

TEST(PowerCutSetting, ReadsAPointABlockOrNoneAndRefusesTheRest) {
  for (const SettingCase &Case : kSettingCases) {
    // 12345 stands for leftovers: a field the parser forgets to write keeps it and fails the
    // comparison.
    PowerCutSetting Setting{12345, 12345};
    const bool Understood = ParsePowerCutSetting(Case.Text, std::strlen(Case.Text), &Setting);
    EXPECT_EQ(Understood, Case.Understood) << '"' << Case.Text << '"';
    if (Case.Understood) {
      EXPECT_EQ(Setting.CutAt, Case.CutAt) << '"' << Case.Text << '"';
      EXPECT_EQ(Setting.CutAtBlock, Case.CutAtBlock) << '"' << Case.Text << '"';
    } else {
      // A setting that is not understood cuts nowhere, even if half of it was read.
      EXPECT_EQ(Setting.CutAt, POWER_CUT_NOWHERE) << '"' << Case.Text << '"';
      EXPECT_EQ(Setting.CutAtBlock, POWER_CUT_NOWHERE) << '"' << Case.Text << '"';
    }
  }
}

} // namespace
