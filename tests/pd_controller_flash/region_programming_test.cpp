// Programming one region at a time: the steps in their order, the running region never written,
// and a power cut at every write of an update, from each starting state: the controller then
// runs the old image or the new one, whole, and the same update written again succeeds.
#include "flash_images.h"

#include "pd_controller_flash/flash_crc32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const std::vector<UINT8> OldImage = TestImage(1);
const std::vector<UINT8> NewImage = TestImage(2);
constexpr UINT32 OldVersion = 0x00010001U;
constexpr UINT32 NewVersion = 0x00010003U;

// Where the update starts: the old image in region 0, in region 1, in both (region 0 running, as
// after an update cut between its two header writes), in region 1 beside a damaged region 0 whose
// intact header describes an image that begins as the new one does, or a blank flash.
enum class Start { OldInRegion0, OldInRegion1, OldInBoth, OldInRegion1StaleRegion0, Blank };

struct StartCase {
  Start From;
  const char *Name;
  UINT32 Target; // the region the new image goes to
  size_t Writes; // the update's writes: header, 32 blocks, header(s)
};

const StartCase StartCases[] = {
    {Start::OldInRegion0, "old image in region 0", 1, 35},
    {Start::OldInRegion1, "old image in region 1", 0, 34},
    {Start::OldInBoth, "old image in both regions, region 0 running", 1, 35},
    {Start::OldInRegion1StaleRegion0, "old image in region 1, region 0 damaged", 0, 34},
    {Start::Blank, "blank flash", 0, 34},
};

void Prepare(MemoryFlash &Flash, Start From) {
  switch (From) {
  case Start::OldInRegion0:
    PutImage(Flash, 0, OldImage, OldVersion, 7);
    break;
  case Start::OldInRegion1:
    // Region 0 still holds an image older still, its header erased by the update before.
    std::memcpy(Flash.Block(PdFlashRegionFirstBlock(0)), NewImage.data(), NewImage.size());
    PutImage(Flash, 1, OldImage, OldVersion, 7);
    break;
  case Start::OldInBoth:
    PutImage(Flash, 0, OldImage, OldVersion, 7);
    PutImage(Flash, 1, OldImage, OldVersion, 6);
    break;
  case Start::OldInRegion1StaleRegion0: {
    // Its first block is the new image's: once that block is programmed, region 0 would match
    // its stale header again, unless the header went first.
    std::vector<UINT8> Stale = TestImage(3);
    std::memcpy(Stale.data(), NewImage.data(), PD_FLASH_BLOCK_SIZE);
    PutImage(Flash, 0, Stale, 0x00010002U, 6);
    Flash.Block(PdFlashRegionFirstBlock(0))[0] ^= 0xFF;
    PutImage(Flash, 1, OldImage, OldVersion, 7);
    break;
  }
  case Start::Blank:
    break;
  }
  Flash.Writes = 0;
}

PdFlashWriteResult WriteNew(MemoryFlash &Flash, const PdFlashProgress *Progress = nullptr) {
  PdFlashScratch Scratch{};
  return ProgramPdFlashImage(Flash.Device(), Scratch, NewImage.data(),
                             static_cast<UINT32>(NewImage.size()), NewVersion, Progress);
}

struct Step {
  PdFlashStep Kind;
  UINT32 Region;
  UINT32 Index;
  size_t WritesSoFar;
};

struct StepLog {
  MemoryFlash *Flash;
  std::vector<Step> Steps;
};

void Record(VOID *Context, PdFlashStep Kind, UINT32 Region, UINT32 Index) {
  auto &Log = *static_cast<StepLog *>(Context);
  Log.Steps.push_back({Kind, Region, Index, Log.Flash->Writes});
}

