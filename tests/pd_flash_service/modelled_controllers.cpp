#include "modelled_controllers.h"

#include "pd/controller_i2c_device.h"

#include <map>
#include <sstream>

namespace {

ModelledControllers *Current;

EFI_STATUS EFIAPI QueueWatchedRequest(const EFI_I2C_IO_PROTOCOL *This, UINTN SlaveAddressIndex,
                                      VOID *Event, EFI_I2C_REQUEST_PACKET *RequestPacket,
                                      EFI_STATUS *I2cStatus) {
  ModelledController &Controller = *reinterpret_cast<const WatchedI2cIo *>(This)->Controller;
  const UINT32 StartedBefore = Controller.Model.CommandsStarted;
  const EFI_STATUS Status = Controller.Io.Protocol.QueueRequest(
      &Controller.Io.Protocol, SlaveAddressIndex, Event, RequestPacket, I2cStatus);
  if (Controller.Model.CommandsStarted == StartedBefore) {
    return Status;
  }
  Controller.Commands.push_back(PdModelCommandWritten(RequestPacket));
  if (Controller.Action != CommandAction::None && !Controller.Acted &&
      Controller.Model.CommandsStarted >= Controller.ActAtCommand) {
    Controller.Acted = true;
    if (Controller.Action == CommandAction::PowerCut) {
      PdModelPowerCut(Controller.Model);
    } else {
      Controller.Model.Faults.NakTransfers = 1000000;
    }
  }
  return Status;
}

} // namespace

const std::vector<UINT8> &OldImage() {
  static const std::vector<UINT8> Image = TestImage(1);
  return Image;
}

const std::vector<UINT8> &NewImage() {
  static const std::vector<UINT8> Image = TestImage(2);
  return Image;
}

const std::vector<UINT8> &ShortNewImage() {
  static const std::vector<UINT8> Image(NewImage().begin(), NewImage().begin() + 9000);
  return Image;
}

std::vector<UINT8> NewImageThat(PdModelImageBehaviour Behaviour) {
  std::vector<UINT8> Image = NewImage();
  PdModelTagImage(Image.data(), static_cast<UINT32>(Image.size()), Behaviour);
  return Image;
}

const char *StartName(Start From) {
  switch (From) {
  case Start::Region0Runs:
    return "region 0 runs";
  case Start::Region1Runs:
    return "region 1 runs";
  case Start::Blank:
    return "blank";
  }
  return "?";
}

ModelledControllers::ModelledControllers(UINT32 BusHertz, UINT32 Count)
    : Timing(PdModelTypicalTiming(BusHertz)) {
  for (UINT32 Target = 0; Target < Count; Target++) {
    Controllers.push_back(std::make_unique<ModelledController>());
    BuildPdFlashIdentification(Controllers.back()->Flash.Block(PD_FLASH_IDENTIFICATION_BLOCK));
  }
  Current = this;
}

ModelledControllers::~ModelledControllers() {
  Current = nullptr;
}

namespace {

// The flash of a starting state, made once: the power-cut tests start thousands of updates.
const std::vector<UINT8> &FlashOf(Start From) {
  static std::map<Start, std::vector<UINT8>> Made;
  auto Found = Made.find(From);
  if (Found != Made.end()) {
    return Found->second;
  }
  MemoryFlash Flash;
  BuildPdFlashIdentification(Flash.Block(PD_FLASH_IDENTIFICATION_BLOCK));
  switch (From) {
  case Start::Region0Runs:
    PutImage(Flash, 0, OldImage(), OldVersion, OldSequence);
    break;
  case Start::Region1Runs:
    // Region 0 holds an older image still, its header erased by the update before.
    std::memcpy(Flash.Block(PdFlashRegionFirstBlock(0)), TestImage(3).data(), PD_FLASH_REGION_SIZE);
    PutImage(Flash, 1, OldImage(), OldVersion, OldSequence);
    break;
  case Start::Blank:
    break;
  }
  return Made.emplace(From, Flash.Bytes).first->second;
}

} // namespace

void ModelledControllers::Prepare(UINT32 Target, Start From) {
  (*this)[Target].Flash.Bytes = FlashOf(From);
  PowerOn(Target);
  Wait(100000);
}

void ModelledControllers::PowerOn(UINT32 Target) {
  ModelledController &Controller = (*this)[Target];
  PdModelPowerOn(Controller.Model, Controller.Flash.Device(), CONTROLLER_ADDRESSES[Target], Timing);
  PdModelI2cIoOver(Controller.Io, Controller.Model, &PD_CONTROLLER_I2C_DEVICE_GUID, Target);
  Controller.Watched.Protocol = Controller.Io.Protocol;
  Controller.Watched.Protocol.QueueRequest = QueueWatchedRequest;
  Controller.Watched.Controller = &Controller;
}

void ModelledControllers::Wait(UINT64 Microseconds) {
  for (auto &Controller : Controllers) {
    PdModelWait(Controller->Model, Microseconds * 1000);
  }
}

PdControllerDevices ModelledControllers::Devices() {
  PdControllerDevices Found{};
  for (UINT32 Target = 0; Target < Count(); Target++) {
    Found.Io[Target] = &(*this)[Target].Watched.Protocol;
  }
  Found.I2cDevices = Count();
  return Found;
}

PD_FLASH_PROTOCOL *ModelledControllers::Service() {
  return PdControllersFlashServiceOver(Devices(), Stall);
}

EFI_STATUS EFIAPI ModelledControllers::Stall(UINTN Microseconds) {
  if (Current == nullptr) {
    ADD_FAILURE() << "Stall with no modelled controllers";
    return EFI_DEVICE_ERROR;
  }
  Current->Wait(Microseconds);
  return EFI_SUCCESS;
}

RunningNow WhatRuns(ModelledController &Controller) {
  RunningNow Now{};
  Now.Bytes = RunningBytes(Controller.Flash, &Now.State);
  const bool Booted =
      Controller.Model.Powered && Controller.Model.Now >= Controller.Model.BootDoneAt;
  Now.Mode = Booted ? Controller.Model.Mode : PD_MODE_BOOT;
  Now.Version = Booted ? Controller.Model.Version : 0;
  return Now;
}

::testing::AssertionResult RunsImage(ModelledController &Controller,
                                     const std::vector<UINT8> &Image, UINT32 Version) {
  return RunsImage(WhatRuns(Controller), Image, Version);
}

::testing::AssertionResult RunsImage(const RunningNow &Now, const std::vector<UINT8> &Image,
                                     UINT32 Version) {
  if (Now.Bytes == Image && Now.Mode == PD_MODE_APP && Now.Version == Version) {
    return ::testing::AssertionSuccess();
  }
  std::ostringstream Text;
  Text << "the controller boots region " << Now.State.RunningRegion << " holding ";
  if (Now.Bytes.empty()) {
    Text << "nothing";
  } else if (Now.Bytes == OldImage()) {
    Text << "the old image";
  } else if (Now.Bytes.size() <= NewImage().size() && Now.Bytes.size() > 64 &&
             std::equal(Now.Bytes.begin() + 64, Now.Bytes.end(), NewImage().begin() + 64)) {
    Text << "the new image (" << Now.Bytes.size() << " bytes)";
  } else {
    Text << "other bytes";
  }
  Text << ", MODE " << std::string(reinterpret_cast<const char *>(&Now.Mode), 4) << ", VERSION 0x"
       << std::hex << Now.Version << " (wanted 0x" << Version << ")";
  return ::testing::AssertionFailure() << Text.str();
}
