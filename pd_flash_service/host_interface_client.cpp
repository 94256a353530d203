#include "pd_flash_service/host_interface_client.h"

namespace {

// The controller's I2C address: address number 0 of its device.
constexpr UINTN CONTROLLER_ADDRESS_INDEX = 0;

// The polls of CMD1 after the expected time: a tenth of that time apart, at least 50 us (a poll
// takes about as long on the bus at 1 MHz) and at most 20 ms.
constexpr UINT32 POLL_MIN_MICROSECONDS = 50;
constexpr UINT32 POLL_MAX_MICROSECONDS = 20000;

// A request of up to two operations, laid out as EFI_I2C_REQUEST_PACKET with its operations.
struct TwoOperationPacket {
  UINTN OperationCount;
  EFI_I2C_OPERATION Operation[2];
};
static_assert(__builtin_offsetof(TwoOperationPacket, Operation) ==
              __builtin_offsetof(EFI_I2C_REQUEST_PACKET, Operation));

// One transfer: {register, length, data} as an I2C write.
struct RegisterWrite {
  UINT8 Bytes[2 + PD_REG_TRANSFER_MAX_DATA];
};

EFI_STATUS Transfer(PdHostInterface &Host, TwoOperationPacket &Packet) {
  EFI_STATUS Status = EFI_NO_RESPONSE;
  for (UINT32 Try = 0; Try < PD_TRANSFER_TRIES; Try++) {
    if (Try != 0) {
      PdHostWait(Host, PD_TRANSFER_RETRY_MICROSECONDS);
    }
    Status = Host.Io->QueueRequest(Host.Io, CONTROLLER_ADDRESS_INDEX, nullptr,
                                   (EFI_I2C_REQUEST_PACKET *)&Packet, nullptr);
    if (Status != EFI_NO_RESPONSE) {
      return Status;
    }
  }
  return Status;
}

UINT32 FillRegisterWrite(RegisterWrite &Write, UINT8 Register, const VOID *Data, UINT32 Length) {
  Write.Bytes[0] = Register;
  Write.Bytes[1] = (UINT8)Length;
  __builtin_memcpy(Write.Bytes + 2, Data, Length);
  return 2 + Length;
}

UINT32 PollInterval(UINT32 ExpectedMicroseconds) {
  const UINT32 Interval = ExpectedMicroseconds / 10;
  return Interval < POLL_MIN_MICROSECONDS   ? POLL_MIN_MICROSECONDS
         : Interval > POLL_MAX_MICROSECONDS ? POLL_MAX_MICROSECONDS
                                            : Interval;
}

} // namespace

PdHostInterface PdHostInterfaceOver(const EFI_I2C_IO_PROTOCOL *Io, EFI_STALL Stall) {
  return {Io, Stall, 0};
}

void PdHostWait(PdHostInterface &Host, UINT32 Microseconds) {
  if (Microseconds == 0) {
    return;
  }
  Host.Stall(Microseconds);
  Host.StalledMicroseconds += Microseconds;
}

EFI_STATUS PdReadRegister(PdHostInterface &Host, UINT8 Register, VOID *Data, UINT32 Length) {
  if (Length == 0 || Length > PD_REG_TRANSFER_MAX_DATA) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Answer[1 + PD_REG_TRANSFER_MAX_DATA];
  TwoOperationPacket Packet = {2, {{0, 1, &Register}, {I2C_FLAG_READ, 1 + Length, Answer}}};
  const EFI_STATUS Status = Transfer(Host, Packet);
  if (EfiIsError(Status)) {
    return Status;
  }
  // The length byte: the register's size, which the host may read less of.
  if (Answer[0] < Length || Answer[0] > PD_REG_TRANSFER_MAX_DATA) {
    return EFI_DEVICE_ERROR;
  }
  __builtin_memcpy(Data, Answer + 1, Length);
  return EFI_SUCCESS;
}

EFI_STATUS PdWriteRegister(PdHostInterface &Host, UINT8 Register, const VOID *Data, UINT32 Length) {
  if (Length > PD_REG_TRANSFER_MAX_DATA) {
    return EFI_INVALID_PARAMETER;
  }
  RegisterWrite Write;
  TwoOperationPacket Packet = {
      1, {{0, FillRegisterWrite(Write, Register, Data, Length), Write.Bytes}, {0, 0, nullptr}}};
  return Transfer(Host, Packet);
}

EFI_STATUS PdStartCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                          UINT32 InputLength) {
  if (InputLength > PD_REG_DATA1_BYTES) {
    return EFI_INVALID_PARAMETER;
  }
  // DATA1 and CMD1 in one request: two writes, each after its own start, one stop at the end.
  RegisterWrite DataWrite;
  RegisterWrite CommandWrite;
  const UINT32 CommandLength =
      FillRegisterWrite(CommandWrite, PD_REG_CMD1, &Command, PD_REG_CMD1_BYTES);
  TwoOperationPacket Packet = {1, {{0, CommandLength, CommandWrite.Bytes}, {0, 0, nullptr}}};
  if (InputLength != 0) {
    Packet.OperationCount = 2;
    Packet.Operation[0] = {0, FillRegisterWrite(DataWrite, PD_REG_DATA1, Input, InputLength),
                           DataWrite.Bytes};
    Packet.Operation[1] = {0, CommandLength, CommandWrite.Bytes};
  }
  return Transfer(Host, Packet);
}

EFI_STATUS PdAwaitCommand(PdHostInterface &Host, PdCommandTime Time) {
  const UINT64 Deadline = Host.StalledMicroseconds + Time.TimeoutMicroseconds;
  const UINT32 Interval = PollInterval(Time.ExpectedMicroseconds);
  PdHostWait(Host, Time.ExpectedMicroseconds);
  for (;;) {
    // CMD1's first byte tells idle (0) from busy (a command's first character): the poll reads
    // it alone, and all four bytes only when they may read "!CMD".
    UINT32 Cmd1 = 0;
    EFI_STATUS Status = PdReadRegister(Host, PD_REG_CMD1, &Cmd1, 1);
    if (!EfiIsError(Status) && Cmd1 == (PD_CMD1_UNKNOWN & 0xFF)) {
      Status = PdReadRegister(Host, PD_REG_CMD1, &Cmd1, PD_REG_CMD1_BYTES);
    }
    if (EfiIsError(Status)) {
      return Status;
    }
    if (Cmd1 == PD_CMD1_IDLE) {
      return EFI_SUCCESS;
    }
    if (Cmd1 == PD_CMD1_UNKNOWN) {
      return EFI_UNSUPPORTED;
    }
    if (Host.StalledMicroseconds >= Deadline) {
      return EFI_TIMEOUT;
    }
    PdHostWait(Host, Interval);
  }
}

EFI_STATUS PdRunCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                        UINT32 InputLength, PdCommandTime Time) {
  const EFI_STATUS Status = PdStartCommand(Host, Command, Input, InputLength);
  return EfiIsError(Status) ? Status : PdAwaitCommand(Host, Time);
}

EFI_STATUS PdRunResultCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                              UINT32 InputLength, PdCommandTime Time, UINT8 *Result) {
  const EFI_STATUS Status = PdRunCommand(Host, Command, Input, InputLength, Time);
  return EfiIsError(Status)
             ? Status
             : PdReadRegister(Host, PD_REG_DATA1, Result, PD_FLASH_RESULT_OUTPUT_BYTES);
}
