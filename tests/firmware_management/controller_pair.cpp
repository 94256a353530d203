#include "controller_pair.h"

#include "pd/controller_i2c_device.h"
#include "pd_flash_service/controllers_flash_service.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The controllers' addresses on the bus, as the firmware's bus image places them.
constexpr UINT8 ControllerAddresses[2] = {0x20, 0x21};
// The firmware's bus runs at 400 kHz.
constexpr UINT32 BusHertz = 400000;

// The Stall of the boot services passes time on both controllers; one pair at a time.
ControllerPair *Current;
// The service's own WriteImage, before the wrapping.
PD_FLASH_WRITE_IMAGE ServiceWriteImage;

} // namespace

ControllerPair::ControllerPair() {
  Current = this;
}

ControllerPair::~ControllerPair() {
  Current = nullptr;
}

PD_FLASH_PROTOCOL *ControllerPair::Boot(PowerCutPoints &Numbering) {
  Points = &Numbering;
  BusActed = false;
  for (UINT32 Target = 0; Target < 2; ++Target) {
    ModelledController &Controller = Controllers[Target];
    Controller.Flash.NumberWrites(Target == 0 ? &Numbering : nullptr);
    Controller.Model = PdControllerModel{};
    Controller.Commands.clear();
    PdModelPowerOn(Controller.Model, Controller.Flash.Device(), ControllerAddresses[Target],
                   PdModelTypicalTiming(BusHertz));
    PdModelI2cIoOver(Controller.Io, Controller.Model, &PD_CONTROLLER_I2C_DEVICE_GUID, Target);
    Controller.Watched = Controller.Io.Protocol;
    Controller.Watched.QueueRequest = QueueWatchedRequest;
  }
  if (Action == BusAction::NeverCompletes && ActAtCommand == 1) {
    Controllers[0].Model.Faults.NeverCompleteCommand = ActOnCommand;
  }
  PdControllerDevices Devices{};
  for (UINT32 Target = 0; Target < 2; ++Target) {
    Devices.Io[Target] = &Controllers[Target].Watched;
  }
  Devices.I2cDevices = 2;
  PD_FLASH_PROTOCOL *Service = PdControllersFlashServiceOver(Devices, Stall);
  if (Service->WriteImage != WriteImageNotingHandOff) {
    ServiceWriteImage = Service->WriteImage;
    Service->WriteImage = WriteImageNotingHandOff;
  }
  PdCheckControllersAtStart();
  return Service;
}

void ControllerPair::ActOnBus(BusAction NewAction, UINT32 AtCommand, UINT32 Command) {
  Action = NewAction;
  ActAtCommand = AtCommand;
  ActOnCommand = Command;
}

UINT32 ControllerPair::Mode(UINT32 Target) {
  const PdControllerModel &Model = Controllers[Target].Model;
  return Model.Powered && Model.Now >= Model.BootDoneAt ? Model.Mode : PD_MODE_BOOT;
}

UINT32 ControllerPair::Version(UINT32 Target) {
  const PdControllerModel &Model = Controllers[Target].Model;
  return Model.Powered && Model.Now >= Model.BootDoneAt ? Model.Version : 0;
}

BOOLEAN EFIAPI ControllerPair::WriteImageNotingHandOff(UINTN Target, VOID *Image, UINTN ImageSize) {
  const BOOLEAN Written = ServiceWriteImage(Target, Image, ImageSize);
  Current->Points->NoteFlashHandOff();
  return Written;
}

EFI_STATUS EFIAPI ControllerPair::Stall(UINTN Microseconds) {
  if (Current == nullptr) {
    ADD_FAILURE() << "Stall with no modelled controllers";
    return EFI_DEVICE_ERROR;
  }
  for (ModelledController &Controller : Current->Controllers) {
    PdModelWait(Controller.Model, UINT64{Microseconds} * 1000);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControllerPair::QueueWatchedRequest(const EFI_I2C_IO_PROTOCOL *This,
                                                      UINTN SlaveAddressIndex, VOID *Event,
                                                      EFI_I2C_REQUEST_PACKET *RequestPacket,
                                                      EFI_STATUS *I2cStatus) {
  ModelledController &Controller =
      This == &Current->Controllers[0].Watched ? Current->Controllers[0] : Current->Controllers[1];
  const UINT32 StartedBefore = Controller.Model.CommandsStarted;
  const EFI_STATUS Status = Controller.Io.Protocol.QueueRequest(
      &Controller.Io.Protocol, SlaveAddressIndex, Event, RequestPacket, I2cStatus);
  if (Controller.Model.CommandsStarted != StartedBefore) {
    Current->AfterCommandStarted(Controller, PdModelCommandWritten(RequestPacket));
  }
  return Status;
}

void ControllerPair::AfterCommandStarted(ModelledController &Controller, UINT32 Command) {
  Controller.Commands.push_back(Command);
  if (&Controller != &Controllers[0] || Action == BusAction::None || BusActed) {
    return;
  }
  const UINT32 Started = (UINT32)Controller.Commands.size();
  if (Action == BusAction::NeverCompletes) {
    // Armed before the command starts; it is the one that never completes.
    if (Started + 1 == ActAtCommand) {
      Controller.Model.Faults.NeverCompleteCommand = ActOnCommand;
    }
    BusActed = Started == ActAtCommand && Command == ActOnCommand;
    return;
  }
  if (Started != ActAtCommand) {
    return;
  }
  BusActed = true;
  if (Action == BusAction::PowerCut) {
    // The whole machine: both controllers, the flash, the variable store.
    for (ModelledController &Each : Controllers) {
      PdModelPowerCut(Each.Model);
    }
    Points->CutPower();
  } else {
    Controller.Model.Faults.NakTransfers = ~UINT32{0};
  }
}
