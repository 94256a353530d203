// The wire format of the controller's registers, the bus time of a transfer, and the transfers
// that the controller does not acknowledge.

#include "controller_on_bus.h"

namespace {

constexpr UINT32 IMAGE_VERSION = 7;

class RegisterTransfers : public ::testing::Test {
protected:
  void SetUp() override {
    PutImage(Bus.Flash, 0, TestImage(1), IMAGE_VERSION, 1);
    Bus.PowerOnAndBoot();
  }
  ControllerOnBus Bus;
};

struct RegisterRead {
  const char *Name;
  UINT8 Register;
  std::vector<UINT8> Data; // all the register's bytes
};

TEST_F(RegisterTransfers, AReadGivesTheLengthByteThenTheBytesAndMayStopEarly) {
  const RegisterRead Reads[] = {
      {"VID", PD_REG_VID, {0x51, 0x04, 0, 0}},
      {"MODE", PD_REG_MODE, {'A', 'P', 'P', ' '}},
      {"CMD1", PD_REG_CMD1, {0, 0, 0, 0}},
      {"VERSION", PD_REG_VERSION, {IMAGE_VERSION, 0, 0, 0}},
      {"SYSTEM_CONF", PD_REG_SYSTEM_CONF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"BOOT_STATUS",
       PD_REG_BOOT_STATUS,
       {PD_BOOT_SPI_FLASH_PRESENT | PD_BOOT_REGION0_ATTEMPTED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"DATA1", PD_REG_DATA1, std::vector<UINT8>(PD_REG_DATA1_BYTES, 0)},
  };
  for (const RegisterRead &Read : Reads) {
    SCOPED_TRACE(Read.Name);
    const UINT32 Bytes = static_cast<UINT32>(Read.Data.size());
    // Two bytes more than the register holds: they read 0.
    std::vector<UINT8> Expected{static_cast<UINT8>(Bytes)};
    Expected.insert(Expected.end(), Read.Data.begin(), Read.Data.end());
    Expected.insert(Expected.end(), {0, 0});
    std::vector<UINT8> Got;
    ASSERT_EQ(Bus.ReadBytes(Read.Register, Bytes + 3, &Got), EFI_SUCCESS);
    EXPECT_EQ(Got, Expected);
    ASSERT_EQ(Bus.ReadBytes(Read.Register, 3, &Got), EFI_SUCCESS);
    EXPECT_EQ(Got, std::vector<UINT8>(Expected.begin(), Expected.begin() + 3));
  }
}

struct RegisterWrite {
  const char *Name;
  std::vector<UINT8> Bytes; // the write operation, register number first
  EFI_STATUS Status;
  std::vector<UINT8> Data1; // DATA1's first bytes afterwards (it held 0xC0, 0xC1, ...)
};

TEST_F(RegisterTransfers, AWriteIsTakenOnlyWithALengthByteThatCoversItsBytes) {
  const std::vector<UINT8> Before{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  std::vector<UINT8> SixtyFive{PD_REG_DATA1, 65};
  SixtyFive.resize(2 + 65, 0x11);
  const RegisterWrite Writes[] = {
      {"the length byte counts the bytes",
       {PD_REG_DATA1, 4, 1, 2, 3, 4},
       EFI_SUCCESS,
       {1, 2, 3, 4, 0xC4, 0xC5}},
      {"fewer bytes than the length byte: the rest keeps its bytes",
       {PD_REG_DATA1, 64, 1, 2},
       EFI_SUCCESS,
       {1, 2, 0xC2, 0xC3, 0xC4, 0xC5}},
      {"a length byte below the bytes sent", {PD_REG_DATA1, 1, 1, 2}, EFI_DEVICE_ERROR, Before},
      {"a length byte above the register's size", {PD_REG_DATA1, 65, 1}, EFI_DEVICE_ERROR, Before},
      {"65 data bytes", SixtyFive, EFI_DEVICE_ERROR, Before},
      {"a read-only register", {PD_REG_MODE, 4, 'B', 'O', 'O', 'T'}, EFI_DEVICE_ERROR, Before},
      {"a register the controller lacks", {0x50, 1, 0}, EFI_DEVICE_ERROR, Before},
      {"part of a command", {PD_REG_CMD1, 4, 'F', 'L'}, EFI_DEVICE_ERROR, Before},
  };
  std::vector<UINT8> Pattern(PD_REG_DATA1_BYTES);
  for (size_t Index = 0; Index < Pattern.size(); Index++) {
    Pattern[Index] = static_cast<UINT8>(0xC0 + Index);
  }
  for (const RegisterWrite &Write : Writes) {
    SCOPED_TRACE(Write.Name);
    ASSERT_EQ(Bus.WriteRegister(PD_REG_DATA1, Pattern), EFI_SUCCESS);
    EXPECT_EQ(Bus.WriteBytes(Write.Bytes), Write.Status);
    std::vector<UINT8> Data1 = Bus.ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES);
    Data1.resize(Write.Data1.size());
    EXPECT_EQ(Data1, Write.Data1);
    EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
    EXPECT_EQ(Bus.ReadWord(PD_REG_CMD1), PD_CMD1_IDLE);
  }
  EXPECT_EQ(Bus.Model.CommandsStarted, 0U);
}

TEST_F(RegisterTransfers, AReadNeedsTheRegisterNamedJustBeforeIt) {
  UINT8 Buffer[5] = {};
  UINT8 Unknown = 0x50;
  UINT8 Data1Write[] = {PD_REG_DATA1, 1, 9};
  EXPECT_EQ(Bus.Request({{I2C_FLAG_READ, 5, Buffer}}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bus.Request({{0, 1, &Unknown}, {I2C_FLAG_READ, 5, Buffer}}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bus.Request({{0, 3, Data1Write}, {I2C_FLAG_READ, 5, Buffer}}), EFI_DEVICE_ERROR);
}

// The bus time of a transfer: a start (or repeated start) clock for each operation, 9 clocks for
// each byte with the address byte, a stop clock at the end.
enum class Transfer {
  Data1WriteOf64Bytes, // 1 + 9 + 66 x 9 + 1 = 605 clocks
  ModeRead,            // (1 + 9 + 9) + (1 + 9 + 5 x 9) + 1 = 75 clocks
  Unacknowledged,      // 1 + 9 + 1 = 11 clocks
};
struct BusTime {
  UINT32 Hertz;
  Transfer Kind;
  UINT64 Nanoseconds;
};

TEST(ModelledBusTime, IsNineClocksAByteWithTheStartsAndTheStop) {
  const BusTime Cases[] = {
      {400000, Transfer::Data1WriteOf64Bytes, 1512500},
      {1000000, Transfer::Data1WriteOf64Bytes, 605000},
      {400000, Transfer::ModeRead, 187500},
      {1000000, Transfer::ModeRead, 75000},
      {400000, Transfer::Unacknowledged, 27500},
      {1000000, Transfer::Unacknowledged, 11000},
  };
  for (const BusTime &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << Case.Hertz << " Hz, transfer " << static_cast<int>(Case.Kind));
    ControllerOnBus Bus(Case.Hertz);
    Bus.PowerOnAndBoot();
    std::vector<UINT8> Bytes;
    if (Case.Kind == Transfer::Unacknowledged) {
      PdModelPowerCut(Bus.Model);
    }
    const UINT64 Now = Bus.Model.Now;
    const UINT64 BusBefore = Bus.Model.BusNanoseconds;
    const UINT64 FlashBefore = Bus.Model.FlashNanoseconds;
    switch (Case.Kind) {
    case Transfer::Data1WriteOf64Bytes:
      EXPECT_EQ(Bus.WriteRegister(PD_REG_DATA1, std::vector<UINT8>(64, 0x5A)), EFI_SUCCESS);
      break;
    case Transfer::ModeRead:
      EXPECT_EQ(Bus.ReadBytes(PD_REG_MODE, 5, &Bytes), EFI_SUCCESS);
      break;
    case Transfer::Unacknowledged:
      EXPECT_EQ(Bus.ReadBytes(PD_REG_MODE, 5, &Bytes), EFI_NO_RESPONSE);
      break;
    }
    EXPECT_EQ(Bus.Model.Now - Now, Case.Nanoseconds);
    EXPECT_EQ(Bus.Model.BusNanoseconds - BusBefore, Case.Nanoseconds);
    EXPECT_EQ(Bus.Model.FlashNanoseconds, FlashBefore);
  }
}

TEST(ControllerAcknowledge, NotForAMomentAfterPowerOnThenBootUntilTheBootIsDone) {
  ControllerOnBus Bus;
  PutImage(Bus.Flash, 0, TestImage(1), IMAGE_VERSION, 1);
  Bus.PowerOn();
  std::vector<UINT8> Bytes;
  EXPECT_EQ(Bus.ReadBytes(PD_REG_MODE, 5, &Bytes), EFI_NO_RESPONSE);
  PdModelWait(Bus.Model, PD_MODEL_RESET_SILENT_NANOSECONDS);
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_BOOT);
  EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), 0U);
  PdModelWait(Bus.Model, MODEL_PATIENCE_NANOSECONDS);
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
  EXPECT_EQ(Bus.ReadWord(PD_REG_VERSION), IMAGE_VERSION);
}

