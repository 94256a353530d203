// The firmware-management image as fmp_image_loader mapped it, for the tests that run against it.
#pragma once

#include "mapped_image.h"

const MappedImage &LoadedFirmwareManagement();
