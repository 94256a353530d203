// One modelled controller over a flash in memory, reached through EFI_I2C_IO_PROTOCOL as a host
// reaches it: raw register transfers and the command handshake, nothing more clever, so that the
// tests see the wire format and the model's answers as they are.
#pragma once

#include "../pd_controller_flash/flash_images.h"
#include "pd/controller_i2c_device.h"
#include "tools/pd_controller_model/model_i2c_io.h"

#include <gtest/gtest.h>

#include <vector>

inline constexpr UINT8 MODEL_ADDRESS = 0x21;
// Far longer than any command or boot of the model takes.
inline constexpr UINT64 MODEL_PATIENCE_NANOSECONDS = 60000000000ULL;
inline constexpr UINT64 MODEL_POLL_NANOSECONDS = 50000;

inline std::vector<UINT8> WordBytes(UINT32 Value) {
  return {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8),
          static_cast<UINT8>(Value >> 16), static_cast<UINT8>(Value >> 24)};
}

inline UINT32 BytesWord(const std::vector<UINT8> &Bytes, size_t Offset = 0) {
  return static_cast<UINT32>(Bytes.at(Offset)) | static_cast<UINT32>(Bytes.at(Offset + 1)) << 8 |
         static_cast<UINT32>(Bytes.at(Offset + 2)) << 16 |
         static_cast<UINT32>(Bytes.at(Offset + 3)) << 24;
}

class ControllerOnBus {
public:
  explicit ControllerOnBus(UINT32 BusHertz = 1000000) : Timing(PdModelTypicalTiming(BusHertz)) {}

  // Powers the controller on and waits until its boot is done.
  void PowerOnAndBoot() {
    PowerOn();
    PdModelWait(Model, MODEL_PATIENCE_NANOSECONDS);
  }
  void PowerOn() {
    PdModelPowerOn(Model, Flash.Device(), MODEL_ADDRESS, Timing);
    PdModelI2cIoOver(Io, Model, &PD_CONTROLLER_I2C_DEVICE_GUID, 0);
  }

  // One request of the given operations.
  EFI_STATUS Request(std::vector<EFI_I2C_OPERATION> Operations) {
    std::vector<UINT8> Storage(sizeof(EFI_I2C_REQUEST_PACKET) +
                               Operations.size() * sizeof(EFI_I2C_OPERATION));
    auto *Packet = reinterpret_cast<EFI_I2C_REQUEST_PACKET *>(Storage.data());
    Packet->OperationCount = Operations.size();
    for (size_t Index = 0; Index < Operations.size(); Index++) {
      Packet->Operation[Index] = Operations[Index];
    }
    EFI_STATUS I2cStatus = EFI_SUCCESS;
    const EFI_STATUS Status =
        Io.Protocol.QueueRequest(&Io.Protocol, 0, nullptr, Packet, &I2cStatus);
    EXPECT_EQ(I2cStatus, Status);
    return Status;
  }
  // A write operation of exactly these bytes: {register, length, data...} or anything else.
  EFI_STATUS WriteBytes(std::vector<UINT8> Bytes) {
    return Request({{0, static_cast<UINT32>(Bytes.size()), Bytes.data()}});
  }
  // A register write with the register's length byte given as the data's count.
  EFI_STATUS WriteRegister(UINT8 Register, const std::vector<UINT8> &Data) {
    std::vector<UINT8> Bytes{Register, static_cast<UINT8>(Data.size())};
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    return WriteBytes(Bytes);
  }
  // A register read of Count bytes (the length byte included).
  EFI_STATUS ReadBytes(UINT8 Register, UINT32 Count, std::vector<UINT8> *Bytes) {
    Bytes->assign(Count, 0xA5);
    return Request({{0, 1, &Register}, {I2C_FLAG_READ, Count, Bytes->data()}});
  }
  // The register's data, after a check of its length byte.
  std::vector<UINT8> ReadRegister(UINT8 Register, UINT32 RegisterBytes) {
    std::vector<UINT8> Bytes;
    EXPECT_EQ(ReadBytes(Register, 1 + RegisterBytes, &Bytes), EFI_SUCCESS);
    EXPECT_EQ(Bytes[0], RegisterBytes) << "length byte of register " << unsigned{Register};
    return std::vector<UINT8>(Bytes.begin() + 1, Bytes.end());
  }
  UINT32 ReadWord(UINT8 Register) { return BytesWord(ReadRegister(Register, 4)); }
  UINT32 BootFlags() {
    return BytesWord(ReadRegister(PD_REG_BOOT_STATUS, PD_REG_BOOT_STATUS_BYTES));
  }

