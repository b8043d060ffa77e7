"""The files `cmake --install` puts into a prefix: programs, desktop entry,
icons, metainfo, man pages and completions."""
import configparser
import glob
import os
import shutil
import unittest

from install_support import PREFIX, installed, read_png, run

HAS_GUI = os.environ.get("RASTREL_HAS_GUI") == "1"


class InstalledFiles(unittest.TestCase):
    def test_programs_run_from_the_prefix(self):
        cli = installed("bin", "rastrel-cli")
        result = run([cli, "--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("rastrel-cli", result.stdout)
        if HAS_GUI:
            self.assertTrue(os.access(installed("bin", "rastrel"), os.X_OK))

    def test_desktop_entry_is_valid_and_german(self):
        path = installed("share", "applications", "rastrel.desktop")
        if shutil.which("desktop-file-validate"):
            result = run(["desktop-file-validate", path])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout.strip(), "", "validator warnings")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        section = entry["Desktop Entry"]
        self.assertEqual(section["MimeType"], "image/svg+xml;image/svg+xml-compressed;")
        self.assertEqual(section["Icon"], "rastrel")
        self.assertIn("Name[de]", section)
        self.assertIn("umwandeln", section["Comment[de]"])

    def test_metainfo_is_valid(self):
        path = installed("share", "metainfo", "org.velmora.rastrel.metainfo.xml")
        if shutil.which("appstreamcli"):
            result = run(["appstreamcli", "validate", "--no-net", path])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<launchable type=\"desktop-id\">rastrel.desktop</launchable>", text)
        self.assertNotIn("@PROJECT_VERSION@", text)

    def test_icon_sizes_are_rendered_pictures(self):
        self.assertTrue(os.path.isfile(
            installed("share", "icons", "hicolor", "scalable", "apps", "rastrel.svg")))
        pngs = glob.glob(installed("share", "icons", "hicolor", "*x*", "apps", "rastrel.png"))
        self.assertGreaterEqual(len(pngs), 4)
        for path in pngs:
            with self.subTest(path=path):
                size = int(os.path.basename(os.path.dirname(os.path.dirname(path))).split("x")[0])
                with open(path, "rb") as f:
                    width, height, rows = read_png(f.read())
                self.assertEqual((width, height), (size, size))
                # The plate covers the middle; the rounded corners stay clear.
                self.assertEqual(rows[size // 2][size * 2 + 3], 255)
                self.assertEqual(rows[0][3], 0)

    def test_man_pages(self):
        for page in ("rastrel-cli.1", "rastrel.1"):
            with self.subTest(page=page):
                path = installed("share", "man", "man1", page)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                self.assertTrue(text.startswith(".TH "))
                self.assertNotIn("@PROJECT_VERSION@", text)
                if shutil.which("groff"):
                    result = run(["groff", "-man", "-Tutf8", "-ww", "-z", path])
                    self.assertEqual(result.stderr, "")

    def test_completions(self):
        bash = installed("share", "bash-completion", "completions", "rastrel-cli")
        result = run(["bash", "-c", "source \"$1\" && complete -p rastrel-cli", "-", bash])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("_rastrel_cli", result.stdout)
        zsh = glob.glob(installed("share", "zsh", "*", "_rastrel-cli"))
        self.assertEqual(len(zsh), 1)
        self.assertTrue(os.path.isfile(
            installed("share", "fish", "vendor_completions.d", "rastrel-cli.fish")))
        for shell, path in (("zsh", zsh[0]),
                            ("fish", installed("share", "fish", "vendor_completions.d",
                                               "rastrel-cli.fish"))):
            if shutil.which(shell):
                with self.subTest(shell=shell):
                    result = run([shell, "-n", path])
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
