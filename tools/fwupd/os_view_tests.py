#!/usr/bin/env python3
"""os-view without fwupd: the reading of firmware reports, the files it lays out in Linux's
formats, and what prepare, staged and refresh do to a view.

  os_view_tests.py [unittest options]
"""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
OS_VIEW_PATH = os.path.join(HERE, "os-view")
FIXTURES = os.path.join(HERE, "fixtures")
_loader = importlib.machinery.SourceFileLoader("os_view", OS_VIEW_PATH)
_spec = importlib.util.spec_from_loader("os_view", _loader)
os_view = importlib.util.module_from_spec(_spec)
_loader.exec_module(os_view)

GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
PD = "F167CCFE-C7BB-434D-A593-8B1B81E24F08"
ENTRY = (f"OS view: ESRT entry 0: fw_class {PD} fw_type 0 fw_version 65537"
         " lowest_supported_fw_version 65537 capsule_flags 0x0 last_attempt_version 0"
         " last_attempt_status 0")
BOOT_ORDER = f"OS view: variable BootOrder {GLOBAL} attributes 0x00000007 data 0100"
END = "OS view: end"


def write_log(folder, lines, name="console.log"):
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(("\r\n".join(lines) + "\r\n").encode())
    return path


def read(path, mode="r"):
    with open(path, mode) as file:
        return file.read()


