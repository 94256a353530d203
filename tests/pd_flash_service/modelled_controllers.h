// The platform of the flash service's tests: two modelled PD controllers
// (tools/pd_controller_model) on one I2C bus, each over its own flash in memory and published as
// the I2C device of its DeviceIndex, a Stall that lets time pass on both, and the service over
// them. A test can act at a controller's Nth command: cut its power, or start a storm of NAKs.
#pragma once

#include "../pd_controller_flash/flash_images.h"
#include "pd_flash_service/controllers_flash_service.h"
#include "tools/pd_controller_model/model_i2c_io.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr UINT8 CONTROLLER_ADDRESSES[PD_CONTROLLER_COUNT] = {0x20, 0x21};

const std::vector<UINT8> &OldImage();
const std::vector<UINT8> &NewImage();
// The new image's first 9,000 bytes: an image whose end lies within a chunk and within a sector.
const std::vector<UINT8> &ShortNewImage();
inline constexpr UINT32 OldVersion = 0x00020001U;
inline constexpr UINT32 NewVersion = 0x00020005U;
inline constexpr UINT32 OldSequence = 7;
// The new image, tagged with a behaviour of the model.
std::vector<UINT8> NewImageThat(PdModelImageBehaviour Behaviour);

// Where a controller starts: the old image in region 0, in region 1 (beside an older image whose
// header an update erased), or a blank flash.
enum class Start { Region0Runs, Region1Runs, Blank };
const char *StartName(Start From);

// What to do once a controller has started its Nth command (1: the first).
enum class CommandAction { None, PowerCut, NakStorm };

struct ModelledController;
// The device that the service sees: the model's I2C device, watched.
struct WatchedI2cIo {
  EFI_I2C_IO_PROTOCOL Protocol; // first: the protocol's pointer is the record's
  ModelledController *Controller;
};

struct ModelledController {
  WatchedI2cIo Watched{};
  PdModelI2cIo Io{};
  PdControllerModel Model{};
  MemoryFlash Flash;
  CommandAction Action = CommandAction::None;
  UINT32 ActAtCommand = 0;
  bool Acted = false;
  std::vector<UINT32> Commands; // every command started, in order
};

class ModelledControllers {
public:
  // Controllers 0 .. Count-1, blank and powered off.
  explicit ModelledControllers(UINT32 BusHertz = 1000000, UINT32 Count = PD_CONTROLLER_COUNT);
  ~ModelledControllers();
  ModelledControllers(const ModelledControllers &) = delete;
  ModelledControllers &operator=(const ModelledControllers &) = delete;

  ModelledController &operator[](UINT32 Target) { return *Controllers.at(Target); }
  UINT32 Count() const { return static_cast<UINT32>(Controllers.size()); }

  // Puts the starting state into the controller's flash, powers it on and lets it boot.
  void Prepare(UINT32 Target, Start From);
  void PowerOn(UINT32 Target);
  // Time passes on every controller, as the platform's Stall makes it.
  void Wait(UINT64 Microseconds);
  // The controllers as the platform's I2C stack publishes them, and the service over them.
  PdControllerDevices Devices();
  PD_FLASH_PROTOCOL *Service();

  // The boot services' Stall of the running test.
  static EFI_STATUS EFIAPI Stall(UINTN Microseconds);

  PdModelTiming Timing;

private:
  std::vector<std::unique_ptr<ModelledController>> Controllers;
};

// What a controller runs once booted, by the rule over its flash and as the model answers.
struct RunningNow {
  std::vector<UINT8> Bytes; // the running region's image, empty when none
  PdFlashBootState State;
  UINT32 Mode;
  UINT32 Version;
};
RunningNow WhatRuns(ModelledController &Controller);
// Whether the controller runs Image with Version in "APP " mode; the failure says what it runs.
::testing::AssertionResult RunsImage(ModelledController &Controller,
                                     const std::vector<UINT8> &Image, UINT32 Version);
::testing::AssertionResult RunsImage(const RunningNow &Now, const std::vector<UINT8> &Image,
                                     UINT32 Version);
