// The platform's two PD controllers on the host, as the firmware's bus image gives them: a model
// of each controller's host interface (tools/pd_controller_model) over its own flash medium
// (modelled_flash.h), each published as the I2C device of its Target, a Stall that passes the
// models' time, and the platform's flash service (pd_flash_service) over them. A boot powers both
// models on anew over what their media kept, starts the service (which takes back a trial that a
// power cut left) and returns its interface for the firmware-management driver.
//
// A test can act on the bus of controller 0 once it has started its Nth command (1: the first):
// cut the whole machine's power, start a storm of NAKs that lasts until the next boot, or make that
// command never complete.
#pragma once

#include "modelled_flash.h"

#include "pd/flash_protocol.h"
#include "tools/pd_controller_model/model_i2c_io.h"

#include <vector>

enum class BusAction : UINT8 { None, PowerCut, NakStorm, NeverCompletes };

struct ModelledController {
  PdModelI2cIo Io{};
  EFI_I2C_IO_PROTOCOL Watched{}; // the device that the service sees: Io's, watched
  PdControllerModel Model{};
  ModelledFlash Flash;
  std::vector<UINT32> Commands; // every command started since the boot, in order
};

class ControllerPair {
public:
  ControllerPair();
  ~ControllerPair();
  ControllerPair(const ControllerPair &) = delete;
  ControllerPair &operator=(const ControllerPair &) = delete;

  // Boots the machine: both controllers powered on over their media (controller 0's writes
  // numbered by Points, which a bus power cut cuts too), the service started over them. Its
  // interface; it stays this boot's until the next.
  PD_FLASH_PROTOCOL *Boot(PowerCutPoints &Points);
  // From the next boot on, Action on controller 0's bus once it has started command number
  // AtCommand, which is Command (NeverCompletes: that command never completes).
  void ActOnBus(BusAction Action, UINT32 AtCommand, UINT32 Command);
  // Whether the action came to pass this boot.
  bool Acted() const { return BusActed; }

  // What controller Target answers now, once its boot is done: MODE and VERSION.
  UINT32 Mode(UINT32 Target);
  UINT32 Version(UINT32 Target);

  ModelledController Controllers[2];

private:
  static EFI_STATUS EFIAPI Stall(UINTN Microseconds);
  // The service's WriteImage, wrapped: its return is noted, so that the next variable write is
  // preceded by the point "the flash has returned", as the firmware's fault injection notes it.
  static BOOLEAN EFIAPI WriteImageNotingHandOff(UINTN Target, VOID *Image, UINTN ImageSize);
  static EFI_STATUS EFIAPI QueueWatchedRequest(const EFI_I2C_IO_PROTOCOL *This,
                                               UINTN SlaveAddressIndex, VOID *Event,
                                               EFI_I2C_REQUEST_PACKET *RequestPacket,
                                               EFI_STATUS *I2cStatus);
  void AfterCommandStarted(ModelledController &Controller, UINT32 Command);

  PowerCutPoints *Points = nullptr;
  BusAction Action = BusAction::None;
  UINT32 ActAtCommand = 0;
  UINT32 ActOnCommand = 0;
  bool BusActed = false;
};
