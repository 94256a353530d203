#include "tools/demo_framework/os_view_report.h"

#include "tools/demo_framework/console.h"
#include "tools/demo_framework/controller_view.h"
#include "tools/demo_framework/firmware_management_view.h"
#include "uefi/capsule.h"
#include "uefi/global_variable.h"

namespace {

// Load options and capsule results are a few hundred bytes; a longer value is reported by its
// size only.
constexpr UINTN LargestValue = 4096;
// "Boot0001", "Capsule0000": a name and four hexadecimal digits.
constexpr UINTN NumberedNameLength = 11;

struct NumberedName {
  CHAR16 Text[NumberedNameLength + 1];
};

NumberedName MakeNumberedName(const CHAR16 *Prefix, UINT16 Number) {
  static constexpr CHAR16 Digits[] = u"0123456789ABCDEF";
  NumberedName Name{};
  UINTN Length = 0;
  while (Prefix[Length] != 0 && Length + 4 < NumberedNameLength) {
    Name.Text[Length] = Prefix[Length];
    Length++;
  }
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Name.Text[Length++] = Digits[(Number >> Shift) & 0xF];
  }
  Name.Text[Length] = 0;
  return Name;
}

struct VariableValue {
  EFI_STATUS Status;
  UINT32 Attributes;
  UINTN Size;
  UINT8 *Data; // pool memory while Status is EFI_SUCCESS
};

VariableValue ReadVariable(const EFI_SYSTEM_TABLE *SystemTable, const CHAR16 *Name,
                           const EFI_GUID &Guid) {
  VariableValue Value{};
  EFI_RUNTIME_SERVICES *Runtime = SystemTable->RuntimeServices;
  Value.Status = Runtime->GetVariable(Name, &Guid, &Value.Attributes, &Value.Size, nullptr);
  // EFI_SUCCESS here is an empty value, which needs no buffer.
  if (Value.Status != EFI_BUFFER_TOO_SMALL) {
    return Value;
  }
  if (Value.Size > LargestValue) {
    return Value;
  }
  Value.Status =
      SystemTable->BootServices->AllocatePool(EfiLoaderData, Value.Size, (VOID **)&Value.Data);
  if (!EfiIsError(Value.Status)) {
    Value.Status = Runtime->GetVariable(Name, &Guid, &Value.Attributes, &Value.Size, Value.Data);
    if (EfiIsError(Value.Status)) {
      SystemTable->BootServices->FreePool(Value.Data);
      Value.Data = nullptr;
    }
  }
  return Value;
}

void Release(const EFI_SYSTEM_TABLE *SystemTable, VariableValue &Value) {
  if (Value.Status == EFI_SUCCESS && Value.Data != nullptr) {
    SystemTable->BootServices->FreePool(Value.Data);
  }
  Value = VariableValue{};
}

// One variable's line, when the firmware has it; a value that could not be read is named with
// its status on a line of its own, which the host does not take for a variable.
void ReportVariable(const CHAR16 *Name, const EFI_GUID &Guid, const VariableValue &Value) {
  if (Value.Status == EFI_NOT_FOUND) {
    return;
  }
  if (Value.Status != EFI_SUCCESS) {
    Report(u"OS view unread  %s %g: %r (%,lu bytes)\n", Name, &Guid, Value.Status, Value.Size);
    return;
  }
  Report(u"OS view: variable %s %g attributes 0x%08X data ", Name, &Guid, Value.Attributes);
  // In pieces: the console writes one line buffer at a time.
  constexpr UINTN BytesAPiece = 64;
  for (UINTN Start = 0; Start < Value.Size; Start += BytesAPiece) {
    CHAR16 Piece[BytesAPiece * 2 + 1];
    static constexpr CHAR16 Digits[] = u"0123456789abcdef";
    UINTN Length = 0;
    for (UINTN Index = Start; Index < Value.Size && Index < Start + BytesAPiece; Index++) {
      Piece[Length++] = Digits[Value.Data[Index] >> 4];
      Piece[Length++] = Digits[Value.Data[Index] & 0xF];
    }
    Piece[Length] = 0;
    Report(u"%s", Piece);
  }
  Report(u"\n");
}

void ReportNamedVariable(const EFI_SYSTEM_TABLE *SystemTable, const CHAR16 *Name,
                         const EFI_GUID &Guid) {
  VariableValue Value = ReadVariable(SystemTable, Name, Guid);
  ReportVariable(Name, Guid, Value);
  Release(SystemTable, Value);
}

