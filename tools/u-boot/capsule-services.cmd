# U-Boot script (boot.scr on the boot disk, made by tools/u-boot/check-capsule-services): shows
# what the capsule-capable build does with capsules, through U-Boot's own efidebug command, before
# the demo framework boots. Distro boot runs it before it looks for EFI/BOOT. It prints the ESRT
# and the configuration tables, hands each capsule of the disk's capsules/ folder to
# UpdateCapsule (efidebug capsule update calls U-Boot's UpdateCapsule itself) and says whether it
# was applied, then boots the framework; should that return, it powers the machine off.
echo "capsule-services: ESRT at boot"
efidebug capsule esrt
echo "capsule-services: configuration tables"
efidebug tables
for capsule in unsigned signed signed-without-persist unknown-image-type; do
  load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} capsules/${capsule}.cap
  echo "capsule-services: UpdateCapsule ${capsule}.cap"
  if efidebug capsule update -v ${kernel_addr_r}; then
    echo "capsule-services: ${capsule}.cap applied"
  else
    echo "capsule-services: ${capsule}.cap not applied"
  fi
done
echo "capsule-services: ESRT after the capsules"
efidebug capsule esrt
echo "capsule-services: done"
load ${devtype} ${devnum}:${distro_bootpart} ${kernel_addr_r} efi/boot/bootaa64.efi
bootefi ${kernel_addr_r} ${fdtcontroladdr}
echo "capsule-services: the framework did not start or returned to U-Boot: powering off"
poweroff
