#!/usr/bin/env python3
"""Instructions per call of every measured loop, counted by callgrind.

Usage: instruction_counts.py OUTPUT_FILE WORK_DIR CALLS -- PROGRAM [ARGUMENT...] [-- PROGRAM ...]

Runs each program under callgrind with collection switched off at the start; the programs switch
it on around each measured loop and dump the counts under the loop's name (instruction_count.h).
Each program also dumps an empty loop ("loop"), whose count is subtracted from its other dumps.
Writes one line "<dump name> <instructions per call>" per dump into OUTPUT_FILE. CALLS is the
number of calls per loop, passed to the programs by the caller.
"""

import glob
import os
import shutil
import subprocess
import sys

LOOP = "loop"
TRIGGER = "desc: Trigger: Client Request: "


def dumps(work_dir, stem):
    """{name: instructions} of the dumps that one callgrind run wrote."""
    found = {}
    for path in glob.glob(os.path.join(work_dir, stem + ".*")):
        name = total = None
        with open(path) as dump:
            for line in dump:
                if line.startswith(TRIGGER):
                    name = line[len(TRIGGER):].strip()
                elif line.startswith(("summary:", "totals:")):
                    total = int(line.split()[1])
        if name is not None and total is not None:
            found[name] = total
    return found


def count(program, calls, work_dir, stem):
    for old in glob.glob(os.path.join(work_dir, stem + "*")):
        os.remove(old)
    subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                    "--callgrind-out-file=" + os.path.join(work_dir, stem)] + program,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = dumps(work_dir, stem)
    loop = found.pop(LOOP, 0)
    return {name: (total - loop) / calls for name, total in found.items()}


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 5 or arguments[3] != "--":
        sys.exit(__doc__)
    output, work_dir, calls = arguments[0], arguments[1], int(arguments[2])
    programs = [[]]
    for argument in arguments[4:]:
        if argument == "--":
            programs.append([])
        else:
            programs[-1].append(argument)
    if shutil.which("valgrind") is None:
        sys.exit("instruction_counts.py: no valgrind")
    os.makedirs(work_dir, exist_ok=True)
    figures = {}
    for index, program in enumerate(programs):
        figures.update(count(program, calls, work_dir, "callgrind.%d" % index))
    with open(output, "w") as table:
        for name in sorted(figures):
            table.write("%s %.1f\n" % (name, figures[name]))


if __name__ == "__main__":
    main()