// The boot entries that BootOrder lists, after BootOrder itself.
void ReportBootEntries(const EFI_SYSTEM_TABLE *SystemTable) {
  VariableValue Order = ReadVariable(SystemTable, u"BootOrder", EFI_GLOBAL_VARIABLE_GUID);
  ReportVariable(u"BootOrder", EFI_GLOBAL_VARIABLE_GUID, Order);
  if (Order.Status == EFI_SUCCESS) {
    for (UINTN Index = 0; Index + 1 < Order.Size; Index += 2) {
      const UINT16 Number = (UINT16)(Order.Data[Index] | (Order.Data[Index + 1] << 8));
      ReportNamedVariable(SystemTable, MakeNumberedName(u"Boot", Number).Text,
                          EFI_GLOBAL_VARIABLE_GUID);
    }
  }
  Release(SystemTable, Order);
}

// CapsuleMax, CapsuleLast and the result that CapsuleLast names, when the firmware has processed
// capsules.
void ReportCapsuleResults(const EFI_SYSTEM_TABLE *SystemTable) {
  ReportNamedVariable(SystemTable, u"CapsuleMax", EFI_CAPSULE_REPORT_GUID);
  VariableValue Last = ReadVariable(SystemTable, u"CapsuleLast", EFI_CAPSULE_REPORT_GUID);
  ReportVariable(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID, Last);
  if (Last.Status == EFI_SUCCESS && Last.Size == NumberedNameLength * sizeof(CHAR16)) {
    NumberedName Name{};
    __builtin_memcpy(Name.Text, Last.Data, Last.Size);
    Name.Text[NumberedNameLength] = 0;
    ReportNamedVariable(SystemTable, Name.Text, EFI_CAPSULE_REPORT_GUID);
  }
  Release(SystemTable, Last);
}

// Every entry of the ESRT, in the order the firmware lists them.
void ReportEsrtEntries(const EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_SYSTEM_RESOURCE_TABLE *Esrt = FindEsrt(SystemTable);
  if (Esrt == nullptr) {
    return;
  }
  const EFI_SYSTEM_RESOURCE_ENTRY *Entries = EsrtEntries(Esrt);
  for (UINT32 Entry = 0; Entry < Esrt->FwResourceCount; Entry++) {
    const EFI_SYSTEM_RESOURCE_ENTRY &E = Entries[Entry];
    Report(u"OS view: ESRT entry %u: fw_class %g fw_type %u fw_version %u "
           u"lowest_supported_fw_version %u capsule_flags 0x%x last_attempt_version %u "
           u"last_attempt_status %u\n",
           Entry, &E.FwClass, E.FwType, E.FwVersion, E.LowestSupportedFwVersion, E.CapsuleFlags,
           E.LastAttemptVersion, E.LastAttemptStatus);
  }
}

} // namespace

bool ReportOsView(const EFI_SYSTEM_TABLE *SystemTable) {
  const PdDescriptorView Descriptor = ReadPdDescriptor(SystemTable->BootServices);
  if (EfiIsError(Descriptor.Status)) {
    Report(u"FMP descriptor  %r: no firmware-management instance describes the PD firmware\n",
           Descriptor.Status);
  } else {
    Report(u"FMP descriptor  Version 0x%08X, LowestSupportedImageVersion 0x%08X\n",
           Descriptor.Version, Descriptor.LowestSupportedImageVersion);
    Report(u"                LastAttemptVersion 0x%08X, LastAttemptStatus %s\n",
           Descriptor.LastAttemptVersion, LastAttemptStatusName(Descriptor.LastAttemptStatus));
  }
  const PdEsrtView Esrt = ReadPdEsrtEntry(SystemTable);
  ReportPdEsrtEntry(u"ESRT entry     ", Esrt);
  ReportControllerView(u"PD controller   runs", ReadControllerView(SystemTable->BootServices));

  ReportEsrtEntries(SystemTable);
  static constexpr const CHAR16 *GlobalNames[] = {
      u"OsIndicationsSupported",
      u"OsIndications",
      u"BootCurrent",
      u"BootNext",
      u"SecureBoot",
      u"SetupMode",
  };
  for (const CHAR16 *Name : GlobalNames) {
    ReportNamedVariable(SystemTable, Name, EFI_GLOBAL_VARIABLE_GUID);
  }
  ReportBootEntries(SystemTable);
  ReportCapsuleResults(SystemTable);
  Report(u"OS view: end\n");
  return Esrt.EntryFound && !EfiIsError(Descriptor.Status);
}
