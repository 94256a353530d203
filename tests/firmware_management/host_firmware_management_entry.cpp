// The host build's signed payload suite starts the driver's own FirmwareManagementEntry, linked
// with the real payload authentication.
#include "firmware_management/firmware_management_entry.h"
#include "firmware_management_under_test.h"

DRIVER_ENTRY_POINT FirmwareManagementEntryUnderTest() {
  return FirmwareManagementEntry;
}
