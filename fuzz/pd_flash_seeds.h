// Seed inputs of the PD flash fuzz target: the flashes of the boot rule's test table (valid,
// erased, torn and altered headers, damaged and half-programmed regions, both regions valid,
// blank), each encoded with EncodePdFlashFuzzInput (fuzz/pd_flash_input.h). `make fuzz-corpus`
// writes them into fuzz/corpus/pd_flash/. More flash states, such as those of a fault table, join
// them as whole flashes in the table of pd_flash_seeds.cpp; a host program that makes flashes at
// build time writes their encodings into <build>/fuzz/corpus/pd_flash/ instead, which
// fuzz/run-fuzzers reads as well.
#pragma once

#include "fuzz/pd_flash_input.h"

std::vector<std::vector<UINT8>> PdFlashSeeds();