  // The handshake: the input to DATA1, the command to CMD1, CMD1 polled until it no longer reads
  // the command. Returns what CMD1 then reads (0, or "!CMD").
  UINT32 RunCommand(UINT32 Command, const std::vector<UINT8> &Input) {
    if (!Input.empty()) {
      EXPECT_EQ(WriteRegister(PD_REG_DATA1, Input), EFI_SUCCESS);
    }
    EXPECT_EQ(WriteRegister(PD_REG_CMD1, WordBytes(Command)), EFI_SUCCESS);
    return AwaitCommand(Command);
  }
  // CMD1 polled until it no longer reads Command; what it then reads.
  UINT32 AwaitCommand(UINT32 Command) {
    for (UINT64 Waited = 0; Waited < MODEL_PATIENCE_NANOSECONDS; Waited += MODEL_POLL_NANOSECONDS) {
      const UINT32 Cmd1 = ReadWord(PD_REG_CMD1);
      if (Cmd1 != Command) {
        return Cmd1;
      }
      PdModelWait(Model, MODEL_POLL_NANOSECONDS);
    }
    ADD_FAILURE() << "the command never completed";
    return Command;
  }
  // The first word of DATA1: FLrr's answer.
  UINT32 Data1Word() { return BytesWord(ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES)); }
  // A flash command with a 1-byte result: the result.
  UINT8 RunFlashCommand(UINT32 Command, const std::vector<UINT8> &Input) {
    EXPECT_EQ(RunCommand(Command, Input), PD_CMD1_IDLE);
    return ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES)[0];
  }
  UINT8 Erase(UINT32 Address, UINT8 Sectors) {
    std::vector<UINT8> Input = WordBytes(Address);
    Input.push_back(Sectors);
    return RunFlashCommand(PD_CMD_FLASH_ERASE, Input);
  }
  UINT8 SetAddress(UINT32 Address) {
    return RunFlashCommand(PD_CMD_FLASH_ADDRESS, WordBytes(Address));
  }
  UINT8 WriteChunk(const UINT8 *Chunk) {
    return RunFlashCommand(PD_CMD_FLASH_WRITE,
                           std::vector<UINT8>(Chunk, Chunk + PD_FLASH_WRITE_INPUT_BYTES));
  }
  // FLad, then FLwd for Bytes (a whole number of chunks); the first result that is not success.
  UINT8 WriteChunks(UINT32 Address, const UINT8 *Bytes, size_t Count) {
    UINT8 Result = SetAddress(Address);
    for (size_t Offset = 0; Offset < Count && Result == PD_RESULT_SUCCESS;
         Offset += PD_FLASH_WRITE_INPUT_BYTES) {
      Result = WriteChunk(Bytes + Offset);
    }
    return Result;
  }
  UINT8 Verify(UINT32 HeaderAddress) {
    return RunFlashCommand(PD_CMD_FLASH_VERIFY, WordBytes(HeaderAddress));
  }
  std::vector<UINT8> ReadFlash(UINT32 Address) {
    EXPECT_EQ(RunCommand(PD_CMD_FLASH_READ, WordBytes(Address)), PD_CMD1_IDLE);
    std::vector<UINT8> Data = ReadRegister(PD_REG_DATA1, PD_REG_DATA1_BYTES);
    Data.resize(PD_FLASH_READ_OUTPUT_BYTES);
    return Data;
  }

  // GAID, then time enough for the boot.
  void ResetAndBoot() {
    EXPECT_EQ(WriteRegister(PD_REG_CMD1, WordBytes(PD_CMD_RESET)), EFI_SUCCESS);
    PdModelWait(Model, MODEL_PATIENCE_NANOSECONDS);
  }

  PdModelTiming Timing;
  MemoryFlash Flash;
  PdControllerModel Model{};
  PdModelI2cIo Io{};
};

// A flash with the identification block that the platform writes when the flash is made.
inline void PutIdentification(MemoryFlash &Flash) {
  BuildPdFlashIdentification(Flash.Block(PD_FLASH_IDENTIFICATION_BLOCK));
}