TEST_F(RegisterTransfers, ArmedNaksRefuseThatManyTransfersAndStartNothing) {
  Bus.Model.Faults.NakTransfers = 2;
  const UINT32 Transfers = Bus.Model.Transfers;
  EXPECT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_RESET)), EFI_NO_RESPONSE);
  EXPECT_EQ(Bus.WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_RESET)), EFI_NO_RESPONSE);
  EXPECT_EQ(Bus.Model.CommandsStarted, 0U);
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP); // no reset: it answers at once
  EXPECT_EQ(Bus.Model.Transfers, Transfers + 3);
}

TEST_F(RegisterTransfers, APoweredOffControllerAnswersNothingUntilPowerOn) {
  PdModelPowerCut(Bus.Model);
  std::vector<UINT8> Bytes;
  PdModelWait(Bus.Model, MODEL_PATIENCE_NANOSECONDS);
  EXPECT_EQ(Bus.ReadBytes(PD_REG_MODE, 5, &Bytes), EFI_NO_RESPONSE);
  Bus.PowerOnAndBoot();
  EXPECT_EQ(Bus.ReadWord(PD_REG_MODE), PD_MODE_APP);
}

TEST_F(RegisterTransfers, AnotherAddressIsNotTheControllersBusiness) {
  UINT8 Mode = PD_REG_MODE;
  EFI_I2C_REQUEST_PACKET Packet{1, {{0, 1, &Mode}}};
  const UINT64 Now = Bus.Model.Now;
  const UINT32 Transfers = Bus.Model.Transfers;
  EXPECT_EQ(PdModelRequest(Bus.Model, MODEL_ADDRESS + 1, &Packet), EFI_NO_RESPONSE);
  EXPECT_EQ(Bus.Model.Now, Now);
  EXPECT_EQ(Bus.Model.Transfers, Transfers);
}

