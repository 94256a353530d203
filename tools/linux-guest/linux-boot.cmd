# U-Boot script (boot.scr on the boot disk, made by tools/linux-guest/run-linux-boot): the boot of
# a platform that carries the PD drivers and starts Linux. Distro boot runs it before it looks
# for EFI/BOOT. In order:
# - the drivers, as a platform's firmware would start them: the simulated flash, the
#   firmware-management driver (which the firmware's ESRT then lists), the PD driver;
# - Linux: Debian's kernel, started through its EFI stub, which loads the initramfs named by
#   initrd= on its command line from this same volume. Should it return, the machine is powered
#   off (or reset, where U-Boot cannot power off), so that distro boot goes no further.
echo "platform: booting Linux from ${devtype} ${devnum}:${distro_bootpart}"
for driver in PdSimulatedFlash TiPdFirmwareManagement TiPdUpdateDriver; do
  load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} pd/${driver}.efi
  bootefi ${kernel_addr_r} ${fdtcontroladdr}
  echo "platform: ${driver}.efi handed to the firmware"
done
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} vmlinuz
echo "platform: starting Linux (${filesize} bytes)"
setenv bootargs "console=ttyAMA0 initrd=initrd.gz"
bootefi ${kernel_addr_r} ${fdtcontroladdr}
echo "platform: Linux returned: powering off"
poweroff
reset
