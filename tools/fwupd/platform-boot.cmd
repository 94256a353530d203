# U-Boot script (boot.scr on the boot disk, made by tools/fwupd/run-firmware-boot): the boot of a
# platform that carries the PD drivers, as the machine under an operating system boots it.
# Distro boot runs it before it looks for EFI/BOOT. In order:
# - the platform's boot entry: Boot0001 starts the boot file from this disk (the framework,
#   which reports what the operating system will read), and BootOrder lists it. An OS's update
#   tool reads them, and the firmware finds the EFI system partition of capsules on disk by them;
# - the variables that the operating system set before it rebooted (@VARIABLES@: lines made by
#   run-firmware-boot from what the update tool left, e.g. OsIndications);
# - the drivers, as a platform's firmware would start them: the simulated flash, the
#   firmware-management driver, the PD driver;
# - the capsules on disk: U-Boot looks for them at its first UEFI initialisation, which the first
#   command above already ran, before any driver of ours existed. A platform with the drivers
#   built in needs no such step. With OsIndications asking for it and capsules in
#   \EFI\UpdateCapsule, U-Boot applies them, deletes them and resets the machine; otherwise it
#   returns at once;
# - the boot manager, which starts Boot0001. Should it return, the machine is powered off (or
#   reset, where U-Boot cannot power off), so that distro boot does not start the boot file again.
# run-firmware-boot puts the architecture's boot file (bootx64.efi, bootaa64.efi) in place of
# @BOOT_FILE@.
echo "platform: booting from ${devtype} ${devnum}:${distro_bootpart}"
efidebug boot add -b 1 PD-PLATFORM ${devtype} ${devnum}:${distro_bootpart} efi/boot/@BOOT_FILE@
efidebug boot order 1
@VARIABLES@
for driver in PdSimulatedFlash TiPdFirmwareManagement TiPdUpdateDriver; do
  load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} pd/${driver}.efi
  bootefi ${kernel_addr_r} ${fdtcontroladdr}
  echo "platform: ${driver}.efi handed to the firmware"
done
echo "platform: capsules on disk"
efidebug capsule disk-update
echo "platform: boot manager"
bootefi bootmgr ${fdtcontroladdr}
echo "platform: the boot manager returned: powering off"
poweroff
reset
