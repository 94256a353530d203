#include "tools/fault_injection/fault_plan.h"

#include "pd_controller_flash/flash_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the injection sees of an update, in the order the firmware calls it: each flash write
// (decided, then passed as its point, then flushed), each variable write (a point), and a read of
// the flash after each point that the table says a read follows.
enum class Call { Write, Flush, Read, Point };

struct UpdateCall {
  Call Kind;
  UINT32 Point; // the point the call belongs to (a read: the point it follows)
  UINT32 RegionBlock;
};

std::vector<UpdateCall> UpdateCalls(UINT32 Target) {
  std::vector<UpdateCall> Calls;
  for (UINT32 Number = 1; Number <= UpdatePointCount(Target); ++Number) {
    const UpdatePoint Point = UpdatePointAt(Target, Number);
    if (Point.Kind == UpdatePointKind::FlashBlockWritten) {
      Calls.push_back({Call::Write, Number, 0});
      Calls.push_back({Call::Point, Number, RegionBlockOf(Point)});
      Calls.push_back({Call::Flush, Number, 0});
    } else {
      Calls.push_back({Call::Point, Number, 0});
    }
    if (Point.ReadFollows) {
      Calls.push_back({Call::Read, Number, 0});
    }
  }
  return Calls;
}

// What the plan did to the update: each call it changed, as "what@point".
std::vector<std::string> RunUpdate(UINT32 Target, const PowerCutSetting &Setting) {
  FaultPlan Plan{};
  StartFaultPlan(&Plan, Setting);
  std::vector<std::string> Changed;
  for (const UpdateCall &Step : UpdateCalls(Target)) {
    const std::string At = "@" + std::to_string(Step.Point);
    switch (Step.Kind) {
    case Call::Write: {
      const FlashWriteAction Action = PlanFlashWrite(&Plan);
      const UINTN Bytes = BytesToWrite(Action, PD_FLASH_BLOCK_SIZE);
      if (Action.Injected || Bytes != PD_FLASH_BLOCK_SIZE || Action.ReportsFailure) {
        Changed.push_back("write " + std::to_string(Bytes) +
                          (Action.ReportsFailure ? " failed" : " succeeded") + At);
      }
      break;
    }
    case Call::Flush:
      if (PlanFlushFails(&Plan)) {
        Changed.push_back("flush failed" + At);
      }
      break;
    case Call::Read:
      switch (PlanFlashRead(&Plan)) {
      case FlashReadAction::Fail:
        Changed.push_back("read failed" + At);
        break;
      case FlashReadAction::Corrupt:
        Changed.push_back("read corrupt" + At);
        break;
      case FlashReadAction::Pass:
        break;
      }
      break;
    case Call::Point: {
      const PassedPoint Passed = PassPoint(&Plan, Step.RegionBlock);
      EXPECT_EQ(Passed.Number, Step.Point) << "the plan numbers the points as the table does";
      if (Passed.CutsPower) {
        Changed.push_back("power cut" + At);
      }
      break;
    }
    }
  }
  return Changed;
}

std::string Expected(FlashFault Fault, UINT32 Point) {
  const std::string At = "@" + std::to_string(Point);
  switch (Fault) {
  case FlashFault::PowerCut:
    return "power cut" + At;
  case FlashFault::WriteLost:
    return "write 0 succeeded" + At;
  case FlashFault::WriteTorn:
    return "write 2048 succeeded" + At;
  case FlashFault::WriteFailsUnchanged:
    return "write 0 failed" + At;
  case FlashFault::WriteFailsChanged:
    return "write 4096 failed" + At;
  case FlashFault::FlushFails:
    return "flush failed" + At;
  case FlashFault::ReadFails:
    return "read failed" + At;
  case FlashFault::ReadCorrupt:
    return "read corrupt" + At;
  }
  return "?";
}

PowerCutSetting SettingFor(FlashFault Fault, UINT32 Point) {
  if (Fault == FlashFault::PowerCut) {
    return {Point, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, FlashFault::PowerCut};
  }
  return {POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, Point, Fault};
}

