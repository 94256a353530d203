// The shipped image as pe_loader mapped it, for the tests that run against it.
#pragma once

#include "mapped_image.h"

const MappedImage &LoadedDriver();
