#!/usr/bin/env python3
"""Size, stack and instruction report of the firmware build.

Usage: size_report.py BUILD_DIR

- Images: for each architecture in arch/ (x86-64 first), every *.efi in its folder of BUILD_DIR
  with its file size, its size compressed with LZMA (what a firmware volume stores) and the size
  of each section; the 8 KiB goal is about each driver image (its file), or the engine's link
  check while there is no driver image.
- Stack: the frames of the engine's functions as the compiler wrote them (-fstack-usage, the .su
  files beside the firmware objects), the call graph read from the objects' call relocations, and
  the deepest path: from WidePrint's caller into the engine, into a structured conversion, through
  FormatPrint into the engine again and down to its deepest callee. The engine is active at most
  twice at a time (the nested formats hold numeric directives only), which bounds the path. Each
  frame counts with what a call pushes (x86-64: the return address); the goal is 1 KiB, on each
  architecture.
- Instructions: the driver's three formats counted by callgrind, per call (needs valgrind and the
  driver_format_instructions program of the benchmark build).
- Payload authentication: the deepest stack path from AuthenticatePayload through BearSSL, on each
  architecture (goal: 4 KiB, which the firmware management image's whole path must keep); the
  instructions of one verification of a signed 128 KiB payload and of its parts, per call and per
  payload byte (goal: 60 per byte), counted by callgrind on the payload_authentication_instructions
  program (firmware code generation, -O2), beside `openssl dgst -sha256` over the same image.
"""

import glob
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

IMAGE_GOAL = 8 * 1024
# The image that the size goal is about, and the one that stands in for it until it exists.
PREFERRED_IMAGES = ["TiPdUpdateDriver.efi", "print_link_check.efi"]
STACK_GOAL = 1024
# The firmware-management image: its size, and its deepest stack path from every function that
# firmware calls (the entry point, the notification, the interface's operations).
FMP_IMAGE = "TiPdFirmwareManagement.efi"
FMP_IMAGE_GOAL = 28 * 1024
FMP_STACK_GOAL = 4096
FMP_ROOTS = ["FirmwareManagementEntry", "OnPdInterfaceInstalled", "GetImageInfo", "SetImage",
             "CheckImage"]
ARCH_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "arch")
ENGINE = "FormatEngine"
ENGINE_ACTIVATIONS = 2
CALLS_PER_FORMAT = 1000
DRIVER_FORMATS = [
    ("RenderFirmwareName", 'WidePrint(Description, 160, u"FW Name : %S", u"FileName")'),
    ("RenderSkipMessage",
     'WidePrint(Description, 160, u"TI PD : %S, skip update due to FW version is the same", ...)'),
    ("RenderVersionText", 'WidePrint(VersionText, 64, u"%x", 0)'),
]


