// The controller's registers as the host reaches them over I2C, and the bus time of each request.
//
// A register write is one write operation {register, length, data}; a register read is a write
// operation {register} and a read operation that returns {length, data}. Rules of the model
// (ours): the controller does not acknowledge (EFI_DEVICE_ERROR, and the request ends there) a
// write of more than 64 data bytes, a length byte above the register's size or below the bytes
// sent, a write to a read-only register, a register it does not have, a read that no {register}
// write names just before it in the same request, and a write to CMD1 or DATA1 while a command
// runs. A write to CMD1 carries the four characters whole; writing 0 clears CMD1. A read past the
// register's bytes reads 0.
//
// Time: every operation takes a start (or repeated start) clock, the address byte and its bytes at
// 9 clocks a byte; the request ends with a stop clock. A request that the controller does not
// acknowledge takes the start, the address byte and the stop.

#include "tools/pd_controller_model/controller_parts.h"

namespace {

constexpr UINT64 CLOCKS_PER_BYTE = 9;
constexpr UINT64 START_CLOCKS = 1;
constexpr UINT64 STOP_CLOCKS = 1;
// The start, the address byte and the stop of a request that nothing acknowledges.
constexpr UINT64 UNANSWERED_CLOCKS = START_CLOCKS + CLOCKS_PER_BYTE + STOP_CLOCKS;

// The bytes of the model's constant registers (ours): TI's USB vendor ID, a fixed configuration.
constexpr UINT32 MODEL_VENDOR_ID = 0x0451;
constexpr UINT8 MODEL_SYSTEM_CONF[PD_REG_SYSTEM_CONF_BYTES] = {0x01, 0x23, 0x45, 0x67,
                                                               0x89, 0xAB, 0xCD, 0xEF};

struct Register {
  UINT8 Number;
  UINT8 Bytes;
  bool Writable;
};
constexpr Register REGISTERS[] = {
    {PD_REG_VID, PD_REG_VID_BYTES, false},
    {PD_REG_MODE, PD_REG_MODE_BYTES, false},
    {PD_REG_CMD1, PD_REG_CMD1_BYTES, true},
    {PD_REG_DATA1, PD_REG_DATA1_BYTES, true},
    {PD_REG_VERSION, PD_REG_VERSION_BYTES, false},
    {PD_REG_SYSTEM_CONF, PD_REG_SYSTEM_CONF_BYTES, false},
    {PD_REG_BOOT_STATUS, PD_REG_BOOT_STATUS_BYTES, false},
};

const Register *FindRegister(UINT8 Number) {
  for (const Register &Candidate : REGISTERS) {
    if (Candidate.Number == Number) {
      return &Candidate;
    }
  }
  return nullptr;
}

// The register's bytes as the controller holds them now.
void RegisterValue(const PdControllerModel &Model, UINT8 Number, UINT8 *Value) {
  const bool Booted = Model.Now >= Model.BootDoneAt;
  switch (Number) {
  case PD_REG_VID:
    PdModelPutWord(Value, MODEL_VENDOR_ID);
    break;
  case PD_REG_MODE:
    PdModelPutWord(Value, Booted ? Model.Mode : PD_MODE_BOOT);
    break;
  case PD_REG_CMD1:
    PdModelPutWord(Value, Model.PendingCommand != 0 ? Model.PendingCommand : Model.Cmd1);
    break;
  case PD_REG_DATA1:
    __builtin_memcpy(Value, Model.Data1, PD_REG_DATA1_BYTES);
    break;
  case PD_REG_VERSION:
    PdModelPutWord(Value, Booted ? Model.Version : 0);
    break;
  case PD_REG_SYSTEM_CONF:
    __builtin_memcpy(Value, MODEL_SYSTEM_CONF, sizeof(MODEL_SYSTEM_CONF));
    break;
  case PD_REG_BOOT_STATUS:
    __builtin_memset(Value, 0, PD_REG_BOOT_STATUS_BYTES);
    PdModelPutWord(Value, Model.BootFlags);
    break;
  }
}

// A read operation after {Number}: the length byte, then the register's bytes, then zeros.
void ReadRegister(const PdControllerModel &Model, const Register &Selected,
                  EFI_I2C_OPERATION &Operation) {
  UINT8 Value[PD_REG_TRANSFER_MAX_DATA];
  RegisterValue(Model, Selected.Number, Value);
  for (UINT32 Index = 0; Index < Operation.LengthInBytes; Index++) {
    UINT8 Byte = 0;
    if (Index == 0) {
      Byte = Selected.Bytes;
    } else if (Index <= Selected.Bytes) {
      Byte = Value[Index - 1];
    }
    Operation.Buffer[Index] = Byte;
  }
}

// A write operation {number, length, data}. False: the controller does not acknowledge it.
bool WriteRegister(PdControllerModel &Model, const UINT8 *Bytes, UINT32 Count) {
  const Register *Target = FindRegister(Bytes[0]);
  const UINT32 LengthByte = Bytes[1];
  const UINT8 *Data = Bytes + 2;
  const UINT32 DataBytes = Count - 2;
  if (Target == nullptr || !Target->Writable || DataBytes > PD_REG_TRANSFER_MAX_DATA ||
      LengthByte > Target->Bytes || DataBytes > LengthByte || Model.PendingCommand != 0) {
    return false;
  }
  if (Target->Number == PD_REG_DATA1) {
    __builtin_memcpy(Model.Data1, Data, DataBytes);
    return true;
  }
  if (DataBytes != PD_REG_CMD1_BYTES) {
    return false;
  }
  const UINT32 Command = PdModelGetWord(Data);
  if (Command == PD_CMD1_IDLE) {
    Model.Cmd1 = PD_CMD1_IDLE;
  } else {
    PdModelStartCommand(Model, Command);
  }
  return true;
}

EFI_STATUS CheckPacket(const EFI_I2C_REQUEST_PACKET *Packet) {
  if (Packet == nullptr || Packet->OperationCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Packet->OperationCount; Index++) {
    const EFI_I2C_OPERATION &Operation = Packet->Operation[Index];
    if ((Operation.Flags & ~I2C_FLAG_READ) != 0) {
      return EFI_UNSUPPORTED; // SMBus forms: the controller speaks plain I2C
    }
    if (Operation.LengthInBytes != 0 && Operation.Buffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Operation.Flags & I2C_FLAG_READ) != 0 && Operation.LengthInBytes == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS PdModelRequest(PdControllerModel &Model, UINT8 Address, EFI_I2C_REQUEST_PACKET *Packet) {
  // Another device's address: nothing of this controller happens, its time included.
  if (Address != Model.Address) {
    return EFI_NO_RESPONSE;
  }
  const EFI_STATUS Checked = CheckPacket(Packet);
  if (EfiIsError(Checked)) {
    return Checked;
  }
  Model.Transfers++;
  const UINT64 Start = Model.Now;
  UINT64 Clocks = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!PdModelAnswers(Model) || Model.Faults.NakTransfers != 0) {
    if (Model.Faults.NakTransfers != 0) {
      Model.Faults.NakTransfers--;
    }
    Clocks = UNANSWERED_CLOCKS - STOP_CLOCKS;
    Status = EFI_NO_RESPONSE;
  }
  const Register *Selected = nullptr;
  for (UINTN Index = 0; Index < Packet->OperationCount && !EfiIsError(Status); Index++) {
    EFI_I2C_OPERATION &Operation = Packet->Operation[Index];
    const bool Reads = (Operation.Flags & I2C_FLAG_READ) != 0;
    // A read is answered from the state after its address byte, a write taken after its last byte.
    Clocks +=
        START_CLOCKS + CLOCKS_PER_BYTE + (Reads ? 0 : CLOCKS_PER_BYTE * Operation.LengthInBytes);
    PdModelAdvanceTo(Model, Start + PdModelBusNanoseconds(Model.Timing, Clocks));
    if (!PdModelAnswers(Model)) {
      Status = EFI_NO_RESPONSE; // a reset within the request
      break;
    }
    if (Reads) {
      if (Selected == nullptr) {
        Status = EFI_DEVICE_ERROR;
        break;
      }
      ReadRegister(Model, *Selected, Operation);
      Clocks += CLOCKS_PER_BYTE * Operation.LengthInBytes;
      Selected = nullptr;
    } else if (Operation.LengthInBytes == 1) {
      Selected = FindRegister(Operation.Buffer[0]);
      Status = Selected != nullptr ? EFI_SUCCESS : EFI_DEVICE_ERROR;
    } else {
      Selected = nullptr;
      if (Operation.LengthInBytes != 0 &&
          !WriteRegister(Model, Operation.Buffer, Operation.LengthInBytes)) {
        Status = EFI_DEVICE_ERROR;
      }
    }
  }
  Clocks += STOP_CLOCKS;
  const UINT64 BusTime = PdModelBusNanoseconds(Model.Timing, Clocks);
  PdModelAdvanceTo(Model, Start + BusTime);
  Model.BusNanoseconds += BusTime;
  return Status;
}
