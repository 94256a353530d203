// One controller's update as the model counts its time, against the physical limit: the bus time
// of the image's bytes (9 clocks a byte) and the flash's erase and program time of the image.
#pragma once

#include "modelled_controllers.h"

struct UpdateTime {
  BOOLEAN Written;
  UINT64 ModelledNanoseconds; // from WriteImage's call to its return
  UINT64 LimitNanoseconds;
  UINT32 Transfers;
  UINT32 Commands;
  double Ratio() const { return double(ModelledNanoseconds) / double(LimitNanoseconds); }
};

UpdateTime MeasureUpdate(UINT32 BusHertz, Start From, const std::vector<UINT8> &Image);
