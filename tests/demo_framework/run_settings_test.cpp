// The settings file that the runner writes and the framework reads on the boot volume.
#include "tools/demo_framework/run_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

// The expected outcome of one text. CrcKnown is separate from Crc because zero is a valid
// checksum: "firmware-crc32=00000000" is known and zero, while a text without the key is unknown
// and also reads zero.
struct SettingsCase {
  const char *Text;
  bool Accepted;
  RunMode Mode;
  bool CrcKnown;
  UINT32 Crc;
  bool QemuExit;
  bool RefusedImages;
  bool SecureBootRequired;
  bool DriverRevoked;
};

// The rows also fix how lines combine. A key given twice takes its last value, so "qemu-exit=no"
// followed by "qemu-exit=yes" gives yes; blank lines are skipped, the last line needs no line
// ending, and hexadecimal digits may be in either case. An empty text is accepted and yields the
// defaults.
TEST(RunSettings, ReadsWhatTheRunnerWrites) {
  const SettingsCase Cases[] = {
      {"mode=check\nfirmware-crc32=ee692423\nqemu-exit=yes\n", true, RunMode::Check, true,
       0xEE692423U, true, false, false, false},
      {"mode=demo\r\nfirmware-crc32=EE692423\r\nqemu-exit=no\r\n", true, RunMode::Demo, true,
       0xEE692423U, false, false, false, false},
      {"qemu-exit=no\nqemu-exit=yes", true, RunMode::Demo, false, 0, true, false, false, false},
      {"firmware-crc32=00000000", true, RunMode::Demo, true, 0, false, false, false, false},
      {"mode=check", true, RunMode::Check, false, 0, false, false, false, false},
      {"", true, RunMode::Demo, false, 0, false, false, false, false},
      {"\n\n", true, RunMode::Demo, false, 0, false, false, false, false},
      {"mode=check\nrefused-images=yes\nsecure-boot=required\n", true, RunMode::Check, false, 0,
       false, true, true, false},
      {"refused-images=yes\nsecure-boot=optional\n", true, RunMode::Demo, false, 0, false, true,
       false, false},
      {"refused-images=yes\nrefused-images=no\nsecure-boot=required", true, RunMode::Demo, false, 0,
       false, false, true, false},
      {"secure-boot=required\ndriver-revoked=yes\n", true, RunMode::Demo, false, 0, false, false,
       true, true},
  };
  for (const auto &Case : Cases) {
    RunSettings Settings;
    // Fills the record with a non-zero pattern first, so a default that the parser does not write
    // itself shows up as a wrong value.
    std::memset(&Settings, 0xCC, sizeof(Settings));
    EXPECT_EQ(ParseRunSettings(Case.Text, std::strlen(Case.Text), &Settings), Case.Accepted)
        << Case.Text;
    EXPECT_EQ(Settings.Mode, Case.Mode) << Case.Text;
    // Compared as zero or non-zero, since the field is a platform BOOLEAN and the table holds a
    // C++ bool.
    EXPECT_EQ(Settings.FirmwareCrcKnown != 0, Case.CrcKnown) << Case.Text;
    EXPECT_EQ(Settings.FirmwareCrc32, Case.Crc) << Case.Text;
    EXPECT_EQ(Settings.QemuExit != 0, Case.QemuExit) << Case.Text;
    EXPECT_EQ(Settings.RefusedImages != 0, Case.RefusedImages) << Case.Text;
    EXPECT_EQ(Settings.SecureBootRequired != 0, Case.SecureBootRequired) << Case.Text;
    EXPECT_EQ(Settings.DriverRevoked != 0, Case.DriverRevoked) << Case.Text;
  }
}

// Several texts begin with a good line. "mode=check" is read before "mode=fast" is refused, yet
// Mode must come back as Demo: one bad line discards the whole text, so the framework does not run
// with half of the settings.
TEST(RunSettings, RefusesWhatItDoesNotKnowAndFallsBackToTheDefaults) {
  const char *Texts[] = {
      "mode=check\nmode=fast\n",                             // unknown mode
      "mode=check\nfirmware-crc32=ee69242\n",                // seven digits
      "mode=check\nfirmware-crc32=ee6924230\n",              // nine digits
      "mode=check\nfirmware-crc32=ee69242g\n",               // not hexadecimal
      "mode=check\nverbose=1\n",                             // unknown key
      "qemu-exit=yes\nqemu-exit=1\n",                        // yes or no only
      "mode check\n",                                        // no '='
      "Mode=check\n",                                        // keys are lower case
      "refused-images=yes\nsecure-boot=yes\n",               // required or optional only
      "secure-boot=required\nrefused-images=1\n",            // yes or no only
      "driver-revoked=true\n",                               // yes or no only
      "capsule=good.cap\n",                                  // no outcome
      "capsule=good.cap refused\n",                          // refused how
      "capsule=good.cap  applied\n",                         // one blank only
      "capsule=../good.cap applied\n",                       // a name, not a path
      "capsule=a\\b.cap applied\n",                          // a name, not a path
      "capsule= applied\n",                                  // no name
      "capsule=a23456789012345678901234567890123 applied\n", // 33 characters
      "starting-version=1000a\n",                            // eight digits
      "flash=yes\n",                                         // platform or simulated only
  };
  for (const char *Text : Texts) {
    RunSettings Settings;
    // The pattern makes each FALSE and zero below a value the parser wrote on its failure path,
    // not one that happened to be there.
    std::memset(&Settings, 0xCC, sizeof(Settings));
    EXPECT_FALSE(ParseRunSettings(Text, std::strlen(Text), &Settings)) << Text;
    EXPECT_EQ(Settings.Mode, RunMode::Demo) << Text;
    EXPECT_EQ(Settings.FirmwareCrcKnown, FALSE) << Text;
    EXPECT_EQ(Settings.QemuExit, FALSE) << Text;
    EXPECT_EQ(Settings.RefusedImages, FALSE) << Text;
    EXPECT_EQ(Settings.SecureBootRequired, FALSE) << Text;
    EXPECT_EQ(Settings.DriverRevoked, FALSE) << Text;
    // The count alone is checked, because entries at or beyond CapsuleCount carry no meaning for a
    // reader of the record.
    EXPECT_EQ(Settings.CapsuleCount, 0U) << Text;
    EXPECT_EQ(Settings.StartingVersionKnown, FALSE) << Text;
  }
}

