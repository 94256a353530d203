#!/bin/sh
# The guest's first process: mounts what the kernel offers, loads the modules the guest needs (in
# the order of /modules/order, each after those it depends on), prints the firmware's ESRT as
# Linux reads it, one "guest: esrt" line an entry, and powers the machine off. The boot disk's
# FAT partition is mounted (read-only) and listed to show that the guest can reach it.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "guest: /init started, $(cut -d' ' -f1 /proc/uptime) s after the kernel started ($(uname -r)," \
  "$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo) MiB of memory)"
while read -r module; do
  insmod "/modules/$module" || echo "guest: insmod $module failed"
done </modules/order
if mount -t efivarfs efivarfs /sys/firmware/efi/efivars; then
  set -- /sys/firmware/efi/efivars/*
  options=$(awk '$2 == "/sys/firmware/efi/efivars" { print $4 }' /proc/mounts)
  echo "guest: efivarfs mounted ($options), $# variables"
else
  echo "guest: efivarfs could not be mounted"
fi
for partition in /dev/vd?1; do
  [ -b "$partition" ] || continue
  if mount -t vfat -o ro "$partition" /esp 2>/dev/null; then
    echo "guest: $partition mounted as FAT: $(cd /esp && echo *)"
    umount /esp
  fi
done
found=0
for entry in /sys/firmware/efi/esrt/entries/*; do
  [ -d "$entry" ] || continue
  found=$((found + 1))
  echo "guest: esrt $(basename "$entry") fw_class=$(cat "$entry/fw_class")" \
    "fw_version=$(cat "$entry/fw_version")" \
    "last_attempt_version=$(cat "$entry/last_attempt_version")" \
    "last_attempt_status=$(cat "$entry/last_attempt_status")"
done
[ "$found" -gt 0 ] || echo "guest: no ESRT entries"
echo "guest: powering off"
poweroff -f
