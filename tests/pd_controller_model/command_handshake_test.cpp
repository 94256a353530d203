// The command handshake: DATA1 in, the 4CC to CMD1, CMD1 busy until the command's time has
// passed, then 0 (or "!CMD") and DATA1 out; and commands that never complete.

#include "controller_on_bus.h"

namespace {

constexpr UINT32 IMAGE_VERSION = 7;
const UINT32 UNKNOWN_COMMAND = PdFourCc("XYZW");

// A controller that takes a millisecond for each command, so that a poll sees every command busy.
class CommandHandshake : public ::testing::Test {
protected:
  void SetUp() override {
    PutImage(Bus.Flash, 0, TestImage(1), IMAGE_VERSION, 1);
    PutImage(Bus.Flash, 1, TestImage(2), IMAGE_VERSION, 1);
    PutIdentification(Bus.Flash);
    Bus.Timing.CommandNanoseconds = 1000000;
    Bus.PowerOnAndBoot();
  }
  ControllerOnBus Bus;
};

struct Handshake {
  const char *Name;
  UINT32 Command;
  std::vector<UINT8> Input;
  UINT32 Cmd1After;
  std::vector<UINT8> Data1After; // DATA1's first bytes
};

TEST_F(CommandHandshake, Cmd1ReadsTheCommandWhileItRunsThenZeroOrNotRecognised) {
  const Handshake Cases[] = {
      {"FLrr of region 1",
       PD_CMD_FLASH_REGION,
       {1},
       PD_CMD1_IDLE,
       WordBytes(PdFlashRegionPointer(1))},
      {"FLrr of a region the flash lacks",
       PD_CMD_FLASH_REGION,
       {2},
       PD_CMD1_IDLE,
       WordBytes(PD_FLASH_REGION_UNKNOWN)},
      {"FLrd of the low header", PD_CMD_FLASH_READ, WordBytes(PD_FLASH_LOW_HEADER_ADDRESS),
       PD_CMD1_IDLE, WordBytes(PD_FLASH_HEADER_MAGIC)},
      {"FLrd past the flash's end", PD_CMD_FLASH_READ, WordBytes(PD_FLASH_DEVICE_SIZE - 8),
       PD_CMD1_UNKNOWN, WordBytes(PD_FLASH_DEVICE_SIZE - 8)},
      {"a command the controller does not know",
       UNKNOWN_COMMAND,
       {9, 8, 7},
       PD_CMD1_UNKNOWN,
       {9, 8, 7}},
  };
  for (const Handshake &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_EQ(Bus.WriteRegister(PD_REG_DATA1, Case.Input), EFI_SUCCESS);
    ASSERT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(Case.Command)), EFI_SUCCESS);
    EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), Case.Command);
    EXPECT_EQ(Bus.AwaitCommand(Case.Command), Case.Cmd1After);
    std::vector<UINT8> Data1 = Bus.ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES);
    Data1.resize(Case.Data1After.size());
    EXPECT_EQ(Data1, Case.Data1After);
  }
}

// The command's end to the nanosecond at 1 MHz: the CMD1 write is 64 clocks and the stop, the
// command starts at its last byte and ends CommandNanoseconds + 45 ms (one sector) later; a
// register read answers from the state 29 clocks after its start (its {register} write, then the
// read's start and address byte).
TEST(CommandTime, Cmd1ReadsTheCommandUntilItsTimeHasPassed) {
  constexpr UINT64 CMD1_WRITE_NANOSECONDS = 64000;
  constexpr UINT64 READ_ANSWER_NANOSECONDS = 29000;
  const struct {
    INT64 FromEnd;
    UINT32 Cmd1;
  } Cases[] = {{-1, PD_CMD_FLASH_ERASE}, {0, PD_CMD1_IDLE}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.FromEnd << " ns from the command's end");
    ControllerOnBus Bus;
    Bus.PowerOnAndBoot();
    std::vector<UINT8> Input = WordBytes(PdFlashRegionPointer(1));
    Input.push_back(1);
    ASSERT_EQ(Bus.WriteRegister(PD_REG_DATA1, Input), EFI_SUCCESS);
    const UINT64 Written = Bus.Model.Now;
    ASSERT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_FLASH_ERASE)), EFI_SUCCESS);
    const UINT64 End = Written + CMD1_WRITE_NANOSECONDS + Bus.Timing.CommandNanoseconds +
                       Bus.Timing.SectorEraseNanoseconds;
    PdModelWait(Bus.Model, End + Case.FromEnd - READ_ANSWER_NANOSECONDS - Bus.Model.Now);
    EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), Case.Cmd1);
  }
}

