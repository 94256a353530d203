#include "tools/fault_injection/pointer_patches.h"

#include <gtest/gtest.h>

namespace {

// A table of the firmware's, with the members that the injection replaces.
using Operation = int (*)(int);
struct FirmwareTable {
  Operation First;
  Operation Second;
  Operation Third;
};

int FirmwareFirst(int Value) {
  return Value + 1;
}
int FirmwareSecond(int Value) {
  return Value + 2;
}
int FirmwareThird(int Value) {
  return Value + 3;
}
int Injected(int Value) {
  return -Value;
}
int AnotherDriversWrapper(int Value) {
  return Value * 100;
}

TEST(PointerPatches, PutsBackEveryPointerAndPassesOnToTheOriginal) {
  FirmwareTable Table{FirmwareFirst, FirmwareSecond, FirmwareThird};
  PointerPatches Patches{};
  ASSERT_TRUE(PatchPointer(&Patches, &Table.First, (Operation)Injected));
  ASSERT_TRUE(PatchPointer(&Patches, &Table.Third, (Operation)Injected));
  EXPECT_EQ(Table.First, &Injected);
  EXPECT_EQ(Table.Second, &FirmwareSecond);
  EXPECT_EQ(Table.Third, &Injected);
  // The wrappers reach what the table held.
  EXPECT_EQ(OriginalFunction(Patches, &Table.First), &FirmwareFirst);
  EXPECT_EQ(OriginalFunction(Patches, &Table.Third), &FirmwareThird);
  EXPECT_EQ(OriginalFunction(Patches, &Table.Second), nullptr);

  const RestoreOutcome Outcome = RestorePatchedPointers(&Patches);
  EXPECT_EQ(Outcome.Restored, 2U);
  EXPECT_EQ(Outcome.LeftAlone, 0U);
  EXPECT_EQ(Table.First, &FirmwareFirst);
  EXPECT_EQ(Table.Second, &FirmwareSecond);
  EXPECT_EQ(Table.Third, &FirmwareThird);
  // A second restore (ExitBootServices called again) changes nothing.
  Table.First = AnotherDriversWrapper;
  const RestoreOutcome Again = RestorePatchedPointers(&Patches);
  EXPECT_EQ(Again.Restored + Again.LeftAlone, 0U);
  EXPECT_EQ(Table.First, &AnotherDriversWrapper);
}

// A driver that wrapped the injection's function since keeps its wrapper: putting the original
// back would cut it out.
TEST(PointerPatches, LeavesASlotThatAnotherDriverReplacedSince) {
  FirmwareTable Table{FirmwareFirst, FirmwareSecond, FirmwareThird};
  PointerPatches Patches{};
  ASSERT_TRUE(PatchPointer(&Patches, &Table.First, (Operation)Injected));
  ASSERT_TRUE(PatchPointer(&Patches, &Table.Second, (Operation)Injected));
  Table.Second = AnotherDriversWrapper;
  const RestoreOutcome Outcome = RestorePatchedPointers(&Patches);
  EXPECT_EQ(Outcome.Restored, 1U);
  EXPECT_EQ(Outcome.LeftAlone, 1U);
  EXPECT_EQ(Table.First, &FirmwareFirst);
  EXPECT_EQ(Table.Second, &AnotherDriversWrapper);
}

// A slot patched twice gets the firmware's pointer back, not the first patch's.
TEST(PointerPatches, ASlotPatchedTwiceGetsTheFirmwaresPointerBack) {
  FirmwareTable Table{FirmwareFirst, FirmwareSecond, FirmwareThird};
  PointerPatches Patches{};
  ASSERT_TRUE(PatchPointer(&Patches, &Table.First, (Operation)Injected));
  ASSERT_TRUE(PatchPointer(&Patches, &Table.First, (Operation)AnotherDriversWrapper));
  EXPECT_EQ(RestorePatchedPointers(&Patches).Restored, 2U);
  EXPECT_EQ(Table.First, &FirmwareFirst);
}

TEST(PointerPatches, RefusesAPatchBeyondItsCapacityAndChangesNothing) {
  Operation Slots[POINTER_PATCHES_CAPACITY + 1];
  PointerPatches Patches{};
  for (Operation &Slot : Slots) {
    Slot = FirmwareFirst;
  }
  for (UINT32 Index = 0; Index < POINTER_PATCHES_CAPACITY; ++Index) {
    ASSERT_TRUE(PatchPointer(&Patches, &Slots[Index], (Operation)Injected));
  }
  EXPECT_FALSE(PatchPointer(&Patches, &Slots[POINTER_PATCHES_CAPACITY], (Operation)Injected));
  EXPECT_EQ(Slots[POINTER_PATCHES_CAPACITY], &FirmwareFirst);
}

} // namespace