TEST(PdFlashProgramming, WritesTheRegionThatDoesNotRunThenSwitchesTheHeaders) {
  for (const StartCase &Case : StartCases) {
    MemoryFlash Flash;
    Prepare(Flash, Case.From);
    const UINT32 Running = Case.Target == 1 ? 0U : 1U;
    const std::vector<UINT8> RunningRegionBefore(Flash.Block(PdFlashRegionFirstBlock(Running)),
                                                 Flash.Block(PdFlashRegionFirstBlock(Running)) +
                                                     PD_FLASH_REGION_SIZE);
    StepLog Log{&Flash, {}};
    const PdFlashProgress Progress{&Log, Record};
    ASSERT_EQ(WriteNew(Flash, &Progress), PdFlashWriteResult::Written) << Case.Name;

    // The steps in their order, each told right after its own write.
    std::vector<Step> Expected;
    Expected.push_back({PdFlashStep::TargetHeaderErased, Case.Target, 0, 1});
    for (UINT32 Block = 0; Block < PD_FLASH_REGION_BLOCKS; Block++) {
      Expected.push_back({PdFlashStep::RegionBlockWritten, Case.Target, Block, 2 + Block});
    }
    Expected.push_back({PdFlashStep::RegionReadBack, Case.Target, 0, 33});
    Expected.push_back({PdFlashStep::TargetHeaderWritten, Case.Target, 0, 34});
    if (Case.Target == 1) {
      Expected.push_back({PdFlashStep::RunningHeaderErased, 0, 0, 35});
    }
    ASSERT_EQ(Log.Steps.size(), Expected.size()) << Case.Name;
    for (size_t Index = 0; Index < Expected.size(); Index++) {
      EXPECT_EQ(Log.Steps[Index].Kind, Expected[Index].Kind) << Case.Name << ", step " << Index;
      EXPECT_EQ(Log.Steps[Index].Region, Expected[Index].Region) << Case.Name << ", " << Index;
      EXPECT_EQ(Log.Steps[Index].Index, Expected[Index].Index) << Case.Name << ", " << Index;
      EXPECT_EQ(Log.Steps[Index].WritesSoFar, Expected[Index].WritesSoFar)
          << Case.Name << ", step " << Index;
    }
    EXPECT_EQ(Flash.Writes, Case.Writes) << Case.Name;

    PdFlashBootState State{};
    EXPECT_EQ(RunningBytes(Flash, &State), NewImage) << Case.Name;
    EXPECT_EQ(State.RunningRegion, Case.Target) << Case.Name;
    const PD_FLASH_RUNNING_IMAGE Running2 = PdFlashRunningImage(State);
    EXPECT_EQ(Running2.Version, NewVersion) << Case.Name;
    EXPECT_EQ(Running2.Sequence, Case.From == Start::Blank ? 1U : 8U) << Case.Name;
    // The region that ran was never written.
    EXPECT_EQ(std::memcmp(Flash.Block(PdFlashRegionFirstBlock(Running)), RunningRegionBefore.data(),
                          PD_FLASH_REGION_SIZE),
              0)
        << Case.Name;
  }
}

TEST(PdFlashProgramming, UpdatesAlternateBetweenTheRegions) {
  MemoryFlash Flash;
  PdFlashScratch Scratch{};
  UINT32 Expected[] = {0, 1, 0, 1};
  for (UINT32 Round = 0; Round < 4; Round++) {
    const std::vector<UINT8> Image = TestImage(static_cast<UINT8>(10 + Round));
    ASSERT_EQ(ProgramPdFlashImage(Flash.Device(), Scratch, Image.data(),
                                  static_cast<UINT32>(Image.size()), Round, nullptr),
              PdFlashWriteResult::Written);
    PdFlashBootState State{};
    EXPECT_EQ(RunningBytes(Flash, &State), Image) << "round " << Round;
    EXPECT_EQ(State.RunningRegion, Expected[Round]) << "round " << Round;
    EXPECT_EQ(PdFlashRunningImage(State).Sequence, Round + 1) << "round " << Round;
  }
}

TEST(PdFlashProgramming, RefusesAnImageThatFitsNoRegionAndWritesNothing) {
  const struct {
    const char *Name;
    const VOID *Image;
    UINT32 Size;
  } Cases[] = {
      {"no image", nullptr, PD_FLASH_REGION_SIZE},
      {"empty", NewImage.data(), 0},
      {"one byte more than a region", NewImage.data(), PD_FLASH_REGION_SIZE + 1},
  };
  for (const auto &Case : Cases) {
    MemoryFlash Flash;
    Prepare(Flash, Start::OldInRegion0);
    PdFlashScratch Scratch{};
    EXPECT_EQ(ProgramPdFlashImage(Flash.Device(), Scratch, Case.Image, Case.Size, 1, nullptr),
              PdFlashWriteResult::ImageRefused)
        << Case.Name;
    EXPECT_EQ(Flash.Writes, 0U) << Case.Name;
  }
}

TEST(PdFlashProgramming, AFlashThatCannotBeReadIsNotWritten) {
  MemoryFlash Flash;
  Prepare(Flash, Start::OldInRegion0);
  Flash.FailReads = true;
  EXPECT_EQ(WriteNew(Flash), PdFlashWriteResult::DeviceError);
  EXPECT_EQ(Flash.Writes, 0U);
}

