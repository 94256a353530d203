// The client of the host interface on its own, over one modelled controller: the length byte
// checked, NAKs tried again a bounded number of times, a command that never completes given up
// after its bound, an unknown command told apart.
#include "modelled_controllers.h"

#include "pd_flash_service/controller_commands.h"

#include <gtest/gtest.h>

namespace {

struct ClientFixture {
  ClientFixture() {
    Bus.Prepare(0, Start::Region0Runs);
    Host = PdHostInterfaceOver(&Bus[0].Watched.Protocol, ModelledControllers::Stall);
  }
  ModelledControllers Bus{1000000, 1};
  PdHostInterface Host{};
};

// An I2C device that answers every read with the length byte it is given.
struct LengthByteDevice {
  EFI_I2C_IO_PROTOCOL Protocol;
  UINT8 LengthByte;
};

EFI_STATUS EFIAPI AnswerLengthByte(const EFI_I2C_IO_PROTOCOL *This, UINTN, VOID *,
                                   EFI_I2C_REQUEST_PACKET *Packet, EFI_STATUS *) {
  const auto *Device = reinterpret_cast<const LengthByteDevice *>(This);
  for (UINTN Index = 0; Index < Packet->OperationCount; Index++) {
    EFI_I2C_OPERATION &Operation = Packet->Operation[Index];
    if ((Operation.Flags & I2C_FLAG_READ) != 0) {
      std::memset(Operation.Buffer, 0x41, Operation.LengthInBytes);
      Operation.Buffer[0] = Device->LengthByte;
    }
  }
  return EFI_SUCCESS;
}

TEST(PdHostInterfaceClient, ReadsARegisterOnlyWhenItsLengthByteCoversTheRead) {
  const struct {
    UINT8 LengthByte;
    EFI_STATUS Expected;
  } Cases[] = {{3, EFI_DEVICE_ERROR},
               {4, EFI_SUCCESS},
               {64, EFI_SUCCESS},
               {65, EFI_DEVICE_ERROR},
               {0, EFI_DEVICE_ERROR}};
  for (const auto &Case : Cases) {
    LengthByteDevice Device{{AnswerLengthByte, nullptr, 0, 0, nullptr}, Case.LengthByte};
    PdHostInterface Host = PdHostInterfaceOver(&Device.Protocol, ModelledControllers::Stall);
    UINT32 Mode = 0;
    EXPECT_EQ(PdReadMode(Host, &Mode), Case.Expected)
        << "length byte " << unsigned{Case.LengthByte};
    EXPECT_EQ(Mode, Case.Expected == EFI_SUCCESS ? 0x41414141U : 0U);
  }
}

TEST(PdHostInterfaceClient, TriesATransferAgainABoundedNumberOfTimes) {
  for (UINT32 Naks : {0U, PD_TRANSFER_TRIES - 1, PD_TRANSFER_TRIES, 1000U}) {
    ClientFixture Fixture;
    Fixture.Bus[0].Model.Faults.NakTransfers = Naks;
    const UINT32 TransfersBefore = Fixture.Bus[0].Model.Transfers;
    UINT32 Mode = 0;
    const bool Answers = Naks < PD_TRANSFER_TRIES;
    EXPECT_EQ(PdReadMode(Fixture.Host, &Mode), Answers ? EFI_SUCCESS : EFI_NO_RESPONSE)
        << Naks << " NAKs";
    EXPECT_EQ(Mode, Answers ? PD_MODE_APP : 0U) << Naks << " NAKs";
    const UINT32 Tries = Answers ? Naks + 1 : PD_TRANSFER_TRIES;
    EXPECT_EQ(Fixture.Bus[0].Model.Transfers - TransfersBefore, Tries) << Naks << " NAKs";
    EXPECT_EQ(Fixture.Host.StalledMicroseconds, (Tries - 1) * PD_TRANSFER_RETRY_MICROSECONDS)
        << Naks << " NAKs";
  }
}

TEST(PdHostInterfaceClient, GivesUpOnACommandThatNeverCompletesAfterItsBound) {
  struct {
    const char *Name;
    UINT32 Command;
    UINT64 BoundMicroseconds;
  } const Cases[] = {
      {"FLem of 32 sectors", PD_CMD_FLASH_ERASE,
       32 * PD_FLASH_SECTOR_ERASE_MAX_MICROSECONDS + PD_COMMAND_MARGIN_MICROSECONDS},
      {"FLwd", PD_CMD_FLASH_WRITE,
       16 * PD_FLASH_PAGE_PROGRAM_MAX_MICROSECONDS + PD_COMMAND_MARGIN_MICROSECONDS},
  };
  for (const auto &Case : Cases) {
    ClientFixture Fixture;
    Fixture.Bus[0].Model.Faults.NeverCompleteCommand = Case.Command;
    const UINT8 Chunk[PD_FLASH_WRITE_INPUT_BYTES] = {};
    const EFI_STATUS Status =
        Case.Command == PD_CMD_FLASH_ERASE
            ? PdFlashErase(Fixture.Host, PdFlashRegionPointer(1), PD_FLASH_REGION_BLOCKS)
            : PdFlashWriteBytes(Fixture.Host, PdFlashRegionPointer(1), Chunk, sizeof(Chunk));
    EXPECT_EQ(Status, EFI_TIMEOUT) << Case.Name;
    // At its bound, and not a whole poll's interval later.
    EXPECT_GE(Fixture.Host.StalledMicroseconds, Case.BoundMicroseconds) << Case.Name;
    EXPECT_LE(Fixture.Host.StalledMicroseconds, Case.BoundMicroseconds + 20000) << Case.Name;
  }
}

TEST(PdHostInterfaceClient, TellsAnUnknownCommandApart) {
  ClientFixture Fixture;
  EXPECT_EQ(PdRunCommand(Fixture.Host, PdFourCc("XYZW"), nullptr, 0, {0, 1000}), EFI_UNSUPPORTED);
  // The controller takes the next command as usual.
  UINT32 Address = 0;
  EXPECT_EQ(PdFlashRegionAddress(Fixture.Host, 1, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, PdFlashRegionPointer(1));
}

} // namespace
