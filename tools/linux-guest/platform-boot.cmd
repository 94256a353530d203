# U-Boot script (boot.scr on the boot disk, made by tools/linux-guest/run-linux-boot): the boot of
# a platform that carries the PD drivers and starts Linux, as the machine under an operating system
# boots it. Distro boot runs it before it looks for EFI/BOOT. In order:
# - the platform's boot entry: Boot0001 starts Debian's kernel from this disk through its EFI
#   stub, with the command line as its load options (initrd= names the initramfs beside it, which
#   the stub loads from the same volume), and BootOrder lists it. The firmware finds the EFI system
#   partition of capsules on disk by it, and an operating system's update tool reads it;
# - the drivers, as a platform's firmware would start them: the I2C bus of the two PD controllers
#   (PdControllerBus.efi, test equipment standing for the platform's I2C stack), the flash service,
#   the firmware-management driver (which the firmware's ESRT then lists), the PD driver; before
#   them, when a test run put it on the disk, the fault injection (test equipment, with its setting
#   pd/power-cut.txt), which must see the flash service arrive;
# - the capsules on disk: U-Boot looks for them at its first UEFI initialisation, which the first
#   command above already ran, before any driver of ours existed, so it is asked again now.
#   U-Boot applies them only when OsIndications asks for it, and this U-Boot offers the operating
#   system no runtime SetVariable: Linux cannot set the variable before it reboots. The platform
#   sets it in the operating system's stead, and only when fwupd left a capsule for one of its
#   devices, the two PD controllers' images (U-Boot's scripts cannot list a folder: fwupd names
#   the file after the ESRT entry's class, so the script tests each class's file), so that a boot
#   without an update writes no variable. U-Boot then applies every capsule in the folder, deletes
#   each, clears the request and resets the machine once. A firmware with runtime variable
#   writes needs no such step, and one with the drivers built in no second look either;
# - a capsule taken once and still waiting: the power failed (or the machine stopped) while the
#   firmware applied it. U-Boot clears the request before it applies a capsule, so that one is
#   taken once for each request and a capsule that stops the machine cannot do so at every boot.
#   The platform keeps that rule with a mark of its own (pd/capsule-taken, written before it asks
#   U-Boot, removed at the first boot that finds no capsule waiting): a capsule that waits with
#   the mark is deleted unapplied (U-Boot deletes each capsule after it applied it: what still
#   waits was not finished), and the operating system asks again by staging it anew (fwupd
#   reports the interrupted update failed: the firmware-management driver records it so). The
#   platform trusts what it finds on the disk, not what the commands answer (a disk driver may
#   report a refused write done): a capsule is applied only once its mark is found there, so a
#   disk that refuses the mark (a full or read-only FAT) leaves the capsule waiting unapplied, and
#   a taken capsule that is still found after its deletion keeps the mark, so that no later boot
#   applies it. The console says either, and the boot goes on;
# - the boot manager, which starts Boot0001. Should it return, the machine is powered off (or
#   reset, where U-Boot cannot power off), so that distro boot goes no further.
# run-linux-boot puts the architecture's kernel command line (GUEST_KERNEL_ARGS of arch/NAME.conf)
# in place of @KERNEL_ARGS@ and the ESRT classes of the PD firmware's images 1 and 2 (controllers 0
# and 1) in place of @PD_FW_CLASS_1@ and @PD_FW_CLASS_2@.
echo "platform: booting from ${devtype} ${devnum}:${distro_bootpart}"
efidebug boot add -b 1 Linux ${devtype} ${devnum}:${distro_bootpart} vmlinuz -s "@KERNEL_ARGS@ initrd=initrd.gz"
efidebug boot order 1
if test -e ${devtype} ${devnum}:${distro_bootpart} pd/PdFaultInjection.efi; then
  load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} pd/PdFaultInjection.efi
  bootefi ${kernel_addr_r} ${fdtcontroladdr}
  echo "platform: PdFaultInjection.efi (test equipment) handed to the firmware"
fi
for driver in PdControllerBus PdFlashService TiPdFirmwareManagement TiPdUpdateDriver; do
  load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} pd/${driver}.efi
  bootefi ${kernel_addr_r} ${fdtcontroladdr}
  echo "platform: ${driver}.efi handed to the firmware"
done
setenv taken pd/capsule-taken
setenv waiting no
for capsule in EFI/UpdateCapsule/fwupd-@PD_FW_CLASS_1@.cap EFI/UpdateCapsule/fwupd-@PD_FW_CLASS_2@.cap; do
  if test -e ${devtype} ${devnum}:${distro_bootpart} ${capsule}; then
    setenv waiting yes
  fi
done
if test "${waiting}" = yes; then
  if test -e ${devtype} ${devnum}:${distro_bootpart} ${taken}; then
    setenv kept no
    for capsule in EFI/UpdateCapsule/fwupd-@PD_FW_CLASS_1@.cap EFI/UpdateCapsule/fwupd-@PD_FW_CLASS_2@.cap; do
      if test -e ${devtype} ${devnum}:${distro_bootpart} ${capsule}; then
        fatrm ${devtype} ${devnum}:${distro_bootpart} ${capsule}
        if test -e ${devtype} ${devnum}:${distro_bootpart} ${capsule}; then
          echo "platform: the capsule ${capsule} was taken at an earlier boot that did not finish and cannot be deleted: not applied, its mark stays"
          setenv kept yes
        else
          echo "platform: the capsule ${capsule} was taken at an earlier boot that did not finish: deleted unapplied"
        fi
      fi
    done
    if test "${kept}" = no; then
      fatrm ${devtype} ${devnum}:${distro_bootpart} ${taken}
      if test -e ${devtype} ${devnum}:${distro_bootpart} ${taken}; then
        echo "platform: the mark pd/capsule-taken cannot be removed: a capsule that waits with it will be deleted unapplied"
      fi
    fi
  else
    fatwrite ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} ${taken} 1
    if test -e ${devtype} ${devnum}:${distro_bootpart} ${taken}; then
      echo "platform: a capsule waits in EFI/UpdateCapsule: OsIndications asks for it"
      setenv -e -nv -bs -rt OsIndications =0x0000000000000004
      efidebug capsule disk-update
      echo "platform: the capsule was not applied"
    else
      echo "platform: a capsule waits in EFI/UpdateCapsule, but the mark pd/capsule-taken cannot be written: not applied at this boot"
    fi
  fi
elif test -e ${devtype} ${devnum}:${distro_bootpart} ${taken}; then
  fatrm ${devtype} ${devnum}:${distro_bootpart} ${taken}
  if test -e ${devtype} ${devnum}:${distro_bootpart} ${taken}; then
    echo "platform: the mark pd/capsule-taken cannot be removed: a capsule that waits with it will be deleted unapplied"
  fi
fi
echo "platform: starting Linux"
bootefi bootmgr ${fdtcontroladdr}
echo "platform: the boot manager returned: powering off"
poweroff
reset
