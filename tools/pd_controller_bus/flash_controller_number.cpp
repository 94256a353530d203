#include "tools/pd_controller_bus/flash_controller_number.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

UINT32 RecordCrc32(const PD_FLASH_CONTROLLER_RECORD &Record) {
  return PdFlashCrc32Update(PD_FLASH_CRC32_START, &Record,
                            __builtin_offsetof(PD_FLASH_CONTROLLER_RECORD, Crc32));
}

} // namespace

void WritePdFlashControllerRecord(VOID *Block, UINT32 Controller) {
  PD_FLASH_CONTROLLER_RECORD Record{};
  Record.Magic = PD_FLASH_CONTROLLER_RECORD_MAGIC;
  Record.Controller = Controller;
  Record.Crc32 = RecordCrc32(Record);
  __builtin_memcpy(static_cast<UINT8 *>(Block) + PD_FLASH_CONTROLLER_RECORD_OFFSET, &Record,
                   sizeof(Record));
}

bool ReadPdFlashControllerRecord(const VOID *Block, UINT32 *Controller) {
  PD_FLASH_CONTROLLER_RECORD Record;
  __builtin_memcpy(&Record, static_cast<const UINT8 *>(Block) + PD_FLASH_CONTROLLER_RECORD_OFFSET,
                   sizeof(Record));
  if (Record.Magic != PD_FLASH_CONTROLLER_RECORD_MAGIC || Record.Crc32 != RecordCrc32(Record)) {
    return false;
  }
  *Controller = Record.Controller;
  return true;
}
