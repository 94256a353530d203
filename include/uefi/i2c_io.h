// EFI_I2C_IO_PROTOCOL, written from the public UEFI Platform Initialization layout (volume 5, I2C
// protocol stack): one device on an I2C bus, identified in the system by DeviceGuid and
// DeviceIndex, to which a driver queues request packets of read and write operations. The
// platform's I2C stack publishes one instance per device it describes; the PD flash service is a
// client of it and needs nothing beneath it.
#pragma once

#include "uefi/base_types.h"

// B60A3E6B-18C4-46E5-A29A-C9A10665A28E
EFI_GUID_CONSTANT EFI_I2C_IO_PROTOCOL_GUID = {
    0xB60A3E6B, 0x18C4, 0x46E5, {0xA2, 0x9A, 0xC9, 0xA1, 0x06, 0x65, 0xA2, 0x8E}};

// An operation's flags: it reads from the device (clear: it writes to it).
#define I2C_FLAG_READ 0x00000001U
// SMBus forms of an operation; the PD flash service uses plain I2C operations only.
#define I2C_FLAG_SMBUS_OPERATION 0x00010000U
#define I2C_FLAG_SMBUS_BLOCK 0x00020000U
#define I2C_FLAG_SMBUS_PEC 0x00080000U
#define I2C_FLAG_SMBUS_PROCESS_CALL 0x00100000U

typedef struct EFI_I2C_OPERATION {
  UINT32 Flags;
  UINT32 LengthInBytes;
  UINT8 *Buffer;
} EFI_I2C_OPERATION;
LAYOUT_ASSERT(sizeof(EFI_I2C_OPERATION) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_OPERATION, Flags) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_OPERATION, LengthInBytes) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_OPERATION, Buffer) == 8);

// A request: its operations in bus order, each after a (repeated) start, and one stop at the end.
// The record is declared with one operation; a caller lays out OperationCount of them.
typedef struct EFI_I2C_REQUEST_PACKET {
  UINTN OperationCount;
  EFI_I2C_OPERATION Operation[1];
} EFI_I2C_REQUEST_PACKET;
LAYOUT_ASSERT(sizeof(EFI_I2C_REQUEST_PACKET) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_REQUEST_PACKET, Operation) == 8);

typedef struct EFI_I2C_CONTROLLER_CAPABILITIES {
  UINT32 StructureSizeInBytes;
  UINT32 MaximumReceiveBytes;
  UINT32 MaximumTransmitBytes;
  UINT32 MaximumTotalBytes;
} EFI_I2C_CONTROLLER_CAPABILITIES;
LAYOUT_ASSERT(sizeof(EFI_I2C_CONTROLLER_CAPABILITIES) == 16);

typedef struct EFI_I2C_IO_PROTOCOL EFI_I2C_IO_PROTOCOL;

// Queues RequestPacket for the device's address number SlaveAddressIndex. With Event NULL the
// call is synchronous: it returns once the request is done, with its status. EFI_NO_RESPONSE: the
// device did not acknowledge its address; EFI_DEVICE_ERROR: it did not acknowledge a byte, or the
// bus failed; EFI_TIMEOUT: the request did not finish in time.
typedef EFI_STATUS(EFIAPI *EFI_I2C_IO_PROTOCOL_QUEUE_REQUEST)(const EFI_I2C_IO_PROTOCOL *This,
                                                              UINTN SlaveAddressIndex, VOID *Event,
                                                              EFI_I2C_REQUEST_PACKET *RequestPacket,
                                                              EFI_STATUS *I2cStatus);

struct EFI_I2C_IO_PROTOCOL {
  EFI_I2C_IO_PROTOCOL_QUEUE_REQUEST QueueRequest;
  const EFI_GUID *DeviceGuid; // the kind of device, named by the platform's description of it
  UINT32 DeviceIndex;         // the device among those of its DeviceGuid
  UINT32 HardwareRevision;
  const EFI_I2C_CONTROLLER_CAPABILITIES *I2cControllerCapabilities;
};
LAYOUT_ASSERT(sizeof(EFI_I2C_IO_PROTOCOL) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_IO_PROTOCOL, QueueRequest) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_IO_PROTOCOL, DeviceGuid) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_IO_PROTOCOL, DeviceIndex) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_IO_PROTOCOL, HardwareRevision) == 20);
LAYOUT_ASSERT(__builtin_offsetof(EFI_I2C_IO_PROTOCOL, I2cControllerCapabilities) == 24);
