# U-Boot script (boot.scr on the boot disk, made by make-key-enrolment): enrols the Secure Boot
# variables from the disk's files while the firmware is in setup mode, db, KEK and dbx (when the
# disk holds one) first, PK last, which ends setup mode and turns enforcement on. Distro boot
# runs it before it looks for EFI/BOOT; the script then boots the framework itself, so that it
# runs once: should it return, the script powers the machine off (or resets it, where U-Boot
# cannot power off) instead of letting distro boot go on and start it a second time. make-key-enrolment puts the architecture's boot file
# (bootx64.efi, bootaa64.efi) in place of @BOOT_FILE@.
echo "enrol-keys: enrolling Secure Boot variables from ${devtype} ${devnum}:${distro_bootpart}"
for variable in db KEK dbx PK; do
  if test -e ${devtype} ${devnum}:${distro_bootpart} ${variable}.auth; then
    load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} ${variable}.auth
    if setenv -e -nv -bs -rt -at -i ${kernel_addr_r}:${filesize} ${variable}; then
      echo "enrol-keys: ${variable} enrolled from ${variable}.auth (${filesize} bytes)"
    else
      echo "enrol-keys: ${variable} NOT enrolled from ${variable}.auth"
    fi
  fi
done
printenv -e SecureBoot
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} efi/boot/@BOOT_FILE@
bootefi ${kernel_addr_r} ${fdtcontroladdr}
echo "enrol-keys: the framework did not start or returned to U-Boot: powering off"
poweroff
# U-Boot's x86 QEMU build has no poweroff command: a reset ends QEMU as well (-no-reboot).
reset