def tool(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def architectures():
    """The settings of each arch/*.conf, the primary one (no build folder of its own) first."""
    found = []
    for path in glob.glob(os.path.join(ARCH_DIR, "*.conf")):
        settings = {}
        with open(path) as lines:
            for line in lines:
                name, equals, value = line.rstrip("\n").partition("=")
                if equals and re.fullmatch(r"[A-Z_]+", name):
                    settings[name] = value
        found.append(settings)
    return sorted(found, key=lambda settings: (settings["BUILD_SUBDIR"] != "", settings["NAME"]))


def pe_sections(path):
    """File size and (name, virtual size, size in the file) of each section of a PE32+ image."""
    with open(path, "rb") as image:
        data = image.read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError(path + " is not a PE image")
    count, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    table = header + 24 + optional_size
    sections = []
    for index in range(count):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size, _, raw_size = struct.unpack_from("<III", data, entry + 8)
        sections.append((name, virtual_size, raw_size))
    return len(data), sections


def report_images(build, arch):
    def rank(path):
        name = os.path.basename(path)
        return (PREFERRED_IMAGES.index(name) if name in PREFERRED_IMAGES else len(PREFERRED_IMAGES),
                name)

    images = sorted(glob.glob(os.path.join(build, "*.efi")), key=rank)
    print("== Images, %s (machine %s)" % (arch["NAME"], arch["PE_MACHINE"]))
    if not images:
        print("no image in " + build)
        return True
    for path in images:
        size, sections = pe_sections(path)
        with open(path, "rb") as image:
            compressed = len(lzma.compress(image.read(), preset=9 | lzma.PRESET_EXTREME))
        print("%-28s %6d bytes, %6d compressed (LZMA)" % (os.path.basename(path), size, compressed))
        for name, virtual_size, raw_size in sections:
            print("    %-8s %6d bytes, %6d in the file" % (name, virtual_size, raw_size))
    size, _ = pe_sections(images[0])
    met = size <= IMAGE_GOAL
    print("goal: %s at most %d bytes: %d, %s" % (os.path.basename(images[0]), IMAGE_GOAL, size,
                                                  "met" if met else "MISSED"))
    return met


def readable_name(symbol, undname):
    """'?EmitField@@YAX...' -> 'EmitField'; C names stay as they are."""
    if not symbol.startswith("?") or undname is None:
        return symbol
    text = subprocess.run([undname, symbol], capture_output=True, text=True).stdout
    for line in text.splitlines():
        if "__cdecl " in line:
            return line.split("__cdecl ", 1)[1].split("(", 1)[0]
    return symbol


def stack_frames(objects_dir):
    """Frame size by symbol from the .su files, and whether any frame is dynamic."""
    frames = {}
    dynamic = []
    for path in glob.glob(os.path.join(objects_dir, "**", "*.su"), recursive=True):
        with open(path) as listing:
            for line in listing:
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 3:
                    continue
                symbol = fields[0].rsplit(":", 1)[-1]
                frames[symbol] = max(frames.get(symbol, 0), int(fields[1]))
                if fields[2] != "static":
                    dynamic.append(symbol)
    return frames, dynamic


def call_graph(objects_dir, objdump, arch):
    """Callees by caller, from the call and jump relocations of every firmware object."""
    graph = {}
    function = None
    last_instruction = ""
    label = re.compile(r"^[0-9a-f]+ <(.+)>:$")
    relocation = re.compile(re.escape(arch["CALL_RELOCATION"]) + r"\s+(\S+)")
    calls = re.compile(r"\s*[0-9a-f]+:\s+(%s)\s" % arch["CALL_MNEMONICS"])
    for path in glob.glob(os.path.join(objects_dir, "**", "*.obj"), recursive=True):
        listing = subprocess.run([objdump, "-dr", "--no-show-raw-insn", path],
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            found = label.match(line)
            if found:
                function = found.group(1)
                graph.setdefault(function, set())
                continue
            found = relocation.search(line)
            if found and function and calls.match(last_instruction):
                graph[function].add(found.group(1))
            elif line.strip():
                last_instruction = line
    return graph


def deepest_path(start, graph, frames, pushed, activations=0, visited=()):
    """(bytes, path) of the deepest call path from start; the engine is entered at most twice.
    Each call adds `pushed` bytes to the callee's frame."""
    if start == ENGINE:
        if activations == ENGINE_ACTIVATIONS:
            return None
        activations += 1
        visited = ()  # a new activation: its callees may appear again
    if start in visited:
        return None
    own = frames.get(start, 0) + pushed
    best = (own, [start])
    for callee in sorted(graph.get(start, ())):
        below = deepest_path(callee, graph, frames, pushed, activations, visited + (start,))
        if below and own + below[0] > best[0]:
            best = (own + below[0], [start] + below[1])
    return best


def report_stack(build, arch):
    objects_dir = os.path.join(build, "efi-objects")
    objdump = tool("llvm-objdump", "llvm-objdump-14")
    pushed = int(arch["CALL_PUSHES"])
    print("\n== Stack, %s (firmware build, frames from -fstack-usage, each with the %d bytes that "
          "a call pushes)" % (arch["NAME"], pushed))
    if objdump is None or not os.path.isdir(objects_dir):
        print("no llvm-objdump or no firmware objects: skipped")
        return True
    undname = tool("llvm-undname", "llvm-undname-14")
    frames, dynamic = stack_frames(objects_dir)
    graph = call_graph(objects_dir, objdump, arch)
    engine_symbols = set()
    for path in glob.glob(os.path.join(objects_dir, "print", "*.su")):
        with open(path) as listing:
            engine_symbols.update(line.split("\t")[0].rsplit(":", 1)[-1] for line in listing)
    print("frames of the engine:")
    for symbol in sorted(engine_symbols, key=lambda name: (-frames.get(name, 0), name)):
        print("    %5d  %s" % (frames.get(symbol, 0), readable_name(symbol, undname)))
    if dynamic:
        print("frames of variable size (not bounded by this report): " +
              ", ".join(readable_name(name, undname) for name in sorted(set(dynamic))))

    def show(title, found):
        size, path = found
        print("%s: %d bytes" % (title, size))
        for symbol in path:
            print("    %5d  %s" % (frames.get(symbol, 0) + pushed,
                                   readable_name(symbol, undname)))
        return size

    engine = deepest_path(ENGINE, graph, frames, pushed)
    if engine is None:
        print("no " + ENGINE + " in the firmware objects")
        return True
    deepest = show("deepest path of the engine, from " + ENGINE, engine)
    # WidePrint and FormatPrint are inlined: their argument slots live in their caller's frame.
    callers = [name for name, callees in graph.items()
               if ENGINE in callees and name not in engine_symbols]
    for caller in sorted(callers):
        found = deepest_path(caller, graph, frames, pushed)
        if found:
            print("with the caller %s (%d bytes, WidePrint's slots included): %d bytes" %
                  (readable_name(caller, undname), frames.get(caller, 0) + pushed,
                   found[0]))
    met = deepest <= STACK_GOAL
    print("goal: deepest path of the engine at most %d bytes: %d, %s" %
          (STACK_GOAL, deepest, "met" if met else "MISSED"))
    return met


def report_instructions(build):
    program = os.path.join(build, "bench", "driver_format_instructions")
    valgrind = tool("valgrind")
    print("\n== Instructions of the driver's formats (callgrind, per call, host build)")
    if valgrind is None or not os.path.exists(program):
        print("no valgrind or no %s: skipped" % program)
        return
    for function, call in DRIVER_FORMATS:
        output = os.path.join(build, "bench", "callgrind.%s.out" % function)
        subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + output,
                        "--toggle-collect=" + function, program, str(CALLS_PER_FORMAT)],
                       check=True, capture_output=True)
        total = None
        with open(output) as counts:
            for line in counts:
                if line.startswith(("summary:", "totals:")):
                    total = int(line.split()[1])
                    break
        print("    %7.1f  %s" % (total / CALLS_PER_FORMAT, call))


