// The fault table of a PD firmware update: every point of the update at which the power can fail
// or the flash can misbehave, numbered in the order in which an update passes them, with the
// faults that can happen there. One table for the platform's fault injection on firmware and for
// the host's model of the same platform: both number and name the points with this code, and a
// run that passes other points than the table fails.
//
// The flash service updates controller 0 over its I2C host interface; the points are its flash
// medium's writes as the controller makes them. An update of the image into region Target (1
// while region 0 runs, 0 otherwise) passes:
//   1        variable PdFirmwareUpdateState written: the attempt, before the image is handed over
//   2        PD flash header Target erased (FLem)
//   3        PD flash region Target erased (FLem of its sectors: the medium erases them in one
//            write)
//   4 .. 35  PD flash region Target block 1 .. 32 of 32 written (the controller writes a sector
//            whole once its last FLwd arrives)
//   36       PD flash header Target written (once FLvy follows its FLwd)
//   37       PD flash header 0 erased (only when Target is 1: region 1 boots from here on)
//   next     the flash has returned, variable PdFirmwareUpdateState not yet written
//   last     variable PdFirmwareUpdateState written: the attempt's end
// The power can fail at each point. At each flash write the write itself can misbehave instead;
// after the points that the flash is read after, before it is written again, that next read can.
// The controller reads its flash for FLrd and FLvy and at every boot: after the attempt's
// variable (the running header), after its header's write (FLvy) and after the low header's
// erase (the boot). Programming reads nothing: a NOR flash programs in place (the model's reads of
// the sector that FLwd fills are its medium's, and no fault is put into them).
#pragma once

#include "uefi/base_types.h"

// What has just happened at a point.
enum class UpdatePointKind : UINT8 {
  VariableWritten,   // a variable write through the runtime services has returned
  FlashBlockWritten, // a block of the PD flash was written (a header block erased or written, or
                     // a block of a region)
  FlashReturned,     // the flash service returned from the image; no variable written since
};

struct UpdatePoint {
  UpdatePointKind Kind;
  UINT32 Block;      // FlashBlockWritten: the flash block (the first of a run)
  bool Erased;       // FlashBlockWritten: the block was written all erased (an erase)
  bool ReadFollows;  // the flash is read after this point before it is written again
  UINT32 Blocks = 1; // FlashBlockWritten: the blocks of the write (a run erased in one write)
};

// What goes wrong at a point. A fault happens once, at the point it names: a write fault to the
// write that becomes that point, a read fault to the first read of the flash after it.
enum class FlashFault : UINT8 {
  PowerCut,            // the power fails right after the point
  WriteLost,           // the write reports success, and the block keeps its old bytes
  WriteTorn,           // the write reports success; only the first half of the block is new
  WriteFailsUnchanged, // the write reports failure, and the block keeps its old bytes
  WriteFailsChanged,   // the write reports failure, but the block was written
  FlushFails,          // the block was written; making it durable reports failure
  ReadFails,           // the read reports failure
  ReadCorrupt,         // the read returns other bytes than the flash holds (one bit flipped)
};
inline constexpr UINT32 FLASH_FAULT_COUNT = (UINT32)FlashFault::ReadCorrupt + 1;

// The points of an update into Target (0 or 1), from 1.
UINT32 UpdatePointCount(UINT32 Target);
UpdatePoint UpdatePointAt(UINT32 Target, UINT32 Number);

// Whether Fault can happen at Point: a power cut at every point, a write fault at a flash write,
// a read fault where a read follows.
bool FaultAppliesAt(FlashFault Fault, const UpdatePoint &Point);

// The fault's name in settings and reports ("power-cut", "write-lost", ...), and the fault of a
// name of Length characters; false for no such name.
const CHAR8 *FlashFaultName(FlashFault Fault);
bool FlashFaultNamed(const CHAR8 *Name, UINTN Length, FlashFault *Fault);

// The point's text, as the platform prints it after "Power-cut point N: ". VariableName and
// Status name a variable write (for FlashReturned, the variable about to be written); Block's
// kind and Erased name a flash write. Cut to Size bytes, always terminated.
void UpdatePointText(const UpdatePoint &Point, const CHAR16 *VariableName, EFI_STATUS Status,
                     bool Deleted, CHAR16 *Text, UINTN Size);

// A flash write of Blocks blocks from Block, with Erased, as a point (ReadFollows unknown: false).
UpdatePoint FlashWritePoint(UINT32 Block, bool Erased, UINT32 Blocks = 1);

// The update's variable: the firmware-management driver's record.
inline constexpr CHAR16 UPDATE_POINT_VARIABLE[] = u"PdFirmwareUpdateState";
