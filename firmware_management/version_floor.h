// The version in effect and the floor, the lowest count accepted, of one controller's image, each
// image apart from the other. The version is what the controller runs when the flash service
// reports it with a version, else the recorded one: the count of the capsule last applied, or
// before any, the PD driver's numbers. The floor is the highest of every witness: the recorded
// version, the running one, and the count of an attempt whose end is not known yet (its image may
// run). A read that fails is no witness of a lower one.
#pragma once

#include "uefi/base_types.h"

struct VersionsInEffect {
  UINT32 Version;
  UINT32 Lowest;
};
// Of controller Target's image (0: the first controller's).
VersionsInEffect CurrentVersions(UINTN Target);
