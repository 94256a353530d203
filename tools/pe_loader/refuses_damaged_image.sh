#!/bin/sh
# refuses_damaged_image.sh <pe_loader> <image.efi> <scratch directory>
# A copy of the image whose subsystem says "EFI application" must be refused: non-zero exit and
# a message that names the subsystem. Nothing of the copy may run.
set -eu
loader=$1
image=$2
scratch=$3
damaged=$scratch/damaged-subsystem.efi
cp "$image" "$damaged"
# The subsystem is the 16-bit field at byte 68 of the optional header, which starts 24 bytes
# after the PE signature; the signature's offset is the 32-bit value at byte 60.
pe=$(od -An -tu4 -j60 -N4 "$image" | tr -d ' ')
printf '\012' | dd of="$damaged" bs=1 seek=$((pe + 24 + 68)) conv=notrunc status=none
if "$loader" "$damaged" >"$scratch/damaged.out" 2>&1; then
  echo "pe_loader accepted an image with a wrong subsystem"
  exit 1
fi
cat "$scratch/damaged.out"
if ! grep -q "refused: subsystem 10 is not EFI boot-service driver (11)" "$scratch/damaged.out"; then
  echo "pe_loader failed without naming the subsystem"
  exit 1
fi
if grep -q "RUN" "$scratch/damaged.out"; then
  echo "pe_loader ran tests on a refused image"
  exit 1
fi