PAYLOAD_ENTRY = "AuthenticatePayload"
PAYLOAD_STACK_GOAL = 4096
PAYLOAD_BYTE_GOAL = 60
VERIFICATIONS = 3
# Functions whose instructions callgrind counts (--toggle-collect patterns), and what they do.
VERIFICATION_PARTS = [
    ("AuthenticatePayload*", "whole verification"),
    ("*ContentDigestMatches*", "SHA-256 of the image and the count"),
    ("br_rsa_i31_pkcs1_vrfy", "RSA PKCS#1 v1.5 verification"),
    ("*ReadCertificateRsaKey*", "the trusted certificate's key (our DER walk)"),
    ("ReadSignedData*", "the SignedData walk"),
]


def deepest_path_from(build, arch, roots):
    """The deepest stack path, in bytes, from any function named in roots (namespaces aside), and
    its (frame with the call's push, readable name) steps; (None, []) when it cannot be worked
    out, which is said."""
    objects_dir = os.path.join(build, "efi-objects")
    objdump = tool("llvm-objdump", "llvm-objdump-14")
    if objdump is None or not os.path.isdir(objects_dir):
        print("no llvm-objdump or no firmware objects: skipped")
        return None, []
    undname = tool("llvm-undname", "llvm-undname-14")
    frames, _ = stack_frames(objects_dir)
    graph = call_graph(objects_dir, objdump, arch)
    pushed = int(arch["CALL_PUSHES"])
    starts = [name for name in graph
              if readable_name(name, undname).split("::")[-1] in roots]
    if not starts:
        print("none of %s in the firmware objects: skipped" % ", ".join(roots))
        return None, []
    deepest, steps = max(deepest_path(name, graph, frames, pushed) for name in starts)
    return deepest, [(frames.get(symbol, 0) + pushed, readable_name(symbol, undname))
                     for symbol in steps]


def print_path(steps):
    for frame, name in steps:
        print("    %5d  %s" % (frame, name))


