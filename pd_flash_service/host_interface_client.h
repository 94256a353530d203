// The host's side of one PD controller's I2C host interface
// (pd_host_interface/host_interface_registers.h): register reads and writes over the platform's
// EFI_I2C_IO_PROTOCOL, and the command handshake. Every wait is a Stall of the boot services, and
// the client counts them: no loop here runs longer than its bound in stalled time, and each of its
// turns stalls, so nothing can hang the machine.
//
// A transfer that the controller does not acknowledge (EFI_NO_RESPONSE: it does not answer for a
// moment after a reset, or while it is busy) is tried again, a bounded number of times.
#pragma once

#include "pd_host_interface/host_interface_registers.h"
#include "uefi/boot_services.h"
#include "uefi/i2c_io.h"

// Tries of one transfer that the controller does not acknowledge, and the wait between two
// (ours): 8 tries over 1.75 ms.
inline constexpr UINT32 PD_TRANSFER_TRIES = 8;
inline constexpr UINT32 PD_TRANSFER_RETRY_MICROSECONDS = 250;

struct PdHostInterface {
  const EFI_I2C_IO_PROTOCOL *Io;
  EFI_STALL Stall;
  UINT64 StalledMicroseconds; // every wait of this client so far
};

// The time of a command: how long it takes as expected (the wait before the first poll of CMD1)
// and the bound after which the host gives up on it.
struct PdCommandTime {
  UINT32 ExpectedMicroseconds;
  UINT32 TimeoutMicroseconds;
};

PdHostInterface PdHostInterfaceOver(const EFI_I2C_IO_PROTOCOL *Io, EFI_STALL Stall);

// Waits Microseconds and counts them.
void PdHostWait(PdHostInterface &Host, UINT32 Microseconds);

// Reads the first Length bytes of Register. EFI_DEVICE_ERROR when the length byte is smaller than
// Length or larger than a transfer can carry; EFI_NO_RESPONSE when no try was acknowledged.
EFI_STATUS PdReadRegister(PdHostInterface &Host, UINT8 Register, VOID *Data, UINT32 Length);
// Writes Length bytes (at most PD_REG_TRANSFER_MAX_DATA) to Register.
EFI_STATUS PdWriteRegister(PdHostInterface &Host, UINT8 Register, const VOID *Data, UINT32 Length);

// Starts Command: its InputLength bytes of Input to DATA1 (none: DATA1 keeps what it holds) and the
// command to CMD1, in one request. Does not wait.
EFI_STATUS PdStartCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                          UINT32 InputLength);
// Waits for the command started last: the expected time, then CMD1 polled until it reads idle.
// EFI_UNSUPPORTED when CMD1 reads "!CMD"; EFI_TIMEOUT once the bound has passed.
EFI_STATUS PdAwaitCommand(PdHostInterface &Host, PdCommandTime Time);
// PdStartCommand, then PdAwaitCommand.
EFI_STATUS PdRunCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                        UINT32 InputLength, PdCommandTime Time);
// Runs a command whose output is a return code (DATA1 byte 0) and reads it into *Result.
EFI_STATUS PdRunResultCommand(PdHostInterface &Host, UINT32 Command, const VOID *Input,
                              UINT32 InputLength, PdCommandTime Time, UINT8 *Result);
