#!/bin/sh
# The guest's first process. Mounts what the kernel offers, loads the modules the guest needs (in
# the order of /modules/order, each after those it depends on) and prints the firmware's ESRT as
# Linux reads it, one "guest: esrt" line an entry. It mounts the guest's own root disk (ext4,
# label pd-guest-root, which holds fwupd and its state) with the EFI system partition at
# /boot/efi and the kernel's file systems inside. When the boot disk carries a plan
# (pd-loop/steps.txt on the EFI system partition, one step a line, cabinets beside it), it runs
# the steps that the root's own record (/var/lib/pd-loop/done) says are not done yet, up to an
# install, which ends the boot:
#   details CABINET  fwupd reads the cabinet back
#   refuse CABINET   fwupd must refuse to install the cabinet and stage nothing
#   install CABINET...  fwupd lists the devices and installs each cabinet; the guest reboots
#   report           fwupd lists the devices and reports the last update's result of each PD
#                    firmware device (one ESRT class a line in pd-loop/device-guid)
# fwupd's words are shown as "fwupd: " lines. Without a plan, or once every step is done, the
# guest powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
say() { echo "guest: $*"; }
say "/init started, $(cut -d' ' -f1 /proc/uptime) s after the kernel started ($(uname -r)," \
  "$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo) MiB of memory)"
while read -r module; do
  insmod "/modules/$module" || say "insmod $module failed"
done </modules/order
efivars=/sys/firmware/efi/efivars
if mount -t efivarfs efivarfs $efivars; then
  set -- $efivars/*
  say "efivarfs mounted ($(awk -v at=$efivars '$2 == at { print $4 }' /proc/mounts)), $# variables"
else
  say "efivarfs could not be mounted"
fi
found=0
for entry in /sys/firmware/efi/esrt/entries/*; do
  [ -d "$entry" ] || continue
  found=$((found + 1))
  say "esrt $(basename "$entry") fw_class=$(cat "$entry/fw_class")" \
    "fw_version=$(cat "$entry/fw_version")" \
    "last_attempt_version=$(cat "$entry/last_attempt_version")" \
    "last_attempt_status=$(cat "$entry/last_attempt_status")"
done
[ "$found" -gt 0 ] || say "no ESRT entries"

root=/root
esp=$root/boot/efi
finish() {
  sync
  for mounted in $esp $root/tmp $root/run $root/dev $root/sys $root/proc $root; do
    umount -l "$mounted" 2>/dev/null
  done
  sync
  if [ "$1" = reboot ]; then
    say "rebooting"
    reboot -f
  fi
  say "powering off"
  poweroff -f
}

# The root disk, by its label; the EFI system partition: the FAT partition of the boot disk.
root_disk=$(findfs LABEL=pd-guest-root 2>/dev/null)
if [ -z "$root_disk" ]; then
  say "no root disk (no file system labelled pd-guest-root)"
  finish
fi
mount -t ext4 "$root_disk" $root || finish
say "root $root_disk mounted ($(awk -v at=$root '$2 == at { print $4 }' /proc/mounts))"
for partition in /dev/vd?1 /dev/sd?1; do
  [ -b "$partition" ] || continue
  if mount -t vfat "$partition" $esp 2>/dev/null; then
    [ -f $esp/boot.scr ] && break
    umount $esp
  fi
done
if ! awk -v at=$esp '$2 == at { found = 1 } END { exit !found }' /proc/mounts; then
  say "no EFI system partition with the platform's boot.scr"
  finish
fi
say "EFI system partition $partition mounted at /boot/efi"
mount --rbind /proc $root/proc
mount --rbind /sys $root/sys
mount --rbind /dev $root/dev
mount -t tmpfs tmpfs $root/run
mount -t tmpfs tmpfs $root/tmp

plan=$esp/pd-loop/steps.txt
record=$root/var/lib/pd-loop/done
[ -f "$plan" ] || finish
mkdir -p "$(dirname $record)"
[ -f $record ] || echo 0 >$record

# fwupd as it is, in the guest's root; the EFI system partition is where it finds it. Its output
# goes to fwupd.out; the console gets its lines as "fwupd: " lines, without the progress lines.
out=$root/tmp/fwupd.out
# shown: an extended regular expression of the lines to show (default: all).
shown=.
fwupd() {
  say "fwupdtool $*"
  started=$(cut -d' ' -f1 /proc/uptime)
  FWUPD_UEFI_ESP_PATH=/boot/efi HOME=/root LC_ALL=C.UTF-8 \
    chroot $root /usr/bin/fwupdtool "$@" --plugins uefi-capsule >$out 2>&1
  status=$?
  tr '\r' '\n' <$out | grep -v -e '^ *$' -e '%$' | grep -E -- "$shown" | sed 's/^/fwupd: /'
  say "fwupdtool $1 ended with status $status after" \
    "$(awk -v from="$started" '{ printf "%.1f", $1 - from }' /proc/uptime) s"
  return $status
}
staged() { (cd $esp && ls EFI/UpdateCapsule 2>/dev/null | tr '\n' ' '); }
# The fwupd device id of the device whose GUID is the class $1, from the get-devices output $2.
device_id() {
  awk -v class="$1" '/Device ID:/ { id = $NF } $0 ~ "GUID: +" class { print id; exit }' "$2"
}

# The plan's steps from the first one not done, up to an install, which ends the boot. A step
# counts as done before it runs, so that none runs twice.
while :; do
  done_steps=$(cat $record)
  line=$(sed -n "$((done_steps + 1))p" "$plan")
  if [ -z "$line" ]; then
    say "every step of the plan is done ($done_steps)"
    finish
  fi
  echo $((done_steps + 1)) >$record
  sync
  set -- $line
  say "step $((done_steps + 1)): $line"
  case "$1" in
  details)
    # fwupd reads the cabinet back.
    fwupd get-details "/boot/efi/pd-loop/$2"
    ;;
  refuse)
    # fwupd must refuse to install the cabinet, and stage nothing.
    before=$(staged)
    if fwupd install "/boot/efi/pd-loop/$2" -y --no-reboot-check; then
      say "FAIL: fwupd installed $2"
    elif [ "$(staged)" != "$before" ]; then
      say "FAIL: fwupd refused $2 but staged $(staged)"
    else
      say "fwupd refused $2; nothing staged"
    fi
    ;;
  install)
    # fwupd lists the devices, installs each cabinet and leaves their capsules on the EFI system
    # partition; the machine reboots into the firmware, which applies them all.
    fwupd get-devices
    shift
    for cabinet in "$@"; do
      fwupd install "/boot/efi/pd-loop/$cabinet" -y --no-reboot-check
    done
    say "staged on the EFI system partition: $(staged)"
    finish reboot
    ;;
  report)
    # After the update: the devices as fwupd lists them now, and the result fwupd recorded for
    # each PD firmware device.
    fwupd get-devices
    cp $out $root/tmp/devices.out
    # The lines of the record that tell the outcome (the rest describes the machine).
    shown='^ *(DeviceId|Guid|Version|UpdateState|UpdateError|LastAttemptStatus|LastAttemptVersion|CapsuleApplyMethod):'
    for class in $(cat $esp/pd-loop/device-guid); do
      id=$(device_id "$class" $root/tmp/devices.out)
      fwupd get-results "${id:-unknown}"
    done
    shown=.
    say "left on the EFI system partition: $(staged)"
    ;;
  *)
    say "unknown step $1"
    finish
    ;;
  esac
done