// A power cut after each write of the update (and within the next one, torn): the controller
// runs the old image or the new one, byte for byte, never anything else; old until the last
// header write has landed, new from then on; and the same update written again succeeds.
TEST(PdFlashProgramming, APowerCutAtAnyWriteLeavesAWholeImage) {
  for (const StartCase &Case : StartCases) {
    const std::vector<UINT8> Before = [&] {
      MemoryFlash Flash;
      Prepare(Flash, Case.From);
      return RunningBytes(Flash);
    }();
    for (CutKind Kind : {CutKind::Clean, CutKind::Torn}) {
      for (size_t Persisting = 0; Persisting <= Case.Writes; Persisting++) {
        const std::string Where = std::string(Case.Name) + ", power cut after write " +
                                  std::to_string(Persisting) +
                                  (Kind == CutKind::Torn ? ", the next one torn" : "");
        MemoryFlash Flash;
        Prepare(Flash, Case.From);
        Flash.CutPowerAfter(Persisting, Kind);
        const PdFlashWriteResult Cut = WriteNew(Flash);
        Flash.RestorePower();

        const std::vector<UINT8> Running = RunningBytes(Flash);
        // Old until the last write has landed; a torn erase of the running header (the last
        // write when region 1 is the target) spoils that header, which switches as well.
        const bool Switched =
            Persisting == Case.Writes ||
            (Kind == CutKind::Torn && Persisting + 1 == Case.Writes && Case.Target == 1);
        EXPECT_EQ(Running, Switched ? NewImage : Before)
            << Where << (Switched ? ": the new image must run" : ": the old image must run");
        // What the programming answered is what the controller runs.
        EXPECT_EQ(Cut == PdFlashWriteResult::Written, Switched) << Where;

        // The next boot writes the same image again.
        Flash.Writes = 0;
        EXPECT_EQ(WriteNew(Flash), PdFlashWriteResult::Written) << Where << ", written again";
        EXPECT_EQ(RunningBytes(Flash), NewImage) << Where << ", written again";
      }
    }
  }
}

// The flash misbehaves once as real parts do, at each write of the update or at the first read
// after it: a write lost, torn, reported failed with or without having landed; a read that fails
// or returns a flipped bit. The controller must still run the old image or the new one, byte for
// byte; the programming answers Written only when the new one runs; and the same update written
// again succeeds.
TEST(PdFlashProgramming, AMisbehavingFlashLeavesAWholeImageAndATrueAnswer) {
  const struct {
    const char *Name;
    std::function<void(MemoryFlash &, size_t)> Arm;
  } Faults[] = {
      {"write lost", [](MemoryFlash &Flash, size_t At) { Flash.FaultWrite(At, WriteFault::Lost); }},
      {"write torn", [](MemoryFlash &Flash, size_t At) { Flash.FaultWrite(At, WriteFault::Torn); }},
      {"write fails, unchanged",
       [](MemoryFlash &Flash, size_t At) { Flash.FaultWrite(At, WriteFault::FailsUnchanged); }},
      {"write fails, but landed",
       [](MemoryFlash &Flash, size_t At) { Flash.FaultWrite(At, WriteFault::FailsChanged); }},
      {"next read fails",
       [](MemoryFlash &Flash, size_t At) { Flash.FaultReadAfter(At - 1, ReadFault::Fails); }},
      {"next read corrupt",
       [](MemoryFlash &Flash, size_t At) { Flash.FaultReadAfter(At - 1, ReadFault::Corrupt); }},
  };
  for (const StartCase &Case : StartCases) {
    const std::vector<UINT8> Before = [&] {
      MemoryFlash Flash;
      Prepare(Flash, Case.From);
      return RunningBytes(Flash);
    }();
    for (const auto &Fault : Faults) {
      // Write At of the update misbehaves, or the first read after write At - 1 does (1: the
      // update's first read); one more for the read after the last write.
      for (size_t At = 1; At <= Case.Writes + 1; At++) {
        const std::string Where =
            std::string(Case.Name) + ", " + Fault.Name + " at write " + std::to_string(At);
        MemoryFlash Flash;
        Prepare(Flash, Case.From);
        Fault.Arm(Flash, At);
        const PdFlashWriteResult Result = WriteNew(Flash);
        if (!Flash.FaultFired) {
          continue;
        }
        const std::vector<UINT8> Running = RunningBytes(Flash);
        EXPECT_TRUE(Running == NewImage || Running == Before)
            << Where << ": the controller runs neither image whole";
        // Written only when the new image runs. The other way round only where the flash gave
        // the programming no way to know: the switching write landed but reported failure, or
        // the read after it failed; its caller must ask the flash what runs.
        if (Result == PdFlashWriteResult::Written) {
          EXPECT_EQ(Running, NewImage) << Where << ": Written, but the new image does not run";
        } else if (Running == NewImage) {
          EXPECT_GE(At, Case.Writes)
              << Where << ": the new image runs, but the answer is " << static_cast<int>(Result);
        }

        Flash.Writes = 0;
        EXPECT_EQ(WriteNew(Flash), PdFlashWriteResult::Written) << Where << ", written again";
        EXPECT_EQ(RunningBytes(Flash), NewImage) << Where << ", written again";
      }
    }
  }
}

// The first read of the flash decides which region may be written: a read that returns other
// bytes than the flash holds once must not turn the running region into the target.
TEST(PdFlashProgramming, AFlashThatAnswersTwoWaysIsNotWritten) {
  MemoryFlash Flash;
  Prepare(Flash, Start::OldInRegion0);
  Flash.FaultReadAfter(0, ReadFault::Corrupt);
  EXPECT_NE(WriteNew(Flash), PdFlashWriteResult::Written);
  EXPECT_EQ(Flash.Writes, 0U);
  EXPECT_EQ(RunningBytes(Flash), OldImage);
}

} // namespace
