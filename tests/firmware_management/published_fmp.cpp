#include "published_fmp.h"

#include <gtest/gtest.h>

std::string Narrow(const CHAR16 *Text) {
  if (Text == nullptr) {
    return "<NULL>";
  }
  std::string Result;
  for (; *Text != 0; ++Text) {
    Result += *Text < 0x80 ? (char)*Text : '?';
  }
  return Result;
}

EFI_FIRMWARE_MANAGEMENT_PROTOCOL *PublishedFmp(const FmpPlatform &Platform) {
  const std::vector<VOID *> Installed =
      Platform.InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID);
  EXPECT_EQ(1u, Installed.size()) << "published interfaces";
  return Installed.size() == 1 ? (EFI_FIRMWARE_MANAGEMENT_PROTOCOL *)Installed[0] : nullptr;
}

EFI_FIRMWARE_IMAGE_DESCRIPTOR ReadDescriptor(const FmpPlatform &Platform) {
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor;
  std::memset(&Descriptor, 0xCC, sizeof(Descriptor));
  UINTN Size = sizeof(Descriptor);
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(Platform);
  if (Interface == nullptr) {
    return Descriptor;
  }
  EXPECT_EQ(EFI_SUCCESS,
            Interface->GetImageInfo(Interface, &Size, &Descriptor, &DescriptorVersion,
                                    &DescriptorCount, &DescriptorSize, nullptr, nullptr));
  return Descriptor;
}

std::string TakeAbortReason(FmpPlatform &Platform, CHAR16 *AbortReason) {
  const std::string Text = Narrow(AbortReason);
  if (AbortReason != nullptr) {
    const auto Allocation = Platform.Pool.find(AbortReason);
    EXPECT_NE(Platform.Pool.end(), Allocation) << "AbortReason is no pool memory";
    if (Allocation != Platform.Pool.end()) {
      EXPECT_EQ(EfiBootServicesData, Allocation->second.first);
      EXPECT_EQ((Text.size() + 1) * sizeof(CHAR16), Allocation->second.second);
    }
    EXPECT_EQ(EFI_SUCCESS, Platform.SystemTable()->BootServices->FreePool(AbortReason));
  }
  return Text;
}