// Every row of the table, of both targets: the fault happens exactly once, to the call the table
// means, and nothing else of the update changes.
TEST(FaultPlan, EveryRowOfTheTableChangesExactlyTheCallItNames) {
  for (UINT32 Target : {0U, 1U}) {
    for (UINT32 Point = 1; Point <= UpdatePointCount(Target); ++Point) {
      for (UINT32 Index = 0; Index < FLASH_FAULT_COUNT; ++Index) {
        const FlashFault Fault = (FlashFault)Index;
        if (!FaultAppliesAt(Fault, UpdatePointAt(Target, Point))) {
          continue;
        }
        const std::vector<std::string> Changed = RunUpdate(Target, SettingFor(Fault, Point));
        EXPECT_EQ(Changed, std::vector<std::string>{Expected(Fault, Point)})
            << "target " << Target << ", " << FlashFaultName(Fault) << " at point " << Point;
      }
    }
  }
}

// A setting that cuts nowhere changes nothing; cut-at=block-N cuts after the N-th block of the
// region whatever its number, once.
TEST(FaultPlan, NoneChangesNothingAndBlockCutsAfterThatRegionBlock) {
  const PowerCutSetting None{POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE,
                             FlashFault::PowerCut};
  EXPECT_TRUE(RunUpdate(1, None).empty());
  const PowerCutSetting Block16{POWER_CUT_NOWHERE, 16, POWER_CUT_NOWHERE, FlashFault::PowerCut};
  // Point 1: the attempt's variable, 2: the target header's erase, 3: the region's erase (no
  // block of it), 4..35: the region's blocks.
  EXPECT_EQ(RunUpdate(1, Block16), std::vector<std::string>{"power cut@19"});
  EXPECT_EQ(RunUpdate(0, Block16), std::vector<std::string>{"power cut@19"});
}

struct RegionBlockCase {
  UINT32 Block;
  bool Erased;
  UINT32 Blocks;
  UINT32 RegionBlock;
};

// A region's erase starts at the region's first block, but is no block of it: a cut after block
// 1 must not fall on the erase.
TEST(FaultPlan, NamesTheRegionBlockOfAWriteAndNoneOfAHeaderOrARun) {
  const RegionBlockCase Cases[] = {
      {0, true, 1, 0},    {1, false, 1, 0},  {2, false, 1, 1},   {17, false, 1, 16},
      {33, false, 1, 32}, {34, false, 1, 1}, {65, false, 1, 32}, {66, false, 1, 0},
      {2, true, 32, 0},   {34, true, 32, 0}, {2, true, 2, 0},
  };
  for (const RegionBlockCase &Case : Cases) {
    EXPECT_EQ(RegionBlockOf(FlashWritePoint(Case.Block, Case.Erased, Case.Blocks)),
              Case.RegionBlock)
        << "block " << Case.Block << ", " << Case.Blocks << " blocks";
  }
}

// The text of every flash write names what it did: a region's erase as one point.
TEST(FaultTable, NamesARegionsEraseAndAnyOtherRunOfBlocks) {
  struct TextCase {
    UpdatePoint Point;
    const char *Text;
  };
  const TextCase Cases[] = {
      {FlashWritePoint(2, true, 32), "PD flash region 0 erased"},
      {FlashWritePoint(34, true, 32), "PD flash region 1 erased"},
      {FlashWritePoint(2, true, 4), "PD flash blocks 2 to 5 erased"},
      {FlashWritePoint(1, true), "PD flash header 1 erased"},
      {FlashWritePoint(35, false), "PD flash region 1 block 2 of 32 written"},
  };
  for (const TextCase &Case : Cases) {
    CHAR16 Text[160];
    UpdatePointText(Case.Point, UPDATE_POINT_VARIABLE, EFI_SUCCESS, false, Text, sizeof(Text));
    std::string Narrowed;
    for (const CHAR16 *Character = Text; *Character != 0; ++Character) {
      Narrowed += (char)*Character;
    }
    EXPECT_EQ(Case.Text, Narrowed);
  }
  // The table's region erase: one point of the whole region, erased.
  const UpdatePoint Erase = UpdatePointAt(1, 3);
  EXPECT_TRUE(Erase.Kind == UpdatePointKind::FlashBlockWritten && Erase.Erased &&
              Erase.Block == PdFlashRegionFirstBlock(1) && Erase.Blocks == PD_FLASH_REGION_BLOCKS);
}

} // namespace
