// EFI_I2C_IO_PROTOCOL over the model: each request goes to the model at once.

#include "tools/pd_controller_model/model_i2c_io.h"

namespace {

// What the modelled bus takes in one request (ours): far more than a register transfer needs.
constexpr UINT32 MODEL_BUS_MAXIMUM_BYTES = 4096;
constexpr UINT32 MODEL_HARDWARE_REVISION = 1;

EFI_STATUS EFIAPI QueueModelRequest(const EFI_I2C_IO_PROTOCOL *This, UINTN SlaveAddressIndex,
                                    VOID *Event, EFI_I2C_REQUEST_PACKET *RequestPacket,
                                    EFI_STATUS *I2cStatus) {
  // Only synchronous requests: the model has no events to signal.
  if (Event != nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The device has one address, number 0.
  if (This == nullptr || RequestPacket == nullptr || SlaveAddressIndex != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const PdModelI2cIo *Io = reinterpret_cast<const PdModelI2cIo *>(This);
  const EFI_STATUS Status = PdModelRequest(*Io->Model, Io->Model->Address, RequestPacket);
  if (I2cStatus != nullptr) {
    *I2cStatus = Status;
  }
  return Status;
}

} // namespace

void PdModelI2cIoOver(PdModelI2cIo &Io, PdControllerModel &Model, const EFI_GUID *DeviceGuid,
                      UINT32 DeviceIndex) {
  Io.Capabilities.StructureSizeInBytes = sizeof(Io.Capabilities);
  Io.Capabilities.MaximumReceiveBytes = MODEL_BUS_MAXIMUM_BYTES;
  Io.Capabilities.MaximumTransmitBytes = MODEL_BUS_MAXIMUM_BYTES;
  Io.Capabilities.MaximumTotalBytes = MODEL_BUS_MAXIMUM_BYTES;
  Io.Protocol.QueueRequest = QueueModelRequest;
  Io.Protocol.DeviceGuid = DeviceGuid;
  Io.Protocol.DeviceIndex = DeviceIndex;
  Io.Protocol.HardwareRevision = MODEL_HARDWARE_REVISION;
  Io.Protocol.I2cControllerCapabilities = &Io.Capabilities;
  Io.Model = &Model;
}

UINT32 PdModelCommandWritten(const EFI_I2C_REQUEST_PACKET *Packet) {
  for (UINTN Index = 0; Index < Packet->OperationCount; Index++) {
    const EFI_I2C_OPERATION &Operation = Packet->Operation[Index];
    if ((Operation.Flags & I2C_FLAG_READ) == 0 &&
        Operation.LengthInBytes == 2 + PD_REG_CMD1_BYTES && Operation.Buffer[0] == PD_REG_CMD1) {
      UINT32 Command = 0;
      __builtin_memcpy(&Command, Operation.Buffer + 2, sizeof(Command));
      return Command;
    }
  }
  return 0;
}