def report_firmware_management(build, arch):
    image = os.path.join(build, FMP_IMAGE)
    print("\n== The firmware-management image, %s" % arch["NAME"])
    if not os.path.isfile(image):
        print("no %s in %s: skipped" % (FMP_IMAGE, build))
        return True
    size, _ = pe_sections(image)
    size_met = size <= FMP_IMAGE_GOAL
    print("goal: %s at most %d bytes: %d, %s" % (FMP_IMAGE, FMP_IMAGE_GOAL, size,
                                                  "met" if size_met else "MISSED"))
    deepest, path = deepest_path_from(build, arch, FMP_ROOTS)
    if deepest is None:
        return size_met
    print("deepest path from what firmware calls (%s): %d bytes" % (", ".join(FMP_ROOTS), deepest))
    print_path(path)
    stack_met = deepest <= FMP_STACK_GOAL
    print("goal: at most %d bytes: %d, %s" % (FMP_STACK_GOAL, deepest,
                                             "met" if stack_met else "MISSED"))
    return size_met and stack_met


def report_payload_stack(build, arch):
    print("\n== Stack of payload authentication, %s (frames from -fstack-usage, BearSSL's included)"
          % arch["NAME"])
    size, path = deepest_path_from(build, arch, [PAYLOAD_ENTRY])
    if size is None:
        return True
    print("deepest path from %s: %d bytes" % (PAYLOAD_ENTRY, size))
    print_path(path)
    met = size <= PAYLOAD_STACK_GOAL
    print("goal: at most %d bytes, the callers' frames in the image to come on top: %d, %s" %
          (PAYLOAD_STACK_GOAL, size, "met" if met else "MISSED"))
    return met


def callgrind_instructions(command, toggle=None):
    """Instructions that callgrind counts for the command, within the toggled function if any."""
    output = tempfile.NamedTemporaryFile(suffix=".callgrind", delete=False).name
    try:
        arguments = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + output]
        if toggle:
            arguments.append("--toggle-collect=" + toggle)
        subprocess.run(arguments + command, check=True, capture_output=True)
        with open(output) as counts:
            for line in counts:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    finally:
        os.remove(output)
    return None


def report_payload_instructions(build):
    program = os.path.join(build, "bench", "payload_authentication_instructions")
    fixtures = os.path.join(build, "payload-fixtures")
    print("\n== Instructions of payload authentication (callgrind, host build with the firmware's "
          "code generation at -O2)")
    if tool("valgrind") is None or not os.path.exists(program):
        print("no valgrind or no %s: skipped" % program)
        return True
    shown = subprocess.run([program, fixtures, "1"], check=True, capture_output=True, text=True)
    payload_bytes = int(shown.stdout.split()[0])
    print("one signed payload of %d bytes (mkeficapsule, RSA-2048, the image 131,072 bytes), "
          "%d verifications:" % (payload_bytes, VERIFICATIONS))
    whole = None
    for pattern, what in VERIFICATION_PARTS:
        total = callgrind_instructions([program, fixtures, str(VERIFICATIONS)], pattern)
        per_call = total / VERIFICATIONS
        whole = per_call if whole is None else whole
        print("    %11.0f per call, %6.2f per payload byte  %s" %
              (per_call, per_call / payload_bytes, what))
    openssl = tool("openssl")
    if openssl:
        image = os.path.join(fixtures, "image.bin")
        empty = tempfile.NamedTemporaryFile(delete=False).name
        try:
            hashed = callgrind_instructions([openssl, "dgst", "-sha256", image])
            started = callgrind_instructions([openssl, "dgst", "-sha256", empty])
        finally:
            os.remove(empty)
        size = os.path.getsize(image)
        print("    %11.0f per image,  %6.2f per image byte    reference: openssl dgst -sha256 of the "
              "same image (its start-up taken out; vector code as valgrind's processor allows)" %
              (hashed - started, (hashed - started) / size))
    per_byte = whole / payload_bytes
    met = per_byte <= PAYLOAD_BYTE_GOAL
    print("goal: a whole verification at most %d instructions per payload byte: %.2f, %s" %
          (PAYLOAD_BYTE_GOAL, per_byte, "met" if met else "MISSED"))
    return met


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    missed = 0
    for arch in architectures():
        folder = os.path.join(build, arch["BUILD_SUBDIR"])
        missed += not report_images(folder, arch)
        missed += not report_stack(folder, arch)
        missed += not report_payload_stack(folder, arch)
        missed += not report_firmware_management(folder, arch)
        print()
    report_instructions(build)
    missed += not report_payload_instructions(build)
    print("\n%d size or stack goal(s) missed." % missed)


if __name__ == "__main__":
    main()
