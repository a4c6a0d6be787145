#!/usr/bin/env python3
"""The resource compiler's THEME pictures: drawn from an icon theme (a small one the tests
write) by the script's picture table, at the resource's sizes; every table line and every
THEME resource accounted for; the drawn pictures kept in the cache between runs."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RC = os.path.join(HERE, "..", "telva_rc.py")
sys.path.insert(0, os.path.join(HERE, ".."))
import telva_rc  # noqa: E402


def png(width, height, pixel):
    """An 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def resources(data):
    """(type, name) -> data of a compiled resource file."""
    assert data[:8] == b"TVRSRC01"
    count = struct.unpack("<I", data[8:12])[0]
    out = {}
    for i in range(count):
        t, n, _, _, offset, size = struct.unpack("<IIHHII", data[16 + 20 * i:36 + 20 * i])
        out[(t, n)] = data[offset:offset + size]
    return out


def icon_pixels(res, name):
    """The icon images of a group, by size: rows of (b, g, r, a), top row first."""
    group = res[(14, name)]
    count = struct.unpack("<H", group[4:6])[0]
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, size, iid = struct.unpack("<BBBBHHIH", group[6 + 14 * i:20 + 14 * i])
        images[w] = dib_pixels(res[(3, iid)], w, w)
    return images


def dib_pixels(dib, width, height):
    bits = dib[40:40 + width * height * 4]
    rows = [bits[y * width * 4:(y + 1) * width * 4] for y in range(height)]
    rows.reverse()
    return [[tuple(r[x * 4:x * 4 + 4]) for x in range(width)] for r in rows]


class PicturesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="telva-rc-pictures-")
        self.theme = os.path.join(self.dir, "theme")
        # "box": red at 16 pixels (its top-left corner see-through), green at 48; "mark": a
        # one-colour square, as the theme's symbolic icons are.
        self.write("theme/16x16/places/box.png",
                   png(16, 16, lambda x, y: (0, 0, 0, 0) if x < 4 and y < 4 else (200, 0, 0, 255)))
        self.write("theme/48x48/places/box.png", png(48, 48, lambda x, y: (0, 180, 0, 255)))
        self.write("theme/scalable/emblems/mark-symbolic.svg",
                   b'<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
                   b'<rect x="1" y="1" width="14" height="14" fill="#2e3436"/></svg>')

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)

    def compile(self, script, table, env=None, cache=None):
        self.write("x.rc", "#define IDI_BOX 10\nPICTURES \"x.txt\"\n" + script)
        self.write("x.txt", table)
        args = [sys.executable, RC, "--data", "-o", os.path.join(self.dir, "x.res"), "--icon-theme", self.theme]
        if cache:
            args += ["--picture-cache", cache]
        run = subprocess.run(args + [os.path.join(self.dir, "x.rc")], capture_output=True, text=True, env=env)
        data = None
        if run.returncode == 0:
            with open(os.path.join(self.dir, "x.res"), "rb") as f:
                data = f.read()
        return run, data

    def test_icons_come_from_the_theme_at_each_size_with_their_emblems_and_colours(self):
        run, data = self.compile("IDI_BOX ICON THEME 16, 24\n11 ICON THEME 16\n",
                                 "IDI_BOX 16,24 box a box\n11 16 box+mark-symbolic:#0000ff@br a marked box\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        res = resources(data)
        box = icon_pixels(res, 10)
        self.assertEqual(sorted(box), [16, 24])
        # The theme's own 16-pixel picture as it is, its alpha kept; 24 drawn from the 48.
        self.assertEqual(box[16][0][0], (0, 0, 0, 0))
        self.assertEqual(box[16][8][8], (0, 0, 200, 255))
        self.assertEqual(box[24][12][12], (0, 180, 0, 255))
        marked = icon_pixels(res, 11)[16]
        self.assertEqual(marked[5][5], (0, 0, 200, 255))   # the box
        self.assertEqual(marked[12][12], (255, 0, 0, 255))  # the emblem, repainted blue
        self.assertEqual(marked[0][0][3], 0)

    def test_bitmap_cells_on_a_mask_colour_and_animation_frames(self):
        run, data = self.compile(
            "12 BITMAP THEME 32, 16\n13 BITMAP THEME 20, 10\n14 GIF THEME 16, 16, 4\n",
            "12 32x16 [none,mark-symbolic:#00ff00]/mask=#ff00ff two cells\n"
            "13 20x10 =gradient:#000000:#ffffff+box@c a box on a shade\n"
            "14 16x16x4 box+mark-symbolic@br a turning box\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        res = resources(data)
        cells = dib_pixels(res[(2, 12)], 32, 16)
        self.assertEqual(cells[8][2], (255, 0, 255, 255))   # nothing drawn: the mask colour
        self.assertEqual(cells[8][24], (0, 255, 0, 255))    # the second cell's mark
        self.assertTrue(all(p[3] == 255 for row in cells for p in row))
        shade = dib_pixels(res[(2, 13)], 20, 10)
        self.assertLess(shade[0][1][0], shade[9][1][0])     # darker at the top
        self.assertEqual(shade[5][10], (0, 0, 200, 255))    # the box in the middle, from the 16
        gif = next(v for (_, n), v in res.items() if n == 14)
        self.assertEqual(gif[:6], b"GIF89a")
        self.assertEqual(gif.count(b"\x21\xf9\x04"), 4)
        frames = gif.split(b"\x21\xf9\x04")[1:]
        self.assertEqual(len(set(f[:-1] if f.endswith(b";") else f for f in frames)), 4)

    def test_the_build_fails_naming_the_picture(self):
        cases = [
            ("IDI_BOX ICON THEME 16\n", "IDI_BOX 16 no-such-icon a box\n", ["IDI_BOX", "no-such-icon"]),
            ("IDI_BOX ICON THEME 16\n11 ICON THEME 16\n", "IDI_BOX 16 box a box\n", ["11", "no line"]),
            ("IDI_BOX ICON THEME 16\n", "IDI_BOX 16 box a box\n12 16 box another\n", ["12", "no THEME picture"]),
            ("IDI_BOX ICON THEME 16, 32\n", "IDI_BOX 16 box a box\n", ["IDI_BOX", "16,32"]),
            ("IDI_BOX ICON THEME 16\n", "IDI_BOX 16 box a box\n10 16 box again\n", ["10", "line 1"]),
            ("IDI_BOX ICON THEME 16\n", "IDI_BOX 16 box@middle a box\n", ["IDI_BOX", "middle"]),
            ("IDI_BOX ICON THEME 16\n", "IDI_BOX 16 =star a box\n", ["IDI_BOX", "=star"]),
        ]
        for script, table, words in cases:
            with self.subTest(table=table):
                run, _ = self.compile(script, table)
                self.assertNotEqual(run.returncode, 0)
                for w in words:
                    self.assertIn(w, run.stderr)

    def test_a_second_run_takes_the_pictures_from_the_cache(self):
        cache = os.path.join(self.dir, "cache")
        script = "IDI_BOX ICON THEME 16, 24\n14 GIF THEME 16, 16, 2\n"
        table = "IDI_BOX 16,24 box+mark-symbolic:#0000ff@tl a box\n14 16x16x2 box a turning box\n"
        first, data = self.compile(script, table, cache=cache)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertTrue(os.listdir(cache))
        # No renderer on the path: everything comes from the cache.
        bare = os.path.join(self.dir, "bin")
        os.makedirs(bare)
        env = dict(os.environ, PATH=bare)
        again, data2 = self.compile(script, table, env=env, cache=cache)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(data, data2)
        # A picture not drawn before needs the renderer.
        missing, _ = self.compile(script, table.replace("#0000ff", "#00ff00"), env=env, cache=cache)
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("rsvg-convert", missing.stderr)

    def test_the_program_tables_name_icons_the_installed_theme_has(self):
        maker = telva_rc.PictureMaker(telva_rc.THEME_DIR, None)
        root = os.path.join(HERE, "..", "..")
        for table in ("App/Resources/TelvaPictures.txt", "TelvaExt/TelvaExtPictures.txt"):
            with open(os.path.join(root, table), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    s = line.strip()
                    if s and not s.startswith("#"):
                        with self.subTest(table=table, line=number):
                            maker.parse(s.split(None, 3)[2], "%s:%d" % (table, number))


if __name__ == "__main__":
    unittest.main()
