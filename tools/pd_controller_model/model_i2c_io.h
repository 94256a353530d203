// EFI_I2C_IO_PROTOCOL over a model of the controller: what a platform's I2C stack publishes for a
// real one. Requests are done at once (Event must be NULL); address number 0 is the model's
// address. Test equipment.
#pragma once

#include "tools/pd_controller_model/controller_model.h"

struct PdModelI2cIo {
  EFI_I2C_IO_PROTOCOL Protocol; // first: the protocol's pointer is the record's
  EFI_I2C_CONTROLLER_CAPABILITIES Capabilities;
  PdControllerModel *Model;
};

// Fills Io as the I2C device DeviceIndex of DeviceGuid, over Model (which must outlive it).
void PdModelI2cIoOver(PdModelI2cIo &Io, PdControllerModel &Model, const EFI_GUID *DeviceGuid,
                      UINT32 DeviceIndex);

// The command that Packet writes to CMD1 ({CMD1, length, four characters}), or 0 when it writes
// none: how a test that watches the bus tells the commands apart.
UINT32 PdModelCommandWritten(const EFI_I2C_REQUEST_PACKET *Packet);
