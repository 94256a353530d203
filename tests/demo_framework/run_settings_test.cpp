// The settings file that the runner writes and the framework reads on the boot volume.
#include "tools/demo_framework/run_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SettingsCase {
  const char *Text;
  bool Accepted;
  RunMode Mode;
  bool CrcKnown;
  UINT32 Crc;
};

TEST(RunSettings, ReadsWhatTheRunnerWrites) {
  const SettingsCase Cases[] = {
      {"mode=check\nfirmware-crc32=ee692423\n", true, RunMode::Check, true, 0xEE692423U},
      {"mode=demo\r\nfirmware-crc32=EE692423\r\n", true, RunMode::Demo, true, 0xEE692423U},
      {"firmware-crc32=00000000", true, RunMode::Demo, true, 0},
      {"mode=check", true, RunMode::Check, false, 0},
      {"", true, RunMode::Demo, false, 0},
      {"\n\n", true, RunMode::Demo, false, 0},
  };
  for (const auto &Case : Cases) {
    RunSettings Settings;
    std::memset(&Settings, 0xCC, sizeof(Settings));
    EXPECT_EQ(ParseRunSettings(Case.Text, std::strlen(Case.Text), &Settings), Case.Accepted)
        << Case.Text;
    EXPECT_EQ(Settings.Mode, Case.Mode) << Case.Text;
    EXPECT_EQ(Settings.FirmwareCrcKnown != 0, Case.CrcKnown) << Case.Text;
    EXPECT_EQ(Settings.FirmwareCrc32, Case.Crc) << Case.Text;
  }
}

TEST(RunSettings, RefusesWhatItDoesNotKnowAndFallsBackToTheDefaults) {
  const char *Texts[] = {
      "mode=check\nmode=fast\n",                // unknown mode
      "mode=check\nfirmware-crc32=ee69242\n",   // seven digits
      "mode=check\nfirmware-crc32=ee6924230\n", // nine digits
      "mode=check\nfirmware-crc32=ee69242g\n",  // not hexadecimal
      "mode=check\nverbose=1\n",                // unknown key
      "mode check\n",                           // no '='
      "Mode=check\n",                           // keys are lower case
  };
  for (const char *Text : Texts) {
    RunSettings Settings;
    std::memset(&Settings, 0xCC, sizeof(Settings));
    EXPECT_FALSE(ParseRunSettings(Text, std::strlen(Text), &Settings)) << Text;
    EXPECT_EQ(Settings.Mode, RunMode::Demo) << Text;
    EXPECT_EQ(Settings.FirmwareCrcKnown, FALSE) << Text;
  }
}

TEST(RunSettings, ReadsOnlyTheGivenBytes) {
  // The file's bytes are not NUL-terminated in memory: a size that stops inside a line must not
  // read on.
  const char Text[] = "mode=checkXXXX";
  RunSettings Settings;
  EXPECT_TRUE(ParseRunSettings(Text, 10, &Settings));
  EXPECT_EQ(Settings.Mode, RunMode::Check);
  EXPECT_FALSE(ParseRunSettings(Text, 9, &Settings)); // "mode=chec"
}

} // namespace
