// A model of a TPS6598x-family PD controller as its host sees it over I2C: the registers and the
// command handshake of pd_host_interface/host_interface_registers.h, the flash commands over the
// controller's external SPI flash, and its boot by TI's two-region rule
// (pd_controller_flash/boot_rule.h). Test equipment: the host tests, the benchmark and the
// platform's test image of the I2C bus use it; nothing that ships does.
//
// The model keeps time. Every I2C transfer takes its bus time (9 clocks a byte, address byte
// included, plus a clock for each start and the stop); every command takes the controller's own
// time and the flash's (erase and program times of a typical SPI NOR flash); a reset takes the
// boot's time. The host's waits (the platform's Stall) pass time too. A command finishes once its
// time has passed; until then CMD1 reads the command.
//
// The flash is a PdFlashDevice of 4 KiB blocks (memory on the host, a raw disk on firmware).
// The controller writes a sector to it whole: FLwd fills the open sector in the controller's
// memory, and the sector reaches the flash once its last 64 bytes arrive or another command
// follows. So a power cut between two FLwd of a sector leaves that sector as FLem left it.
// A command does its work on the flash when it starts; its answer comes once its time has passed.
// Flash commands work in BOOT mode too, so that a blank board can be programmed.
#pragma once

#include "pd_controller_flash/flash_device.h"
#include "pd_host_interface/host_interface_registers.h"
#include "uefi/i2c_io.h"

// Times of the model. The flash's are a typical SPI NOR flash's, from its data sheet.
struct PdModelTiming {
  UINT32 BusHertz;                   // 400,000 or 1,000,000
  UINT32 SectorEraseNanoseconds;     // one 4 KiB sector, typical
  UINT32 PageProgramNanoseconds;     // one 256-byte page, typical
  UINT32 ReadNanosecondsPerKibibyte; // reading the flash (FLvy, FLrd, the boot's check)
  UINT32 CommandNanoseconds;         // the controller's own time to take a command (ours)
  UINT32 BootNanoseconds;            // from reset to the end of the boot, flash reads aside (ours)
};
PdModelTiming PdModelTypicalTiming(UINT32 BusHertz);
// The time of Clocks clocks of the bus at Timing.BusHertz, rounded up to a whole nanosecond (exact
// at 400 kHz and 1 MHz). A byte takes 9 clocks (8 bits and the acknowledge).
UINT64 PdModelBusNanoseconds(const PdModelTiming &Timing, UINT64 Clocks);

// After a reset (power-on or GAID) the controller acknowledges nothing for this long (ours); then
// MODE reads "BOOT" until the boot is done.
inline constexpr UINT64 PD_MODEL_RESET_SILENT_NANOSECONDS = 1000000;

// How an application image behaves once the controller has booted it. A test gives an image its
// behaviour with a tag in the image's first bytes (PdModelTagImage), so that the same image
// behaves the same on the host and on firmware.
enum class PdModelImageBehaviour : UINT8 {
  Works,               // MODE reads "APP " after the boot, VERSION the header's version
  NeverReachesApp,     // MODE stays "BOOT"
  ReportsWrongVersion, // "APP ", but VERSION reads one more than the header's version
};
void PdModelTagImage(VOID *Image, UINT32 ImageSize, PdModelImageBehaviour Behaviour);
PdModelImageBehaviour PdModelImageBehaviourOf(const VOID *Image, UINT32 ImageSize);

// Faults of the bus and of the controller that a test arms.
struct PdModelFaults {
  // The next N transfers to the controller are not acknowledged (EFI_NO_RESPONSE).
  UINT32 NakTransfers;
  // A command (its PdFourCc) that, once started, stays busy: CMD1 reads it for ever. A flash
  // command has done its work on the flash all the same; a GAID never resets.
  UINT32 NeverCompleteCommand;
};

// The controller's state. Plain data, no pointers into the heap: firmware keeps one per device. A
// model starts zeroed (PdControllerModel Model{}); PdModelPowerOn keeps its time, its counters
// and the faults armed in it, so that they run on across a power cut.
struct PdControllerModel {
  PdFlashDevice Flash;
  PdModelTiming Timing;
  PdModelFaults Faults;
  UINT8 Address; // 7-bit I2C address
  bool Powered;
  UINT64 Now;            // nanoseconds since the model was made
  UINT64 SilentUntil;    // after a reset the controller acknowledges nothing before this time
  UINT64 BootDoneAt;     // MODE leaves "BOOT" at this time (after a reset)
  UINT64 BusyUntil;      // the command in CMD1 finishes at this time
  UINT32 Mode;           // MODE once the boot is done
  UINT32 Version;        // VERSION once the boot is done (0 while no application runs)
  UINT32 BootFlags;      // the first word of BOOT_STATUS
  UINT32 PendingCommand; // the command in progress (CMD1 reads it), 0 when none
  UINT32 Cmd1;           // CMD1 as the host reads it once the command is done: 0 or "!CMD"
  UINT32 OutputBytes;    // bytes of Output that DATA1 takes once the command is done
  UINT8 Data1[PD_REG_DATA1_BYTES];
  UINT8 Output[PD_REG_DATA1_BYTES]; // the command's answer, DATA1 once the command is done
  UINT32 WriteAddress; // FLad's address, advanced by FLwd; PD_FLASH_REGION_UNKNOWN when none
  UINT32 OpenSector;   // the block FLwd is filling, or PD_FLASH_REGION_UNKNOWN
  UINT8 SectorBuffer[PD_FLASH_SECTOR_BYTES];
  PdFlashScratch Scratch;  // the boot rule's and the flash commands' working memory
  UINT64 BusNanoseconds;   // of Now: time on the bus
  UINT64 FlashNanoseconds; // of Now: time the flash was busy (erase, program, read)
  UINT32 Transfers;        // I2C transfers to the controller's address, acknowledged or not
  UINT32 CommandsStarted;  // writes to CMD1 that started a command: a test cuts at the Nth one
};

// Powers the controller on over Flash: it boots by the rule (MODE "BOOT" until the boot is done).
void PdModelPowerOn(PdControllerModel &Model, const PdFlashDevice &Flash, UINT8 Address,
                    const PdModelTiming &Timing);
// The power fails: the command in progress stops, the open sector is lost, the bus answers
// nothing (EFI_NO_RESPONSE) until PdModelPowerOn.
void PdModelPowerCut(PdControllerModel &Model);
// One I2C request to Address: its operations as the host queued them. EFI_NO_RESPONSE when
// Address is not the controller's (nothing happens, no time passes), the power is off, the
// controller is silent after a reset, or a NAK is armed; EFI_DEVICE_ERROR when the controller
// refuses a write or a read (register_transfers.cpp says which).
EFI_STATUS PdModelRequest(PdControllerModel &Model, UINT8 Address, EFI_I2C_REQUEST_PACKET *Packet);
// The host waits: time passes, commands finish, the boot goes on.
void PdModelWait(PdControllerModel &Model, UINT64 Nanoseconds);