TEST_F(CommandHandshake, DataAndCommandMayShareOneRequest) {
  UINT8 Data1[] = {PD_REG_DATA1, 1, 1};
  UINT8 Cmd1[] = {PD_REG_CMD1, 4, 'F', 'L', 'r', 'r'};
  ASSERT_EQ(Bus.Request({{0, sizeof(Data1), Data1}, {0, sizeof(Cmd1), Cmd1}}), EFI_SUCCESS);
  EXPECT_EQ(Bus.AwaitCommand(PD_CMD_FLASH_REGION), PD_CMD1_IDLE);
  EXPECT_EQ(Bus.Data1Word(), PdFlashRegionPointer(1));
}

TEST_F(CommandHandshake, NeitherDataNorACommandIsTakenWhileACommandRuns) {
  std::vector<UINT8> Input = WordBytes(PdFlashRegionPointer(1));
  Input.push_back(1);
  ASSERT_EQ(Bus.WriteRegister(PD_REG_DATA1, Input), EFI_SUCCESS);
  ASSERT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_FLASH_ERASE)), EFI_SUCCESS);
  EXPECT_EQ(Bus.WriteRegister(PD_REG_DATA1, {1}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_FLASH_REGION)), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bus.Model.CommandsStarted, 1U);
  EXPECT_EQ(Bus.AwaitCommand(PD_CMD_FLASH_ERASE), PD_CMD1_IDLE);
  EXPECT_EQ(Bus.ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES)[0], PD_RESULT_SUCCESS);
  EXPECT_EQ(Bus.RunCommand(PD_CMD_FLASH_REGION, {1}), PD_CMD1_IDLE);
}

TEST_F(CommandHandshake, WritingZeroClearsNotRecognised) {
  ASSERT_EQ(Bus.RunCommand(UNKNOWN_COMMAND, {}), PD_CMD1_UNKNOWN);
  EXPECT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD1_IDLE)), EFI_SUCCESS);
  EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), PD_CMD1_IDLE);
}

TEST_F(CommandHandshake, AFlashCommandThatNeverCompletesHasDoneItsWorkButStaysBusy) {
  Bus.Model.Faults.NeverCompleteCommand = PD_CMD_FLASH_ERASE;
  std::vector<UINT8> Input = WordBytes(PD_FLASH_HIGH_HEADER_ADDRESS);
  Input.push_back(1);
  ASSERT_EQ(Bus.WriteRegister(PD_REG_DATA1, Input), EFI_SUCCESS);
  ASSERT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_FLASH_ERASE)), EFI_SUCCESS);
  PdModelWait(Bus.Model, MODEL_PATIENCE_NANOSECONDS);
  EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), PD_CMD_FLASH_ERASE);
  EXPECT_EQ(Bus.ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES)[4], 1); // its input
  EXPECT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_RESET)), EFI_DEVICE_ERROR);
  const UINT8 *HighHeader = Bus.Flash.Block(PdFlashHeaderBlock(1));
  EXPECT_EQ(std::vector<UINT8>(HighHeader, HighHeader + PD_FLASH_BLOCK_SIZE),
            std::vector<UINT8>(PD_FLASH_BLOCK_SIZE, PD_FLASH_ERASED_BYTE));
  // A power cycle ends it.
  PdModelPowerCut(Bus.Model);
  Bus.Model.Faults.NeverCompleteCommand = 0;
  Bus.PowerOnAndBoot();
  EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), PD_CMD1_IDLE);
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
}

TEST_F(CommandHandshake, AResetThatNeverCompletesLeavesTheOldFirmwareRunning) {
  Bus.Model.Faults.NeverCompleteCommand = PD_CMD_RESET;
  ASSERT_EQ(Bus.Erase(PD_FLASH_LOW_HEADER_ADDRESS, 1), PD_RESULT_SUCCESS);
  ASSERT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_RESET)), EFI_SUCCESS);
  PdModelWait(Bus.Model, MODEL_PATIENCE_NANOSECONDS);
  EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), PD_CMD_RESET);
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
  // Region 0 runs still: the flags are those of the last boot.
  EXPECT_EQ(PdBootFlagsRegion(Bus.BootFlags()), 0U);
}

} // namespace
