"""The functions librastrel exports are those debian/librastrel0.symbols
lists: a function added to the library needs its line there (with the
version that adds it), or the Debian build fails."""
import os
import unittest

from install_support import SOURCE_DIR, run


class LibrarySymbols(unittest.TestCase):
    def test_symbols_file_lists_every_exported_function(self):
        result = run(["nm", "-D", "--defined-only", os.environ["RASTREL_LIBRARY_FILE"]])
        self.assertEqual(result.returncode, 0, result.stderr)
        exported = {line.split()[-1].replace("@@", "@") for line in result.stdout.splitlines()}
        exported = {name if "@" in name else "%s@%s" % (name, name) for name in exported}
        with open(os.path.join(SOURCE_DIR, "debian", "librastrel0.symbols")) as f:
            listed = {line.split()[0] for line in f if line.startswith(" ")}
        self.assertEqual(sorted(exported - listed), [], "exported but not in the symbols file")
        self.assertEqual(sorted(listed - exported), [], "in the symbols file but not exported")


if __name__ == "__main__":
    unittest.main()
