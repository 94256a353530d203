// The host build's suite drives the driver's own DriverEntry.
#include "driver/driver_entry.h"
#include "driver_under_test.h"

DRIVER_ENTRY_POINT DriverEntryUnderTest() {
  return DriverEntry;
}
