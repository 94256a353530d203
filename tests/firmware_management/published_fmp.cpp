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

std::vector<EFI_FIRMWARE_IMAGE_DESCRIPTOR> ReadDescriptors(const FmpPlatform &Platform) {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(Platform);
  if (Interface == nullptr) {
    return {};
  }
  UINTN Size = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  EXPECT_EQ(EFI_BUFFER_TOO_SMALL,
            Interface->GetImageInfo(Interface, &Size, nullptr, &DescriptorVersion, &DescriptorCount,
                                    &DescriptorSize, nullptr, nullptr));
  const UINTN Count = Size / sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  EXPECT_EQ(Count * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR), Size) << "whole descriptors";
  std::vector<EFI_FIRMWARE_IMAGE_DESCRIPTOR> Descriptors(Count);
  std::memset(Descriptors.data(), 0xCC, Size);
  const UINTN Given = Size;
  EXPECT_EQ(EFI_SUCCESS,
            Interface->GetImageInfo(Interface, &Size, Descriptors.data(), &DescriptorVersion,
                                    &DescriptorCount, &DescriptorSize, nullptr, nullptr));
  EXPECT_EQ(Given, Size);
  EXPECT_EQ(Count, DescriptorCount);
  EXPECT_EQ(sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR), DescriptorSize);
  return Descriptors;
}

EFI_FIRMWARE_IMAGE_DESCRIPTOR ReadDescriptor(const FmpPlatform &Platform, UINT8 ImageIndex) {
  for (const EFI_FIRMWARE_IMAGE_DESCRIPTOR &Descriptor : ReadDescriptors(Platform)) {
    if (Descriptor.ImageIndex == ImageIndex) {
      return Descriptor;
    }
  }
  ADD_FAILURE() << "no descriptor of image " << unsigned(ImageIndex);
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Missing;
  std::memset(&Missing, 0xCC, sizeof(Missing));
  return Missing;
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