// One line for each outcome word, with names that use a dash, an underscore and dots. The last
// name has 32 characters, the longest accepted; the refusal test has the same name with one more.
TEST(RunSettings, ListsTheCapsulesInOrder) {
  const char Text[] = "mode=check\n"
                      "starting-version=0001000A\n"
                      "capsule=good.cap applied\n"
                      "capsule=other-key.cap refused-auth\n"
                      "capsule=old_count.cap refused-version\n"
                      "capsule=short.cap refused-format\n"
                      "capsule=unsigned.cap refused-by-firmware\n"
                      "capsule=never-app.cap taken-back\n"
                      "capsule=a2345678901234567890123456789012 any\n";
  RunSettings Settings;
  std::memset(&Settings, 0xCC, sizeof(Settings));
  ASSERT_TRUE(ParseRunSettings(Text, std::strlen(Text), &Settings));
  EXPECT_EQ(Settings.StartingVersionKnown, TRUE);
  // The version is read as eight hexadecimal digits, so 0001000A is 0x0001000A and not a decimal
  // number.
  EXPECT_EQ(Settings.StartingVersion, 0x0001000AU);
  const struct {
    const char *Name;
    CapsuleOutcome Outcome;
  } Expected[] = {
      {"good.cap", CapsuleOutcome::Applied},
      {"other-key.cap", CapsuleOutcome::RefusedAuthentication},
      {"old_count.cap", CapsuleOutcome::RefusedVersion},
      {"short.cap", CapsuleOutcome::RefusedFormat},
      {"unsigned.cap", CapsuleOutcome::RefusedByFirmware},
      {"never-app.cap", CapsuleOutcome::TakenBack},
      {"a2345678901234567890123456789012", CapsuleOutcome::Any},
  };
  // Asserted before the loop, which would otherwise compare entries that the parser never filled.
  ASSERT_EQ(Settings.CapsuleCount, std::size(Expected));
  for (size_t Index = 0; Index < std::size(Expected); Index++) {
    // The comparison needs a terminator in the stored name, so an entry must have room for 32
    // characters and a NUL.
    EXPECT_STREQ(Settings.Capsules[Index].Name, Expected[Index].Name);
    EXPECT_EQ(Settings.Capsules[Index].Outcome, Expected[Index].Outcome) << Expected[Index].Name;
  }
}

// Fills the list exactly to RUN_SETTINGS_CAPSULES, which must pass, then adds one line. The extra
// capsule is not dropped quietly: the whole text is refused and the count returns to 0, so a run
// cannot go ahead with a shortened list.
TEST(RunSettings, RefusesMoreCapsulesThanItHoldsRoomFor) {
  std::string Text;
  for (int Index = 0; Index < RUN_SETTINGS_CAPSULES; Index++) {
    Text += "capsule=c" + std::to_string(Index) + ".cap any\n";
  }
  RunSettings Settings;
  ASSERT_TRUE(ParseRunSettings(Text.data(), Text.size(), &Settings));
  EXPECT_EQ(Settings.CapsuleCount, (UINTN)RUN_SETTINGS_CAPSULES);
  Text += "capsule=one-more.cap any\n";
  // Settings still holds the full list from the first call, so the zero count below also shows
  // that a refusal clears earlier results.
  EXPECT_FALSE(ParseRunSettings(Text.data(), Text.size(), &Settings));
  EXPECT_EQ(Settings.CapsuleCount, 0U);
}

TEST(RunSettings, ReadsOnlyTheGivenBytes) {
  // The file's bytes are not NUL-terminated in memory: a size that stops inside a line must not
  // read on.
  const char Text[] = "mode=checkXXXX";
  RunSettings Settings;
  // Ten bytes end right after "check". A parser that ran on to the terminator would see
  // "checkXXXX" and refuse the mode.
  EXPECT_TRUE(ParseRunSettings(Text, 10, &Settings));
  EXPECT_EQ(Settings.Mode, RunMode::Check);
  EXPECT_FALSE(ParseRunSettings(Text, 9, &Settings)); // "mode=chec"
}

} // namespace
