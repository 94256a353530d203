// One controller's whole update of a 128 KiB image as the model counts its time (commands,
// polls, read-back, verify and reset included) against the physical limit, at 400 kHz and 1 MHz:
// printed, not judged here (the benchmark reports it).
#include "update_time.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(PdControllerUpdateTime, PrintsTheModelledTimeAgainstThePhysicalLimit) {
  for (UINT32 BusHertz : {400000U, 1000000U}) {
    for (Start From : {Start::Region0Runs, Start::Region1Runs, Start::Blank}) {
      const UpdateTime Time = MeasureUpdate(BusHertz, From, NewImage());
      EXPECT_EQ(Time.Written, TRUE) << BusHertz << " Hz, " << StartName(From);
      std::printf("update at %7u Hz from %-13s: %8.1f ms, limit %8.1f ms, ratio %.3f "
                  "(%u transfers, %u commands)\n",
                  BusHertz, StartName(From), Time.ModelledNanoseconds / 1e6,
                  Time.LimitNanoseconds / 1e6, Time.Ratio(), Time.Transfers, Time.Commands);
    }
  }
}

} // namespace