TEST_F(RegisterTransfers, TheI2cIoTakesSynchronousPlainRequestsToAddressNumberZero) {
  const EFI_I2C_IO_PROTOCOL &Io = Bus.Io.Protocol;
  EXPECT_EQ(Io.DeviceGuid, &PD_CONTROLLER_I2C_DEVICE_GUID);
  EXPECT_EQ(Io.DeviceIndex, 0U);
  EXPECT_EQ(Io.I2cControllerCapabilities->StructureSizeInBytes,
            sizeof(EFI_I2C_CONTROLLER_CAPABILITIES));
  UINT8 Mode = PD_REG_MODE;
  UINT8 Bytes[5] = {};
  UINT8 Storage[sizeof(EFI_I2C_REQUEST_PACKET) + sizeof(EFI_I2C_OPERATION)] = {};
  auto *Packet = reinterpret_cast<EFI_I2C_REQUEST_PACKET *>(Storage);
  Packet->OperationCount = 2;
  Packet->Operation[0] = {0, 1, &Mode};
  Packet->Operation[1] = {I2C_FLAG_READ, 5, Bytes};
  int Event = 0;
  const UINT32 Transfers = Bus.Model.Transfers;
  EXPECT_EQ(Io.QueueRequest(&Io, 0, &Event, Packet, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Io.QueueRequest(&Io, 1, nullptr, Packet, nullptr), EFI_INVALID_PARAMETER);
  Packet->Operation[1].Flags = I2C_FLAG_READ | I2C_FLAG_SMBUS_OPERATION;
  EXPECT_EQ(Io.QueueRequest(&Io, 0, nullptr, Packet, nullptr), EFI_UNSUPPORTED);
  Packet->OperationCount = 0;
  EXPECT_EQ(Io.QueueRequest(&Io, 0, nullptr, Packet, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bus.Model.Transfers, Transfers);
  Packet->OperationCount = 2;
  Packet->Operation[1].Flags = I2C_FLAG_READ;
  EFI_STATUS I2cStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(Io.QueueRequest(&Io, 0, nullptr, Packet, &I2cStatus), EFI_SUCCESS);
  EXPECT_EQ(I2cStatus, EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + 5), (std::vector<UINT8>{4, 'A', 'P', 'P', ' '}));
}

} // namespace
