// The two drivers that the signed payload suite starts on the simulated platform: the host build's
// own entry points, or those of the shipped images as a loader mapped them. Each test program
// defines FirmwareManagementEntryUnderTest and DriverEntryUnderTest (the PD driver's).
#pragma once

#include "driver_under_test.h"

DRIVER_ENTRY_POINT FirmwareManagementEntryUnderTest();
