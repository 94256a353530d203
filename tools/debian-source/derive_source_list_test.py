#!/usr/bin/env python3
"""derive-source-list over machines' source lists in both formats, with duplicates and Signed-By
variants; each derived list is also read by apt itself, which must accept it."""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "derive-source-list")
_loader = importlib.machinery.SourceFileLoader("derive_source_list", SCRIPT)
_spec = importlib.util.spec_from_loader("derive_source_list", _loader)
derive = importlib.util.module_from_spec(_spec)
_loader.exec_module(derive)

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
MAIN = "http://archive.example/debian"
SECURITY = "http://archive.example/debian-security"

DEB822_MAIN = f"""\
Types: deb
URIs: {MAIN}
Suites: bookworm bookworm-updates
Components: main
Signed-By: {KEYRING}
"""

# Each case: the files of /etc/apt, and the stanzas expected as (URI, suite, components,
# Signed-By) in order.
CASES = [
    ("one-line list only",
     {"sources.list": f"deb {MAIN} bookworm main contrib\n# deb-src {MAIN} bookworm main\n"},
     [(MAIN, "bookworm", "main contrib", "")]),
    ("deb822 only, two suites in one stanza",
     {"sources.list.d/debian.sources": DEB822_MAIN},
     [(MAIN, "bookworm", "main", KEYRING), (MAIN, "bookworm-updates", "main", KEYRING)]),
    ("the same archive in both formats, Signed-By only in deb822",
     {"sources.list": f"deb {MAIN} bookworm main\n",
      "sources.list.d/debian.sources": DEB822_MAIN},
     [(MAIN, "bookworm", "main", KEYRING), (MAIN, "bookworm-updates", "main", KEYRING)]),
    ("the same archive twice in one-line form, Signed-By only in the second",
     {"sources.list": f"deb {MAIN}/ bookworm main\n",
      "sources.list.d/extra.list": f"deb [ signed-by={KEYRING} ] {MAIN} bookworm non-free\n"},
     [(MAIN + "/", "bookworm", "main non-free", KEYRING)]),
    ("one-line options beside Signed-By, and a deb-src line that is not derived again",
     {"sources.list": f"deb [arch=amd64 signed-by={KEYRING}] {SECURITY} bookworm-security main\n"
                      f"deb-src {SECURITY} bookworm-security main\n"},
     [(SECURITY, "bookworm-security", "main", KEYRING)]),
    ("disabled stanzas, source-only stanzas and other files are skipped",
     {"sources.list.d/off.sources": DEB822_MAIN + "Enabled: no\n",
      "sources.list.d/src.sources": DEB822_MAIN.replace("Types: deb", "Types: deb-src"),
      "sources.list.d/google.list.disabled": f"deb {SECURITY} bookworm-security main\n",
      "sources.list.d/both.sources": DEB822_MAIN.replace("Types: deb", "Types: deb deb-src")
                                     .replace("bookworm bookworm-updates", "bookworm")},
     [(MAIN, "bookworm", "main", KEYRING)]),
    ("no source lists at all", {}, []),
]

INLINE_KEY = """\
Types: deb
URIs: http://example.invalid/repo
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGSomethingThatIsNotAKey
 -----END PGP PUBLIC KEY BLOCK-----
"""


def write_tree(root, files):
    os.makedirs(os.path.join(root, "sources.list.d"), exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            out.write(text)


def stanzas(text):
    found = []
    for block in text.split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if line.startswith(" "):
                continue
            name, _, value = line.partition(":")
            fields[name] = value.strip()
        if fields:
            found.append(fields)
    return found


def apt_reads(list_text, work):
    """Whether apt parses a deb822 list: its error text, or "" when it accepts it."""
    parts = os.path.join(work, "parts")
    os.makedirs(os.path.join(work, "lists", "partial"), exist_ok=True)
    os.makedirs(os.path.join(work, "cache", "archives", "partial"), exist_ok=True)
    os.makedirs(parts, exist_ok=True)
    with open(os.path.join(parts, "derived.sources"), "w", encoding="utf-8") as out:
        out.write(list_text)
    config = os.path.join(work, "apt.conf")
    with open(config, "w", encoding="utf-8") as out:
        out.write(textwrap.dedent(f"""\
            Dir::Etc::SourceList "{work}/none.list";
            Dir::Etc::SourceParts "{parts}";
            Dir::State "{work}";
            Dir::State::Lists "{work}/lists";
            Dir::State::status "/var/lib/dpkg/status";
            Dir::Cache "{work}/cache";
            """))
    result = subprocess.run(["apt-get", "indextargets"], capture_output=True, text=True,
                            env=dict(os.environ, APT_CONFIG=config), check=False)
    return result.stderr if result.returncode != 0 or "E:" in result.stderr else ""


class DeriveSourceList(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def derived(self, files):
        etc = os.path.join(self.work, "etc")
        write_tree(etc, files)
        return derive.deb822_text(derive.collapse(derive.machine_entries(etc)))

    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                found = stanzas(self.derived(files))
                shutil.rmtree(os.path.join(self.work, "etc"))
                self.assertEqual(
                    [(s["URIs"], s["Suites"], s.get("Components", ""), s.get("Signed-By", ""))
                     for s in found], expected)
                self.assertTrue(all(s["Types"] == "deb-src" for s in found), found)

    def test_an_inline_key_is_kept_whole(self):
        text = self.derived({"sources.list.d/repo.sources": INLINE_KEY})
        self.assertIn("Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
                      " mQINBGSomethingThatIsNotAKey\n -----END PGP PUBLIC KEY BLOCK-----\n", text)

    def test_a_fresh_roots_entries_and_the_keyrings_they_name(self):
        etc = os.path.join(self.work, "etc")
        write_tree(etc, {"sources.list": f"deb {MAIN} bookworm main\n",
                         "sources.list.d/debian.sources": DEB822_MAIN,
                         "sources.list.d/repo.sources": INLINE_KEY})
        result = subprocess.run([SCRIPT, "--type", "deb", etc], capture_output=True, text=True,
                                check=True)
        found = stanzas(result.stdout)
        self.assertEqual([(s["Types"], s["Suites"]) for s in found],
                         [("deb", "bookworm"), ("deb", "bookworm-updates"), ("deb", "stable")])
        keys = subprocess.run([SCRIPT, "--signing-keys", etc], capture_output=True, text=True,
                              check=True)
        self.assertEqual(keys.stdout, KEYRING + "\n")

    @unittest.skipUnless(shutil.which("apt-get") and os.path.exists(KEYRING),
                         "needs apt and Debian's archive keyring")
    def test_apt_accepts_what_the_duplicates_become(self):
        files = {"sources.list": f"deb {MAIN} bookworm main\n",
                 "sources.list.d/debian.sources": DEB822_MAIN}
        # Derived file by file, the two entries for one archive disagree about Signed-By, which
        # apt refuses; collapsed, apt reads them.
        naive = (DEB822_MAIN.replace("Types: deb", "Types: deb-src")
                 + f"\nTypes: deb-src\nURIs: {MAIN}\nSuites: bookworm\nComponents: main\n")
        self.assertIn("Signed-By", apt_reads(naive, os.path.join(self.work, "naive")))
        self.assertEqual(apt_reads(self.derived(files), os.path.join(self.work, "derived")), "")


if __name__ == "__main__":
    unittest.main()