def os_view_command(*arguments):
    return subprocess.run([sys.executable, OS_VIEW_PATH, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


class ReportReading(unittest.TestCase):
    # Each log is refused, with the reason that names what is wrong.
    REFUSED = [
        ("no report at all", ["U-Boot", "PD demo framework: PASS"], "no complete report"),
        ("no closing line", [ENTRY, BOOT_ORDER], "the log ends inside a report"),
        ("a report after the last end left open", [ENTRY, END, ENTRY],
         "the log ends inside a report (line 4 starts it"),
        ("entry 1 first", [ENTRY.replace("entry 0:", "entry 1:"), END],
         "ESRT entry 1 where entry 0 is due"),
        ("entry 0 twice", [ENTRY, ENTRY, END], "ESRT entry 0 where entry 1 is due"),
        ("a version above 32 bits", [ENTRY.replace("fw_version 65537", "fw_version 4294967296"),
                                     END], "fw_version 4294967296 does not fit in 32 bits"),
        ("decimal capsule flags", [ENTRY.replace("capsule_flags 0x0", "capsule_flags 0"), END],
         "not a line of the OS view"),
        ("a field missing", [ENTRY.replace(" fw_type 0", ""), END], "not a line of the OS view"),
        ("attributes of 4 digits", [BOOT_ORDER.replace("0x00000007", "0x0007"), END],
         "not a line of the OS view"),
        ("an odd number of data digits", [BOOT_ORDER.replace("data 0100", "data 010"), END],
         "odd number of hexadecimal digits"),
        ("a name that is a path", [BOOT_ORDER.replace("BootOrder", "../BootOrder"), END],
         "is not letters, digits and underscores"),
        ("the same variable twice", [BOOT_ORDER, BOOT_ORDER.lower().replace(
            "os view: variable bootorder", "OS view: variable BootOrder"), END],
         "variable BootOrder 8be4df61-93ca-11d2-aa0d-00e098032b8c reported twice"),
        ("a line of another kind", ["OS view: ESRT has 1 entry", END],
         "not a line of the OS view: 'ESRT has 1 entry'"),
        ("a line cut short", [ENTRY[:60], END], "not a line of the OS view"),
    ]

    def test_refusals_name_the_fault(self):
        with tempfile.TemporaryDirectory() as folder:
            for case, lines, reason in self.REFUSED:
                with self.subTest(case):
                    log = write_log(folder, ["U-Boot 2023.01"] + lines)
                    with self.assertRaises(os_view.ViewError) as refusal:
                        os_view.read_report(log)
                    self.assertIn(reason, str(refusal.exception))

    def test_the_last_complete_report_counts(self):
        with tempfile.TemporaryDirectory() as folder:
            first = ENTRY.replace("fw_version 65537", "fw_version 1")
            log = write_log(folder, ["noise", first, END, "reset", "[boot] " + ENTRY,
                                     "unrelated", "\x1b[0m" + BOOT_ORDER, END, "after"])
            report = os_view.read_report(log)
            self.assertEqual([entry.fw_version for entry in report.entries], [65537])
            self.assertEqual(report.variables, [os_view.Variable(
                "BootOrder", GLOBAL.lower(), 7, b"\x01\x00")])
            self.assertEqual(report.lines, [ENTRY, BOOT_ORDER, END])

    def test_every_field_and_its_bounds(self):
        with tempfile.TemporaryDirectory() as folder:
            entry = (f"OS view: ESRT entry 0: fw_class {PD} fw_type 4294967295 fw_version 0"
                     " lowest_supported_fw_version 1 capsule_flags 0xFFFFFFFF"
                     " last_attempt_version 4294967295 last_attempt_status 8")
            empty = f"OS view: variable CapsuleLast {GLOBAL} attributes 0x80000007 data "
            report = os_view.read_report(write_log(folder, [entry, empty, END]))
            self.assertEqual(report.entries, [os_view.EsrtEntry(
                PD.lower(), 4294967295, 0, 1, 0xFFFFFFFF, 4294967295, 8)])
            self.assertEqual(report.variables[0].attributes, 0x80000007)
            self.assertEqual(report.variables[0].efivarfs_bytes(), b"\x07\x00\x00\x80")


class ViewLayout(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.state = os.path.join(self.folder.name, "view")

    def prepare(self, fixture="boot-before-update.log"):
        result = os_view_command("prepare", "--state", self.state, "--console",
                                 os.path.join(FIXTURES, fixture))
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout

    def test_sysfs_and_efivarfs_in_linux_formats(self):
        self.prepare()
        entry = os.path.join(self.state, "sys/firmware/efi/esrt/entries/entry0")
        expected = {"fw_class": f"{PD.lower()}\n", "fw_type": "0\n", "fw_version": "65537\n",
                    "lowest_supported_fw_version": "65537\n", "capsule_flags": "0x0\n",
                    "last_attempt_version": "0\n", "last_attempt_status": "0\n"}
        self.assertEqual({name: read(os.path.join(entry, name)) for name in os.listdir(entry)},
                         expected)
        esrt = os.path.join(self.state, "sys/firmware/efi/esrt")
        self.assertEqual([read(os.path.join(esrt, name)) for name in (
            "fw_resource_count", "fw_resource_count_max", "fw_resource_version")],
            ["1\n", "1\n", "1\n"])
        self.assertEqual(os.listdir(os.path.join(self.state, "sys/firmware/efi/efivars")), [])
        variables = os.path.join(self.state, "efivars")
        self.assertEqual(sorted(os.listdir(variables)), sorted(
            f"{name}-{GLOBAL.lower()}" for name in ("OsIndicationsSupported", "BootOrder",
                                                    "BootCurrent", "Boot0001", "SecureBoot",
                                                    "SetupMode")))
        self.assertEqual(read(os.path.join(variables, f"OsIndicationsSupported-{GLOBAL.lower()}"),
                              "rb"), bytes.fromhex("06000000" "0400000000000000"))
        self.assertEqual(read(os.path.join(variables, f"Boot0001-{GLOBAL.lower()}"), "rb"),
                         bytes.fromhex("07000000" "0100000004006400690073006B0000007FFF0400"))
        self.assertEqual(read(os.path.join(self.state, "sys/class/dmi/id/bios_vendor")),
                         "TI PD demo firmware\n")

    def test_prepare_replaces_only_a_view(self):
        os.makedirs(self.state)
        with open(os.path.join(self.state, "keep"), "w") as file:
            file.write("not a view\n")
        result = os_view_command("prepare", "--state", self.state, "--console",
                                 os.path.join(FIXTURES, "boot-before-update.log"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("neither empty nor an OS view", result.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.state, "keep")))

        os.remove(os.path.join(self.state, "keep"))
        self.prepare()
        os.makedirs(os.path.join(self.state, "esp", "EFI"))
        self.prepare()
        self.assertEqual(os.listdir(os.path.join(self.state, "esp")), [])

    def test_a_refused_log_leaves_the_view_as_it_was(self):
        self.prepare()
        before = read(os.path.join(self.state, "report.txt"))
        log = write_log(self.folder.name, [ENTRY])
        result = os_view_command("refresh", "--state", self.state, "--console", log)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the log ends inside a report", result.stdout)
        self.assertEqual(read(os.path.join(self.state, "report.txt")), before)

    def test_staged_names_what_changed_since_the_report(self):
        self.prepare()
        variables = os.path.join(self.state, "efivars")
        global_guid = GLOBAL.lower()
        with open(os.path.join(variables, f"OsIndications-{global_guid}"), "wb") as file:
            file.write(bytes.fromhex("07000000" "0400000000000000"))
        with open(os.path.join(variables, f"BootOrder-{global_guid}"), "wb") as file:
            file.write(bytes.fromhex("07000000" "02000100"))
        os.remove(os.path.join(variables, f"BootCurrent-{global_guid}"))
        capsules = os.path.join(self.state, "esp", "EFI", "UpdateCapsule")
        os.makedirs(capsules)
        with open(os.path.join(capsules, "fwupd.cap"), "wb") as file:
            file.write(b"capsule")
        out = os.path.join(self.folder.name, "out")
        os.makedirs(os.path.join(out, "variables"))
        with open(os.path.join(out, "variables", "Stale-0"), "w") as file:
            file.write("from an earlier run\n")

        result = os_view_command("staged", "--state", self.state, "--out", out)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "variables"))),
                         [f"BootOrder-{global_guid}", f"OsIndications-{global_guid}"])
        self.assertEqual(read(os.path.join(out, "variables", f"BootOrder-{global_guid}"), "rb"),
                         bytes.fromhex("07000000" "02000100"))
        self.assertEqual(read(os.path.join(out, "deleted-variables")),
                         f"BootCurrent-{global_guid}\n")
        self.assertEqual(read(os.path.join(out, "esp/EFI/UpdateCapsule/fwupd.cap"), "rb"),
                         b"capsule")
        self.assertIn(f"staged variable OsIndications-{global_guid} (created, attributes"
                      " 0x00000007, data 0400000000000000)", result.stdout)
        self.assertIn(f"staged variable BootOrder-{global_guid} (changed", result.stdout)

    def test_refresh_is_the_next_boot(self):
        self.prepare()
        boot_time = int(read(os.path.join(self.state, "boot-time")))
        history = os.path.join(self.state, "var", "lib", "fwupd")
        os.makedirs(history)
        with open(os.path.join(history, "pending.db"), "w") as file:
            file.write("history\n")
        with open(os.path.join(self.state, "run", "reboot-required"), "w") as file:
            file.write("")
        esp = os.path.join(self.state, "esp", "EFI")
        os.makedirs(os.path.join(esp, "UpdateCapsule"))
        for path in ("UpdateCapsule/fwupd.cap", "BOOT/BOOTX64.EFI"):
            os.makedirs(os.path.dirname(os.path.join(esp, path)), exist_ok=True)
            with open(os.path.join(esp, path), "w") as file:
                file.write(path)

        result = os_view_command("refresh", "--state", self.state, "--console",
                                 os.path.join(FIXTURES, "boot-after-applied.log"))
        self.assertEqual(result.returncode, 0, result.stdout)
        entry = os.path.join(self.state, "sys/firmware/efi/esrt/entries/entry0")
        self.assertEqual(read(os.path.join(entry, "fw_version")), "65538\n")
        self.assertEqual(read(os.path.join(entry, "last_attempt_version")), "65538\n")
        self.assertIn("CapsuleLast-39b68c46-f7fb-441b-b6ec-16b0f69821f3",
                      os.listdir(os.path.join(self.state, "efivars")))
        self.assertGreater(int(read(os.path.join(self.state, "boot-time"))), boot_time)
        self.assertEqual(os.listdir(os.path.join(self.state, "run")), ["lock"])
        self.assertEqual(read(os.path.join(history, "pending.db")), "history\n")
        self.assertEqual(os.listdir(os.path.join(esp, "UpdateCapsule")), [])
        self.assertEqual(read(os.path.join(esp, "BOOT/BOOTX64.EFI")), "BOOT/BOOTX64.EFI")

        disk = os.path.join(self.folder.name, "disk")
        os.makedirs(os.path.join(disk, "EFI", "PD"))
        with open(os.path.join(disk, "EFI", "PD", "driver.efi"), "w") as file:
            file.write("driver")
        result = os_view_command("refresh", "--state", self.state, "--console",
                                 os.path.join(FIXTURES, "boot-after-applied.log"), "--esp", disk)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.listdir(os.path.join(self.state, "esp", "EFI")), ["PD"])


if __name__ == "__main__":
    unittest.main()
