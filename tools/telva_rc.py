#!/usr/bin/env python3
"""Resource compiler: turns a module's resource file (an RC-like text) into the compiled
resource data the window layer reads (UserResources.h): string tables, dialog templates
(DLGTEMPLATEEX), menus, icons and bitmaps (from .ico, .bmp and .png files, drawn from the
installed icon theme by the script's picture table, or generated placeholders), raw data of
any type ("GIF" resources also as animations drawn from the theme, `186 GIF THEME 32, 32, 8`
for 32 x 32 pixels and 8 frames, or as placeholders) and the version record.

  telva_rc.py --cpp -o module_rc.cpp [-I dir]... [-D NAME=VALUE]... [--depfile f.d] file.rc
      a C++ source holding the data, registered when the module starts
  telva_rc.py --data -o Lang/TelvaJPN.dll ... file.rc
      a resource data file (a satellite language "DLL")
  telva_rc.py --draw TABLE OUTDIR IDENT=WxH...
      pictures of a table drawn at a size, for tests (see draw_pictures)
  --picture-cache DIR   keeps the pictures drawn from the theme between runs
  --icon-theme DIR      the theme they come from (default /usr/share/icons/Adwaita)

Numbers come from #define lines of the file and of the headers it includes (the Win32
headers give the styles), so a template reads as a Windows resource script does.
"""

import argparse
import os
import re
import struct
import sys
import zlib

# ---------------------------------------------------------------- errors


class RcError(Exception):
    pass


# ---------------------------------------------------------------- preprocessing


class Macros:
    """#define NAME value lines; values are evaluated when used, so definitions this
    compiler cannot read (casts, function-like macros) do no harm until someone uses them."""

    def __init__(self):
        self.raw = {}
        self.cache = {}
        self.files = set()

    def define(self, name, text):
        self.raw[name] = text.strip()
        self.cache.pop(name, None)

    def defined(self, name):
        return name in self.raw

    def value(self, name, depth=0):
        if name in self.cache:
            return self.cache[name]
        if name not in self.raw or depth > 50:
            raise RcError("unknown name %s" % name)
        v = evaluate(self.raw[name], self, depth + 1)
        self.cache[name] = v
        return v

    def read_header(self, path, include_dirs, seen):
        real = os.path.realpath(path)
        if real in seen:
            return
        seen.add(real)
        self.files.add(real)
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = join_continuations(f.read())
        for line in lines:
            s = line.strip()
            m = re.match(r'#\s*include\s*[<"]([^>"]+)[>"]', s)
            if m:
                found = find_file(m.group(1), [os.path.dirname(path)] + include_dirs)
                if found:
                    self.read_header(found, include_dirs, seen)
                continue
            m = re.match(r"#\s*define\s+([A-Za-z_]\w*)(?!\()\s*(.*)$", s)
            if m:
                self.define(m.group(1), strip_comment(m.group(2)))


def join_continuations(text):
    text = re.sub(r"\\\r?\n", " ", text)
    return text.splitlines()


def strip_comment(text):
    text = re.sub(r"/\*.*?\*/", " ", text)
    i = text.find("//")
    return text[:i] if i >= 0 else text


def find_file(name, dirs):
    if os.path.isabs(name):
        return name if os.path.exists(name) else None
    for d in dirs:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    return None


# ---------------------------------------------------------------- expressions

TOKEN = re.compile(r"\s*(0[xX][0-9A-Fa-f]+|\d+|[A-Za-z_]\w*|<<|>>|[|&^~+\-*/()!,])")


def evaluate(text, macros, depth=0):
    # Casts written for the C++ headers: static_cast<T>(x) counts as x.
    text = re.sub(r"static_cast<[^>]*>", "", text)
    text = re.sub(r"reinterpret_cast<[^>]*>", "", text)
    text = re.sub(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]+\b", r"\1", text)
    tokens = []
    pos = 0
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise RcError("cannot read the expression %r" % text)
        tokens.append(m.group(1))
        pos = m.end()
        while pos < len(text) and text[pos].isspace():
            pos += 1
    parser = ExprParser(tokens, macros, depth)
    v = parser.parse_or()
    if parser.i != len(tokens):
        raise RcError("cannot read the expression %r" % text)
    return v


class ExprParser:
    def __init__(self, tokens, macros, depth):
        self.t = tokens
        self.i = 0
        self.macros = macros
        self.depth = depth

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else None

    def take(self):
        v = self.t[self.i]
        self.i += 1
        return v

    def parse_or(self):
        v = self.parse_xor()
        while self.peek() == "|":
            self.take()
            v |= self.parse_xor()
        return v

    def parse_xor(self):
        v = self.parse_and()
        while self.peek() == "^":
            self.take()
            v ^= self.parse_and()
        return v

    def parse_and(self):
        v = self.parse_shift()
        while self.peek() == "&":
            self.take()
            v &= self.parse_shift()
        return v

    def parse_shift(self):
        v = self.parse_add()
        while self.peek() in ("<<", ">>"):
            op = self.take()
            r = self.parse_add()
            v = v << r if op == "<<" else v >> r
        return v

    def parse_add(self):
        v = self.parse_mul()
        while self.peek() in ("+", "-"):
            op = self.take()
            r = self.parse_mul()
            v = v + r if op == "+" else v - r
        return v

    def parse_mul(self):
        v = self.parse_unary()
        while self.peek() in ("*", "/"):
            op = self.take()
            r = self.parse_unary()
            v = v * r if op == "*" else int(v / r)
        return v

    def parse_unary(self):
        tok = self.peek()
        if tok == "~":
            self.take()
            return ~self.parse_unary()
        if tok == "-":
            self.take()
            return -self.parse_unary()
        if tok == "!":
            self.take()
            return 0 if self.parse_unary() else 1
        if tok == "(":
            self.take()
            v = self.parse_or()
            if self.take() != ")":
                raise RcError("missing )")
            return v
        if tok is None:
            raise RcError("an expression ends too soon")
        self.take()
        if re.match(r"0[xX]", tok):
            return int(tok, 16)
        if tok.isdigit():
            return int(tok)
        m = re.match(r"(\d+)[uUlL]+$", tok)
        if m:
            return int(m.group(1))
        m = re.match(r"(0[xX][0-9A-Fa-f]+)[uUlL]+$", tok)
        if m:
            return int(m.group(1), 16)
        return self.macros.value(tok, self.depth)


# ---------------------------------------------------------------- lexing the script


class Tok:
    def __init__(self, kind, value, line):
        self.kind = kind  # "str", "num", "word", "op"
        self.value = value
        self.line = line

    def __repr__(self):
        return "%s:%r" % (self.kind, self.value)


def unescape(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '"' and i + 1 < len(body) and body[i + 1] == '"':
            out.append('"')
            i += 2
            continue
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            simple = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
            if n == "x":
                m = re.match(r"[0-9A-Fa-f]{1,4}", body[i + 2:])
                if m:
                    out.append(chr(int(m.group(0), 16)))
                    i += 2 + len(m.group(0))
                    continue
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
        out.append(c)
        i += 1
    return "".join(out)


def lex(text, path):
    toks = []
    line = 1
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if c.isspace():
            i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise RcError("%s:%d: a comment does not end" % (path, line))
            line += text.count("\n", i, j)
            i = j + 2
            continue
        if c == '"' or (c == "L" and i + 1 < n and text[i + 1] == '"'):
            if c == "L":
                i += 1
            j = i + 1
            while j < n:
                if text[j] == "\\":
                    j += 2
                    continue
                if text[j] == '"':
                    if j + 1 < n and text[j + 1] == '"':
                        j += 2
                        continue
                    break
                j += 1
            if j >= n:
                raise RcError("%s:%d: a string does not end" % (path, line))
            body = text[i + 1:j]
            line += body.count("\n")
            toks.append(Tok("str", unescape(body), line))
            i = j + 1
            continue
        m = re.match(r"0[xX][0-9A-Fa-f]+[uUlL]*|\d+[uUlL]*", text[i:])
        if m:
            toks.append(Tok("num", m.group(0), line))
            i += len(m.group(0))
            continue
        m = re.match(r"[A-Za-z_][\w.]*", text[i:])
        if m:
            toks.append(Tok("word", m.group(0), line))
            i += len(m.group(0))
            continue
        m = re.match(r"<<|>>|[|&^~+\-*/(),{}!]", text[i:])
        if m:
            toks.append(Tok("op", m.group(0), line))
            i += len(m.group(0))
            continue
        raise RcError("%s:%d: unexpected character %r" % (path, line, c))
    return toks


def preprocess(path, macros, include_dirs, seen_headers):
    """The script's own directives: #include, #define, #undef, #ifdef/#ifndef/#if/#else/
    #endif. The remaining text goes to the lexer, line numbers kept."""
    with open(path, encoding="utf-8") as f:
        lines = join_continuations(f.read())
    macros.files.add(os.path.realpath(path))
    out = []
    active = [True]
    for line in lines:
        s = line.strip()
        if s.startswith("#"):
            m = re.match(r"#\s*(\w+)\s*(.*)$", s)
            word, rest = (m.group(1), strip_comment(m.group(2)).strip()) if m else ("", "")
            if word == "ifdef":
                active.append(active[-1] and macros.defined(rest))
            elif word == "ifndef":
                active.append(active[-1] and not macros.defined(rest))
            elif word == "if":
                active.append(active[-1] and bool(evaluate_condition(rest, macros)))
            elif word == "else":
                if len(active) < 2:
                    raise RcError("%s: #else without #if" % path)
                active[-1] = active[-2] and not active[-1]
            elif word == "endif":
                if len(active) < 2:
                    raise RcError("%s: #endif without #if" % path)
                active.pop()
            elif not active[-1]:
                pass
            elif word == "include":
                m = re.match(r'[<"]([^>"]+)[>"]', rest)
                if not m:
                    raise RcError("%s: a bad #include" % path)
                found = find_file(m.group(1), [os.path.dirname(path)] + include_dirs)
                if not found:
                    raise RcError("%s: %s not found" % (path, m.group(1)))
                if found.endswith(".rc"):
                    out.append(preprocess(found, macros, include_dirs, seen_headers))
                else:
                    macros.read_header(found, include_dirs, seen_headers)
            elif word == "define":
                m = re.match(r"([A-Za-z_]\w*)\s*(.*)$", rest)
                if m:
                    macros.define(m.group(1), m.group(2) or "1")
            elif word == "undef":
                macros.raw.pop(rest, None)
                macros.cache.pop(rest, None)
            elif word == "pragma":
                pass
            else:
                raise RcError("%s: unknown directive #%s" % (path, word))
            out.append("")
            continue
        out.append(line if active[-1] else "")
    if len(active) != 1:
        raise RcError("%s: an #if does not end" % path)
    return "\n".join(out)


def evaluate_condition(text, macros):
    text = re.sub(r"defined\s*\(\s*(\w+)\s*\)", lambda m: "1" if macros.defined(m.group(1)) else "0", text)
    text = re.sub(r"defined\s+(\w+)", lambda m: "1" if macros.defined(m.group(1)) else "0", text)
    try:
        return evaluate(text, macros)
    except RcError:
        return 0


# ---------------------------------------------------------------- binary helpers


def utf16(text):
    return text.encode("utf-16-le")


def sz(text):
    return utf16(text) + b"\0\0"


def pad(data, to):
    return data + b"\0" * ((-len(data)) % to)


def name_or_ordinal(value):
    """A template's name field: 0 for none, 0xFFFF and a number, or a string."""
    if value is None:
        return b"\0\0"
    if isinstance(value, int):
        return struct.pack("<HH", 0xFFFF, value & 0xFFFF)
    return sz(value)


# ---------------------------------------------------------------- images


def read_png(data):
    """8-bit PNGs of every colour type (and palettes) to rows of BGRA, top row first."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise RcError("not a PNG")
    pos = 8
    width = height = depth = ctype = interlace = 0
    palette = b""
    trns = b""
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if depth != 8 or interlace:
        raise RcError("only 8-bit, non-interlaced PNGs are read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    prev = bytearray(stride)
    at = 0
    for _ in range(height):
        f = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 0xFF
            elif f == 2:
                line[x] = (line[x] + b) & 0xFF
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        prev = line
        out = bytearray()
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if ctype == 0:
                r = g = bl = px[0]
                al = 255
            elif ctype == 2:
                r, g, bl, al = px[0], px[1], px[2], 255
            elif ctype == 3:
                i = px[0]
                r, g, bl = palette[i * 3:i * 3 + 3]
                al = trns[i] if i < len(trns) else 255
            elif ctype == 4:
                r = g = bl = px[0]
                al = px[1]
            else:
                r, g, bl, al = px
            out += bytes((bl, g, r, al))
        rows.append(bytes(out))
    return width, height, rows


def read_bmp_dib(data):
    """A .bmp file's DIB (without its file header)."""
    if data[:2] != b"BM":
        raise RcError("not a BMP file")
    return data[14:]


def dib_from_rows(width, height, rows, icon=False):
    """A 32-bit bottom-up DIB; for an icon the height is doubled and an AND mask follows."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * (2 if icon else 1), 1, 32, 0, 0, 0, 0, 0, 0)
    bits = b"".join(reversed(rows))
    if icon:
        stride = ((width + 31) // 32) * 4
        bits += b"\0" * (stride * height)
    return header + bits


def placeholder_rows(width, height, seed):
    """A plain picture for a resource whose real picture is not drawn yet: a colour from the
    resource's name, framed in a darker tone."""
    h = zlib.crc32(seed.encode("utf-8"))
    r, g, b = 64 + (h & 0x7F), 64 + ((h >> 8) & 0x7F), 64 + ((h >> 16) & 0x7F)
    inner = bytes((b, g, r, 255))
    edge = bytes((b // 2, g // 2, r // 2, 255))
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += edge if x in (0, width - 1) or y in (0, height - 1) else inner
        rows.append(bytes(row))
    return rows


def lzw_codes(indexes, min_code_size):
    """The LZW data of a GIF image: its codes packed low bit first. The code width grows as
    the decoder's does (when the entry just added needs one bit more) and the table starts
    again before it is full."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = [0, 0]  # bit buffer, bits in it

    def emit(code, width):
        acc[0] |= code << acc[1]
        acc[1] += width
        while acc[1] >= 8:
            out.append(acc[0] & 0xFF)
            acc[0] >>= 8
            acc[1] -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    w = b""
    for k in indexes:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        emit(table[w], width)
        if next_code >= 4094:
            emit(clear, width)
            table, next_code, width = fresh()
        else:
            table[wk] = next_code
            if next_code == (1 << width) and width < 12:
                width += 1
            next_code += 1
        w = bytes([k])
    if w:
        emit(table[w], width)
    emit(end, width)
    if acc[1]:
        out.append(acc[0] & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    return bytes(out) + b"\0"


def placeholder_gif(width, height, frames, seed):
    """A small GIF89a animation for a "GIF" resource whose real animation is not drawn yet:
    a square that walks round the canvas in the resource's colour on white, one frame per
    step (each a tenth of a second, drawn over the one before), looping for ever."""
    h = zlib.crc32(seed.encode("utf-8"))
    colour = (64 + (h & 0x7F), 64 + ((h >> 8) & 0x7F), 64 + ((h >> 16) & 0x7F))
    palette = [(255, 255, 255), colour, (colour[0] // 2, colour[1] // 2, colour[2] // 2), (192, 192, 192)]
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | 1, 0, 0)
    for c in palette:
        data += bytes(c)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    side = max(1, min(width, height) // 4)
    path = []
    for x in range(0, width - side + 1, max(1, side // 2)):
        path.append((x, 0))
    for y in range(0, height - side + 1, max(1, side // 2)):
        path.append((width - side, y))
    path = path or [(0, 0)]
    for f in range(frames):
        px, py = path[(f * len(path)) // max(frames, 1)]
        pixels = bytearray()
        for y in range(height):
            for x in range(width):
                inside = px <= x < px + side and py <= y < py + side
                edge = x in (0, width - 1) or y in (0, height - 1)
                pixels.append(1 if inside else (3 if edge else 0))
        data += b"\x21\xf9\x04" + struct.pack("<BHB", 1 << 2, 10, 0) + b"\0"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += bytes([2]) + sub_blocks(lzw_codes(pixels, 2))
    data += b"\x3b"
    return bytes(data)


def icon_images(path):
    """The images of an .ico file: (width, height, bit count, DIB or PNG data)."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind not in (1, 2):
        raise RcError("%s is not an icon file" % path)
    images = []
    for i in range(count):
        w, h, colors, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        body = data[offset:offset + size]
        if body[:8] == b"\x89PNG\r\n\x1a\n":
            pw, ph, rows = read_png(body)
            body = dib_from_rows(pw, ph, rows, icon=True)
            w, h, bits = pw, ph, 32
        images.append((w or 256, h or 256, bits or 32, body))
    return images


# ---------------------------------------------------------------- pictures from the icon theme
#
# A resource written `ICON THEME 16, 32`, `BITMAP THEME 38, 15` or `GIF THEME 32, 32, 8` is
# drawn at build time from the installed icon theme, by the line of the script's picture
# table (named by a `PICTURES "file"` statement before it) that has its identifier:
#
#   identifier  sizes  picture  what it stands for
#
# The sizes are the resource's (16,32 for an icon, 38x15 for a bitmap, 32x32x8 for an
# animation of 8 frames). The picture is one or more layers joined by "+", each
#
#   name[:colour][@place][~angle]
#
# where the name is an icon of the theme (network-server; view-refresh-symbolic for the
# one-colour form, which the colour repaints), "none", a drawn shape (=dot, =swatch,
# =vline, =dashes, =triangle, =gradient, whose colours follow, =gradient:white:light) or a
# quoted word drawn in the theme's face ('Telva'). The first layer fills the picture, a
# later one at a place (br, bl, tr, tl: a corner, half the size) is the theme's emblem drawn
# on it; one at @c fills it too. A bitmap may be a row of square cells, [cell,cell,...], each a picture; it is
# drawn on white, or on /on=colour, and /mask=colour paints where nothing is drawn (for
# image lists that take a colour as see-through). An animation's frames turn the picture
# once round its centre. Colours are #rrggbb or the theme's palette names below.
#
# SVG goes through rsvg-convert; a PNG of the theme is used as it is at its own size and
# scaled from the nearest larger one otherwise. With --picture-cache the drawn pictures are
# kept between runs, keyed by what was drawn, so each is drawn once per build folder.

THEME_DIR = "/usr/share/icons/Adwaita"

PALETTE = {
    "blue": "#3584e4", "darkblue": "#1c71d8", "green": "#2ec27e", "yellow": "#f5c211", "orange": "#ff7800",
    "red": "#e01b24", "darkred": "#c01c28", "purple": "#9141ac", "grey": "#77767b", "lightgrey": "#c0bfbc",
    "light": "#deddda", "window": "#f6f5f4", "dark": "#2e3436", "white": "#ffffff", "black": "#000000",
}

EMBLEM_PLACES = ("br", "bl", "tr", "tl", "c")


def colour_of(text, where):
    c = PALETTE.get(text.lower(), text)
    if not re.match(r"#[0-9A-Fa-f]{6}$", c):
        raise RcError("%s: %r is not a colour" % (where, text))
    return c.lower()


class Theme:
    """The icons of an installed theme by name: its PNGs by size and its SVGs."""

    def __init__(self, root):
        self.root = root
        self.png = {}  # name -> {size: path}
        self.svg = {}  # name -> path
        if not os.path.isdir(root):
            raise RcError("the icon theme %s is not installed (tools/setup installs it)" % root)
        for folder in sorted(os.listdir(root)):
            m = re.match(r"(\d+)x(\d+)$", folder)
            scalable = folder.startswith("scalable")
            if not m and not scalable:
                continue
            for ctx, _, files in os.walk(os.path.join(root, folder)):
                for f in files:
                    path = os.path.join(ctx, f)
                    if scalable and f.endswith(".svg"):
                        # The plain scalable folder wins over the one drawn for small sizes.
                        if folder == "scalable" or f[:-4] not in self.svg:
                            self.svg[f[:-4]] = path
                    elif m and f.endswith(".png") and not f.endswith(".symbolic.png"):
                        self.png.setdefault(f[:-4], {})[int(m.group(1))] = path

    def has(self, name):
        return name in self.png or name in self.svg

    def source(self, name, size):
        """(mime type, path) of the file that draws best at this size."""
        sizes = self.png.get(name)
        if sizes:
            if size in sizes:
                return "image/png", sizes[size]
            if name in self.svg:
                return "image/svg+xml", self.svg[name]
            larger = [s for s in sizes if s >= size]
            return "image/png", sizes[min(larger) if larger else max(sizes)]
        return "image/svg+xml", self.svg[name]


class PictureTable:
    """The table of a script's theme pictures: one line per resource identifier."""

    def __init__(self, path, macros):
        self.path = path
        self.lines = {}  # resource name -> (identifier, sizes, picture, line number)
        self.used = set()
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                s = line.strip()
                if not s or s.startswith("#"):
                    continue
                parts = s.split(None, 3)
                if len(parts) < 4:
                    raise RcError("%s:%d: a line is: identifier, sizes, picture, what it stands for" % (path, number))
                ident, sizes, picture = parts[:3]
                if re.match(r"\d+$", ident):
                    name = int(ident)
                elif macros.defined(ident):
                    name = macros.value(ident)
                else:
                    raise RcError("%s:%d: %s is not defined" % (path, number, ident))
                if name in self.lines:
                    raise RcError("%s:%d: %s has a line already (line %d)" % (path, number, ident,
                                                                             self.lines[name][3]))
                self.lines[name] = (ident, sizes, picture, number)

    def take(self, name, label, sizes):
        line = self.lines.get(name)
        if line is None:
            raise RcError("%s: no line of %s names this picture" % (label, os.path.basename(self.path)))
        if name in self.used:
            raise RcError("%s: the picture is defined twice" % label)
        ident, table_sizes, picture, number = line
        if table_sizes != sizes:
            raise RcError("%s:%d: %s is %s in the script, %s in the table" % (self.path, number, ident, sizes,
                                                                              table_sizes))
        self.used.add(name)
        return ident, picture, "%s:%d: %s" % (self.path, number, ident)

    def check_all_used(self):
        for name, (ident, _, _, number) in sorted(self.lines.items(), key=lambda kv: kv[1][3]):
            if name not in self.used:
                raise RcError("%s:%d: %s is no THEME picture of the script" % (self.path, number, ident))


def split_top(text, sep):
    """Splits at `sep` outside brackets and quotes."""
    out, depth, quote, cur = [], 0, False, ""
    for c in text:
        if c == "'":
            quote = not quote
        elif not quote and c == "[":
            depth += 1
        elif not quote and c == "]":
            depth -= 1
        if c == sep and depth == 0 and not quote:
            out.append(cur)
            cur = ""
        else:
            cur += c
    out.append(cur)
    return out


class PictureMaker:
    """Turns a table's picture into SVG documents and those into pixels."""

    def __init__(self, theme_dir, cache_dir):
        self.theme_dir = theme_dir
        self.theme = None
        self.cache_dir = cache_dir
        self.wanted = {}  # document -> rows (None until drawn)
        self.data_uris = {}

    def load_theme(self):
        if self.theme is None:
            self.theme = Theme(self.theme_dir)
        return self.theme

    # -- parsing a picture

    def parse(self, picture, where):
        options = {}
        body, *opts = split_top(picture, "/")
        for o in opts:
            key, _, value = o.partition("=")
            if key not in ("on", "mask") or not value:
                raise RcError("%s: unknown picture option /%s" % (where, o))
            options[key] = colour_of(value, where)
        if body.startswith("[") and body.endswith("]"):
            cells = [self.layers(c, where) for c in split_top(body[1:-1], ",")]
        else:
            cells = [self.layers(body, where)]
        return cells, options

    def layers(self, text, where):
        out = []
        for i, part in enumerate(split_top(text, "+")):
            m = re.match(r"('[^']*'|=?[A-Za-z0-9_.-]*)((?::[#A-Za-z0-9]+)*)(?:@([a-z]+))?(?:~(-?\d+))?$", part)
            if not m or not m.group(1):
                raise RcError("%s: cannot read the picture %r" % (where, part))
            source, colours, place, angle = m.group(1), m.group(2), m.group(3), m.group(4)
            colours = [colour_of(c, where) for c in colours.split(":")[1:]]
            if place is not None and place not in EMBLEM_PLACES:
                raise RcError("%s: %r is no place (br, bl, tr, tl, c)" % (where, place))
            if source.startswith("=") and source[1:] not in GLYPHS:
                raise RcError("%s: no shape %s (%s)" % (where, source, ", ".join("=" + g for g in GLYPHS)))
            if not source.startswith(("=", "'")) and source != "none" and not self.load_theme().has(source):
                raise RcError("%s: the icon theme %s has no icon %s" % (where, self.theme_dir, source))
            out.append((source, colours, place if place else (None if i == 0 else "br"), int(angle or 0)))
        return out

    # -- SVG documents

    def data_uri(self, mime, path):
        key = (mime, path)
        if key not in self.data_uris:
            import base64
            with open(path, "rb") as f:
                self.data_uris[key] = "data:%s;base64,%s" % (mime, base64.b64encode(f.read()).decode("ascii"))
        return self.data_uris[key]

    def layer_svg(self, layer, x, y, w, h, defs):
        source, colours, place, angle = layer
        if place and place != "c":
            e = max(1, int(round(min(w, h) * 0.5)))
            x = x + (w - e if place in ("br", "tr") else 0)
            y = y + (h - e if place in ("br", "bl") else 0)
            w = h = e
        if source == "none":
            return ""
        if source.startswith("'"):
            text = source[1:-1]
            fill = colours[0] if colours else PALETTE["dark"]
            el = ('<text x="%g" y="%g" font-family="DejaVu Sans" font-weight="bold" font-size="%g" '
                  'fill="%s">%s</text>' % (x + h * 0.1, y + h * 0.78, h * 0.78, fill, text))
        elif source.startswith("="):
            el = GLYPHS[source[1:]](x, y, w, h, colours, defs)
        else:
            size = min(w, h)
            mime, path = self.load_theme().source(source, size)
            filt = ""
            if colours:
                fid = "c%d" % len(defs)
                defs.append('<filter id="%s" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">'
                            '<feFlood flood-color="%s"/><feComposite in2="SourceAlpha" operator="in"/></filter>'
                            % (fid, colours[0]))
                filt = ' filter="url(#%s)"' % fid
            el = ('<image x="%g" y="%g" width="%g" height="%g" preserveAspectRatio="xMidYMid meet"%s '
                  'xlink:href="%s"/>' % (x + (w - size) / 2, y + (h - size) / 2, size, size, filt,
                                         self.data_uri(mime, path)))
        if angle:
            el = '<g transform="rotate(%d %g %g)">%s</g>' % (angle, x + w / 2, y + h / 2, el)
        return el

    def document(self, cells, width, height, turn=0):
        """The SVG of a picture: its cells side by side, each as high as the picture (one cell
        fills it), turned by `turn` degrees about its centre."""
        defs = []
        body = []
        cell_w = width if len(cells) == 1 else height
        for i, layers in enumerate(cells):
            for layer in layers:
                body.append(self.layer_svg(layer, i * cell_w, 0, cell_w, height, defs))
        inner = "".join(body)
        if turn:
            inner = '<g transform="rotate(%d %g %g)">%s</g>' % (turn, width / 2, height / 2, inner)
        return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                'width="%d" height="%d" viewBox="0 0 %d %d"><defs>%s</defs>%s</svg>'
                % (width, height, width, height, "".join(defs), inner))

    def want(self, doc):
        self.wanted.setdefault(doc, None)
        return doc

    # -- drawing

    def draw_all(self):
        import concurrent.futures
        import hashlib
        missing = [d for d, rows in self.wanted.items() if rows is None]
        if not missing:
            return
        lock = None
        if self.cache_dir:
            os.makedirs(self.cache_dir, exist_ok=True)
            import fcntl
            # One compiler draws at a time, so the others of the same build find its pictures.
            lock = open(os.path.join(self.cache_dir, ".lock"), "w")
            fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            def key(doc):
                return hashlib.sha256(doc.encode("utf-8")).hexdigest()

            def cached(doc):
                if not self.cache_dir:
                    return None
                try:
                    with open(os.path.join(self.cache_dir, key(doc)), "rb") as f:
                        raw = f.read()
                except OSError:
                    return None
                w, h = struct.unpack("<II", raw[:8])
                if len(raw) != 8 + w * h * 4:
                    return None
                return [raw[8 + y * w * 4:8 + (y + 1) * w * 4] for y in range(h)]

            def draw(doc):
                rows = cached(doc)
                if rows is not None:
                    return rows
                try:
                    run = __import__("subprocess").run(["rsvg-convert", "-f", "png"], input=doc.encode("utf-8"),
                                                       capture_output=True)
                except FileNotFoundError:
                    raise RcError("rsvg-convert is not installed (tools/setup installs librsvg2-bin)")
                if run.returncode != 0:
                    raise RcError("rsvg-convert failed: %s" % run.stderr.decode("utf-8", "replace").strip())
                w, h, rows = read_png(run.stdout)
                if self.cache_dir:
                    path = os.path.join(self.cache_dir, key(doc))
                    tmp = "%s.%d.tmp" % (path, os.getpid())
                    with open(tmp, "wb") as f:
                        f.write(struct.pack("<II", w, h) + b"".join(rows))
                    os.replace(tmp, path)
                return rows

            workers = max(1, min(8, os.cpu_count() or 1))
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                for doc, rows in zip(missing, pool.map(draw, missing)):
                    self.wanted[doc] = rows
        finally:
            if lock:
                lock.close()

    def rows(self, doc):
        return self.wanted[doc]


def flatten(rows, on, mask):
    """A bitmap's pixels: the drawing laid on the colour `on`, and `mask` where nothing is."""
    ob, og, orr = int(on[5:7], 16), int(on[3:5], 16), int(on[1:3], 16)
    mk = bytes((int(mask[5:7], 16), int(mask[3:5], 16), int(mask[1:3], 16), 255)) if mask else None
    out = []
    for row in rows:
        line = bytearray(row)
        for i in range(0, len(line), 4):
            a = line[i + 3]
            if a == 255:
                continue
            if a == 0 and mk:
                line[i:i + 4] = mk
                continue
            line[i] = (line[i] * a + ob * (255 - a)) // 255
            line[i + 1] = (line[i + 1] * a + og * (255 - a)) // 255
            line[i + 2] = (line[i + 2] * a + orr * (255 - a)) // 255
            line[i + 3] = 255
        out.append(bytes(line))
    return out


def gif_from_frames(width, height, frames):
    """A looping GIF89a of BGRA frames: a tenth of a second each, each cleared before the
    next; pixels less than half drawn are see-through, the others laid on white."""
    palette = [(255, 255, 255)]
    index = {}
    images = []
    for rows in frames:
        pixels = bytearray()
        for row in rows:
            for i in range(0, len(row), 4):
                b, g, r, a = row[i], row[i + 1], row[i + 2], row[i + 3]
                if a < 128:
                    pixels.append(0)
                    continue
                c = tuple(((v * a + 255 * (255 - a)) // 255) & 0xF8 for v in (r, g, b))
                if c not in index:
                    if len(palette) >= 256:
                        c = min(index, key=lambda k: sum((p - q) ** 2 for p, q in zip(k, c)))
                    else:
                        index[c] = len(palette)
                        palette.append(c)
                pixels.append(index[c])
        images.append(pixels)
    palette += [(0, 0, 0)] * (256 - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | 7, 0, 0)
    for c in palette:
        data += bytes(c)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pixels in images:
        data += b"\x21\xf9\x04" + struct.pack("<BHB", (2 << 2) | 1, 10, 0) + b"\0"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += bytes([8]) + sub_blocks(lzw_codes(pixels, 8))
    data += b"\x3b"
    return bytes(data)


def _glyph_dot(x, y, w, h, colours, defs):
    c = colours[0] if colours else PALETTE["blue"]
    return '<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (x + w / 2, y + h / 2, min(w, h) * 0.42, c)


def _glyph_swatch(x, y, w, h, colours, defs):
    c = colours[0] if colours else PALETTE["blue"]
    edge = colours[1] if len(colours) > 1 else PALETTE["grey"]
    s = min(w, h)
    return ('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="%g"/>'
            % (x + s * 0.1, y + s * 0.1, s * 0.8, s * 0.8, s * 0.2, c, edge, max(1.0, s / 12)))


def _glyph_vline(x, y, w, h, colours, defs):
    c = colours[0] if colours else PALETTE["lightgrey"]
    gid = "g%d" % len(defs)
    defs.append('<linearGradient id="%s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s" '
                'stop-opacity="0"/><stop offset="0.25" stop-color="%s"/><stop offset="0.75" stop-color="%s"/>'
                '<stop offset="1" stop-color="%s" stop-opacity="0"/></linearGradient>' % (gid, c, c, c, c))
    return '<rect x="%g" y="%g" width="%g" height="%g" fill="url(#%s)"/>' % (x, y, w, h, gid)


def _glyph_dashes(x, y, w, h, colours, defs):
    c = colours[0] if colours else PALETTE["blue"]
    n = 6
    step = w / n
    return "".join('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (x + i * step + step * 0.2, y,
                                                                              step * 0.6, h, c)
                   for i in range(n))


def _glyph_triangle(x, y, w, h, colours, defs):
    c = colours[0] if colours else PALETTE["dark"]
    return '<path d="M %g %g L %g %g L %g %g Z" fill="%s"/>' % (x, y, x + w, y, x + w / 2, y + h, c)


def _glyph_gradient(x, y, w, h, colours, defs):
    top = colours[0] if colours else PALETTE["white"]
    bottom = colours[1] if len(colours) > 1 else PALETTE["window"]
    gid = "g%d" % len(defs)
    defs.append('<linearGradient id="%s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
                '<stop offset="1" stop-color="%s"/></linearGradient>' % (gid, top, bottom))
    return '<rect x="%g" y="%g" width="%g" height="%g" fill="url(#%s)"/>' % (x, y, w, h, gid)


GLYPHS = {"dot": _glyph_dot, "swatch": _glyph_swatch, "vline": _glyph_vline, "dashes": _glyph_dashes,
          "triangle": _glyph_triangle, "gradient": _glyph_gradient}


# ---------------------------------------------------------------- the script's parser

BUTTON = 0x80
EDIT = 0x81
STATIC = 0x82
LISTBOX = 0x83
SCROLLBAR = 0x84
COMBOBOX = 0x85
CLASS_ATOMS = {"BUTTON": BUTTON, "EDIT": EDIT, "STATIC": STATIC, "LISTBOX": LISTBOX, "SCROLLBAR": SCROLLBAR,
               "COMBOBOX": COMBOBOX}

WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_TABSTOP = 0x00010000
WS_GROUP = 0x00020000
WS_BORDER = 0x00800000
WS_POPUP = 0x80000000
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_VSCROLL = 0x00200000
DS_SETFONT = 0x40

RT = {"CURSOR": 1, "BITMAP": 2, "ICON": 3, "MENU": 4, "DIALOG": 5, "STRING": 6, "ACCELERATOR": 9, "RCDATA": 10,
      "GROUP_CURSOR": 12, "GROUP_ICON": 14, "VERSION": 16, "HTML": 23, "MANIFEST": 24}

# Control statements: class, default style, whether a text comes first.
CONTROLS = {
    "LTEXT": (STATIC, WS_GROUP | 0x0, True),
    "CTEXT": (STATIC, WS_GROUP | 0x1, True),
    "RTEXT": (STATIC, WS_GROUP | 0x2, True),
    "PUSHBUTTON": (BUTTON, WS_TABSTOP | 0x0, True),
    "DEFPUSHBUTTON": (BUTTON, WS_TABSTOP | 0x1, True),
    "CHECKBOX": (BUTTON, WS_TABSTOP | 0x2, True),
    "AUTOCHECKBOX": (BUTTON, WS_TABSTOP | 0x3, True),
    "RADIOBUTTON": (BUTTON, 0x4, True),
    "STATE3": (BUTTON, WS_TABSTOP | 0x5, True),
    "AUTO3STATE": (BUTTON, WS_TABSTOP | 0x6, True),
    "GROUPBOX": (BUTTON, 0x7, True),
    "AUTORADIOBUTTON": (BUTTON, 0x9, True),
    "EDITTEXT": (EDIT, WS_TABSTOP | WS_BORDER, False),
    "COMBOBOX": (COMBOBOX, WS_TABSTOP | 0x1, False),
    "LISTBOX": (LISTBOX, WS_BORDER | 0x1, False),
    "SCROLLBAR": (SCROLLBAR, 0x0, False),
}


class Script:
    def __init__(self, toks, macros, base_dir, default_lang, include_dirs=(), pictures=None):
        self.t = toks
        self.i = 0
        self.macros = macros
        self.base_dir = base_dir
        # A file named by a script that another one includes is found beside the first
        # script or, as rc does, on the include path.
        self.include_dirs = list(include_dirs)
        self.lang = default_lang
        self.resources = []  # (type, name, lang, data)
        self.strings = {}  # lang -> {id: text}
        self.next_icon = 1
        self.files = set()
        self.pictures = pictures or PictureMaker(THEME_DIR, None)
        self.table = None  # the PICTURES statement's table
        self.deferred = []  # (index in resources, function of the drawn pictures)
        self.name_text = ""  # the last resource name as written, for messages

    # -- tokens
    def peek(self, k=0):
        j = self.i + k
        return self.t[j] if j < len(self.t) else None

    def take(self):
        if self.i >= len(self.t):
            raise RcError("the script ends too soon")
        tok = self.t[self.i]
        self.i += 1
        return tok

    def error(self, msg, tok=None):
        tok = tok or self.peek() or (self.t[-1] if self.t else None)
        line = tok.line if tok else 0
        raise RcError("line %d: %s" % (line, msg))

    def is_word(self, *words, k=0):
        tok = self.peek(k)
        return tok is not None and tok.kind == "word" and tok.value.upper() in words

    def expect_word(self, *words):
        if not self.is_word(*words):
            self.error("%s expected" % "/".join(words))
        return self.take().value.upper()

    def comma(self):
        tok = self.peek()
        if tok and tok.kind == "op" and tok.value == ",":
            self.take()
            return True
        return False

    def begin(self):
        if self.is_word("BEGIN"):
            self.take()
        elif self.peek() and self.peek().kind == "op" and self.peek().value == "{":
            self.take()
        else:
            self.error("BEGIN expected")

    def at_end(self):
        tok = self.peek()
        return tok is not None and ((tok.kind == "word" and tok.value.upper() == "END") or
                                    (tok.kind == "op" and tok.value == "}"))

    def end(self):
        if not self.at_end():
            self.error("END expected")
        self.take()

    # -- numbers and names
    def expr(self):
        """An expression up to the next comma or the end of the statement: numbers, names,
        | + - ~ << >> ( ), and RC's NOT (which removes bits)."""
        parts = []
        depth = 0
        not_mask = 0
        after_not = False  # "NOT X" is a whole operand: a word after it starts the next statement
        while True:
            tok = self.peek()
            if tok is None:
                break
            if tok.kind == "op" and tok.value == "," and depth == 0:
                break
            if tok.kind == "op" and tok.value in "{}":
                break
            if tok.kind == "str":
                break
            if tok.kind == "word" and tok.value.upper() in ("BEGIN", "END") and depth == 0:
                break
            if tok.kind == "word" and tok.value.upper() == "NOT":
                self.take()
                operand = self.take()
                not_mask |= self.value_of(operand)
                if parts and parts[-1] == "|":
                    parts.pop()
                after_not = True
                continue
            if parts and depth == 0 and self.statement_boundary(tok, parts):
                break
            if after_not and depth == 0 and tok.kind in ("num", "word") and (not parts or parts[-1] != "|"):
                break
            after_not = False
            if tok.kind == "op" and tok.value == "(":
                depth += 1
            if tok.kind == "op" and tok.value == ")":
                depth -= 1
            parts.append(tok.value)
            self.take()
        if not parts:
            if not_mask:
                return 0, not_mask
            self.error("a number expected")
        value = evaluate(" ".join(parts), self.macros)
        return value & ~not_mask, not_mask

    def statement_boundary(self, tok, parts):
        # Two operands in a row end an expression (the next statement begins).
        last = parts[-1]
        last_is_operand = last not in ("|", "&", "^", "+", "-", "*", "/", "<<", ">>", "~", "(", "!")
        tok_is_operand = tok.kind in ("num", "word") or (tok.kind == "op" and tok.value in ("(", "~", "!"))
        return last_is_operand and tok_is_operand

    def value_of(self, tok):
        if tok.kind == "num":
            return evaluate(tok.value, self.macros)
        if tok.kind == "word":
            return self.macros.value(tok.value)
        self.error("a number expected", tok)

    def number(self):
        return self.expr()[0]

    def name(self):
        """A resource name: a number, a defined name, or a string name (upper case)."""
        tok = self.take()
        self.name_text = tok.value
        if tok.kind == "num":
            return evaluate(tok.value, self.macros)
        if tok.kind == "str":
            return tok.value.upper()
        if tok.kind == "word":
            if self.macros.defined(tok.value):
                try:
                    return self.macros.value(tok.value)
                except RcError:
                    pass
            return tok.value.upper()
        self.error("a resource name expected", tok)

    def string(self):
        tok = self.take()
        if tok.kind != "str":
            self.error("a string expected", tok)
        return tok.value

    def file(self):
        name = self.string()
        path = find_file(name, [self.base_dir] + self.include_dirs)
        if not path:
            self.error("%s not found" % name)
        self.files.add(os.path.realpath(path))
        return path

    def theme_picture(self, name, sizes):
        """The table's picture of a THEME resource, parsed."""
        label = "line %d: %s" % (self.peek(-1).line if self.i else 0, self.name_text)
        if self.table is None:
            raise RcError("%s: a THEME picture needs a PICTURES table before it" % label)
        ident, picture, where = self.table.take(name, label, sizes)
        cells, options = self.pictures.parse(picture, where)
        return ident, cells, options

    def defer(self, make):
        """The data of the resource just added, made once the pictures are drawn."""
        self.deferred.append((len(self.resources) - 1, make))

    def finish(self):
        if self.table is not None:
            self.table.check_all_used()
        if self.deferred:
            self.pictures.draw_all()
            for index, make in self.deferred:
                rtype, name, lang, _ = self.resources[index]
                self.resources[index] = (rtype, name, lang, make(self.pictures.rows))
        return self

    def add(self, rtype, name, data, lang=None):
        self.resources.append((rtype, name, self.lang if lang is None else lang, data))

    # -- the script
    def parse(self):
        while self.peek() is not None:
            if self.is_word("LANGUAGE"):
                self.take()
                primary = self.number()
                self.comma()
                sub = self.number()
                self.lang = (sub << 10) | primary
                continue
            if self.is_word("STRINGTABLE"):
                self.take()
                self.stringtable()
                continue
            if self.is_word("PICTURES"):
                self.take()
                if self.table is not None:
                    self.error("a second PICTURES table")
                self.table = PictureTable(self.file(), self.macros)
                self.files.add(os.path.realpath(self.table.path))
                continue
            name = self.name()
            kind = self.take()
            if kind.kind != "word" and kind.kind != "num" and kind.kind != "str":
                self.error("a resource type expected", kind)
            k = kind.value.upper() if kind.kind == "word" else kind.value
            if k in ("DIALOG", "DIALOGEX"):
                self.dialog(name)
            elif k in ("MENU", "MENUEX"):
                self.menu(name)
            elif k == "ICON":
                self.icon(name)
            elif k == "BITMAP":
                self.bitmap(name)
            elif k == "VERSIONINFO":
                self.versioninfo(name)
            elif k in ("DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE"):
                self.error("memory options are not supported", kind)
            elif k == "GIF" and self.is_word("THEME"):
                self.take()
                w = self.number()
                self.comma()
                h = self.number()
                self.comma()
                frames = self.number()
                if not (0 < w <= 256 and 0 < h <= 256 and 0 < frames <= 64):
                    self.error("a theme GIF is 1 to 256 pixels a side with 1 to 64 frames")
                ident, cells, options = self.theme_picture(name, "%dx%dx%d" % (w, h, frames))
                docs = [self.pictures.want(self.pictures.document(cells, w, h, 360 * f // frames))
                        for f in range(frames)]
                self.add("GIF", name, b"")
                self.defer(lambda rows_of, docs=docs, w=w, h=h: gif_from_frames(w, h, [rows_of(d) for d in docs]))
            elif k == "GIF" and self.is_word("PLACEHOLDER"):
                self.take()
                w = self.number()
                self.comma()
                h = self.number()
                self.comma()
                frames = self.number()
                if not (0 < w <= 256 and 0 < h <= 256 and 0 < frames <= 64):
                    self.error("a placeholder GIF is 1 to 256 pixels a side with 1 to 64 frames")
                self.add("GIF", name, placeholder_gif(w, h, frames, "gif %s" % name))
            else:
                rtype = RT.get(k, k) if kind.kind == "word" else (
                    evaluate(k, self.macros) if kind.kind == "num" else k.upper())
                self.add(rtype, name, open(self.file(), "rb").read())
        return self.finish()

    def stringtable(self):
        lang = self.lang
        while self.is_word("LANGUAGE", "CHARACTERISTICS", "VERSION", "DISCARDABLE"):
            word = self.take().value.upper()
            if word == "LANGUAGE":
                primary = self.number()
                self.comma()
                lang = (self.number() << 10) | primary
            elif word != "DISCARDABLE":
                self.number()
        self.begin()
        table = self.strings.setdefault(lang, {})
        while not self.at_end():
            sid = self.number()
            self.comma()
            text = self.string()
            if sid in table:
                self.error("string %d is defined twice" % sid)
            table[sid] = text
        self.end()

    def options(self):
        opts = {"style": None, "exstyle": 0, "caption": None, "font": None, "class": None, "menu": None}
        while True:
            if self.is_word("STYLE"):
                self.take()
                opts["style"] = self.number()
            elif self.is_word("EXSTYLE"):
                self.take()
                opts["exstyle"] = self.number()
            elif self.is_word("CAPTION"):
                self.take()
                opts["caption"] = self.string()
            elif self.is_word("FONT"):
                self.take()
                size = self.number()
                self.comma()
                face = self.string()
                weight, italic, charset = 400, 0, 1
                if self.comma():
                    weight = self.number()
                    if self.comma():
                        italic = self.number()
                        if self.comma():
                            charset = self.number()
                opts["font"] = (size, face, weight, italic, charset)
            elif self.is_word("CLASS"):
                self.take()
                tok = self.take()
                opts["class"] = tok.value if tok.kind == "str" else evaluate(tok.value, self.macros)
            elif self.is_word("MENU"):
                self.take()
                opts["menu"] = self.name()
            elif self.is_word("LANGUAGE"):
                self.take()
                primary = self.number()
                self.comma()
                opts["lang"] = (self.number() << 10) | primary
            elif self.is_word("CHARACTERISTICS", "VERSION"):
                self.take()
                self.number()
            else:
                return opts

    def dialog(self, name):
        x = self.number()
        self.comma()
        y = self.number()
        self.comma()
        cx = self.number()
        self.comma()
        cy = self.number()
        help_id = 0
        if self.comma():
            help_id = self.number()
        opts = self.options()
        style = opts["style"] if opts["style"] is not None else (WS_POPUP | WS_BORDER | WS_SYSMENU)
        if opts["caption"] is not None and opts["style"] is None:
            style |= WS_CAPTION
        if opts["font"]:
            style |= DS_SETFONT
        items = []
        self.begin()
        while not self.at_end():
            items.append(self.control())
        self.end()
        data = struct.pack("<HHIII", 1, 0xFFFF, help_id, opts["exstyle"] & 0xFFFFFFFF, style & 0xFFFFFFFF)
        data += struct.pack("<Hhhhh", len(items), x, y, cx, cy)
        data += name_or_ordinal(opts["menu"])
        data += name_or_ordinal(opts["class"])
        data += sz(opts["caption"] or "")
        if style & DS_SETFONT:
            size, face, weight, italic, charset = opts["font"] or (8, "MS Shell Dlg", 400, 0, 1)
            data += struct.pack("<HHBB", size & 0xFFFF, weight, italic, charset) + sz(face)
        for item in items:
            data = pad(data, 4)
            (text, cid, cls, istyle, ix, iy, icx, icy, iexstyle) = item
            data += struct.pack("<IIIhhhhI", 0, iexstyle & 0xFFFFFFFF, istyle & 0xFFFFFFFF, ix, iy, icx, icy,
                                cid & 0xFFFFFFFF)
            data += name_or_ordinal(cls)
            data += name_or_ordinal(text)
            data += struct.pack("<H", 0)
        self.add(RT["DIALOG"], name, data, opts.get("lang"))

    def control(self):
        tok = self.take()
        if tok.kind != "word":
            self.error("a control statement expected", tok)
        kind = tok.value.upper()
        base = WS_CHILD | WS_VISIBLE
        if kind == "CONTROL":
            text = self.control_text()
            self.comma()
            cid = self.number()
            self.comma()
            ctok = self.take()
            if ctok.kind == "str":
                cls = CLASS_ATOMS.get(ctok.value.upper(), ctok.value)
            else:
                cls = CLASS_ATOMS.get(ctok.value.upper()) or evaluate(ctok.value, self.macros)
            self.comma()
            style, removed = self.expr()
            style = (style | base) & ~removed
            self.comma()
            x, y, cx, cy = self.rect()
            exstyle = self.number() if self.comma() else 0
            return (text, cid, cls, style, x, y, cx, cy, exstyle)
        if kind == "ICON":
            text = self.control_text()
            self.comma()
            cid = self.number()
            self.comma()
            x = self.number()
            self.comma()
            y = self.number()
            cx = cy = 0
            style = base | 0x3  # SS_ICON
            exstyle = 0
            if self.comma():
                cx = self.number()
                self.comma()
                cy = self.number()
                if self.comma():
                    extra, removed = self.expr()
                    style = (style | extra) & ~removed
                    if self.comma():
                        exstyle = self.number()
            return (text, cid, STATIC, style, x, y, cx, cy, exstyle)
        if kind not in CONTROLS:
            self.error("unknown control statement %s" % kind, tok)
        cls, default, has_text = CONTROLS[kind]
        text = ""
        if has_text:
            text = self.control_text()
            self.comma()
        cid = self.number()
        self.comma()
        x, y, cx, cy = self.rect()
        style = base | default
        exstyle = 0
        if self.comma():
            extra, removed = self.expr()
            style = (style | extra) & ~removed
            if self.comma():
                exstyle = self.number()
        return (text, cid, cls, style, x, y, cx, cy, exstyle)

    def control_text(self):
        tok = self.peek()
        if tok.kind == "str":
            return self.take().value
        return self.number()  # an icon or bitmap number: an ordinal title

    def rect(self):
        x = self.number()
        self.comma()
        y = self.number()
        self.comma()
        cx = self.number()
        self.comma()
        cy = self.number()
        return x, y, cx, cy

    def menu(self, name):
        opts = self.options()
        data = struct.pack("<HH", 0, 0) + self.menu_items()
        self.add(RT["MENU"], name, data, opts.get("lang"))

    def menu_items(self):
        MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_MENUBARBREAK, MF_MENUBREAK, MF_END = (
            0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80)
        flags_words = {"GRAYED": MF_GRAYED, "INACTIVE": MF_DISABLED, "CHECKED": MF_CHECKED,
                       "MENUBARBREAK": MF_MENUBARBREAK, "MENUBREAK": MF_MENUBREAK, "HELP": 0x4000}
        entries = []
        self.begin()
        while not self.at_end():
            word = self.expect_word("MENUITEM", "POPUP")
            if word == "MENUITEM":
                if self.is_word("SEPARATOR"):
                    self.take()
                    entries.append((0, 0, "", None))
                    continue
                text = self.string()
                self.comma()
                mid = self.number()
                flags = 0
                while self.comma():
                    flags |= flags_words[self.expect_word(*flags_words.keys())]
                entries.append((flags, mid, text, None))
            else:
                text = self.string()
                flags = MF_POPUP
                while self.comma():
                    flags |= flags_words[self.expect_word(*flags_words.keys())]
                entries.append((flags, 0, text, self.menu_items()))
        self.end()
        out = b""
        for i, (flags, mid, text, sub) in enumerate(entries):
            if i == len(entries) - 1:
                flags |= MF_END
            if sub is not None:
                out += struct.pack("<H", flags) + sz(text) + sub
            else:
                out += struct.pack("<HH", flags, mid & 0xFFFF) + sz(text)
        return out

    def icon(self, name):
        images = []
        if self.is_word("THEME"):
            self.take()
            sizes = [self.number()]
            while self.comma():
                sizes.append(self.number())
            if any(not 0 < s <= 256 for s in sizes):
                self.error("an icon is 1 to 256 pixels a side")
            ident, cells, options = self.theme_picture(name, ",".join(str(s) for s in sizes))
            if options or len(cells) != 1:
                self.error("%s: an icon is one picture, without options" % ident)
            group = struct.pack("<HHH", 0, 1, len(sizes))
            for s in sizes:
                doc = self.pictures.want(self.pictures.document(cells, s, s))
                iid = self.next_icon
                self.next_icon += 1
                self.add(RT["ICON"], iid, b"")
                self.defer(lambda rows_of, doc=doc, s=s: dib_from_rows(s, s, rows_of(doc), icon=True))
                size = len(dib_from_rows(s, s, [b"\0" * (4 * s)] * s, icon=True))
                group += struct.pack("<BBBBHHIH", s & 0xFF, s & 0xFF, 0, 0, 1, 32, size, iid)
            self.add(RT["GROUP_ICON"], name, group)
            return
        if self.is_word("PLACEHOLDER"):
            self.take()
            sizes = [self.number()]
            while self.comma():
                sizes.append(self.number())
            for s in sizes:
                rows = placeholder_rows(s, s, "icon %s" % name)
                images.append((s, s, 32, dib_from_rows(s, s, rows, icon=True)))
        else:
            path = self.file()
            if path.lower().endswith(".png"):
                w, h, rows = read_png(open(path, "rb").read())
                images.append((w, h, 32, dib_from_rows(w, h, rows, icon=True)))
            else:
                images = icon_images(path)
        group = struct.pack("<HHH", 0, 1, len(images))
        for (w, h, bits, body) in images:
            iid = self.next_icon
            self.next_icon += 1
            self.add(RT["ICON"], iid, body)
            group += struct.pack("<BBBBHHIH", w & 0xFF, h & 0xFF, 0, 0, 1, bits, len(body), iid)
        self.add(RT["GROUP_ICON"], name, group)

    def bitmap(self, name):
        if self.is_word("THEME"):
            self.take()
            w = self.number()
            self.comma()
            h = self.number()
            if not (0 < w <= 4096 and 0 < h <= 4096):
                self.error("a bitmap is 1 to 4096 pixels a side")
            ident, cells, options = self.theme_picture(name, "%dx%d" % (w, h))
            if len(cells) > 1 and len(cells) * h != w:
                self.error("%s: %d square cells of %d are not %d wide" % (ident, len(cells), h, w))
            doc = self.pictures.want(self.pictures.document(cells, w, h))
            on, mask = options.get("on", PALETTE["white"]), options.get("mask")
            self.add(RT["BITMAP"], name, b"")
            self.defer(lambda rows_of, doc=doc, w=w, h=h: dib_from_rows(w, h, flatten(rows_of(doc), on, mask)))
            return
        if self.is_word("PLACEHOLDER"):
            self.take()
            w = self.number()
            self.comma()
            h = self.number()
            data = dib_from_rows(w, h, placeholder_rows(w, h, "bitmap %s" % name))
        else:
            path = self.file()
            raw = open(path, "rb").read()
            if raw[:8] == b"\x89PNG\r\n\x1a\n":
                w, h, rows = read_png(raw)
                data = dib_from_rows(w, h, rows)
            else:
                data = read_bmp_dib(raw)
        self.add(RT["BITMAP"], name, data)

    def versioninfo(self, name):
        fixed = {"FILEVERSION": (0, 0, 0, 0), "PRODUCTVERSION": (0, 0, 0, 0), "FILEFLAGSMASK": 0x3F, "FILEFLAGS": 0,
                 "FILEOS": 0x40004, "FILETYPE": 1, "FILESUBTYPE": 0}
        while self.is_word(*fixed.keys()):
            word = self.take().value.upper()
            if word in ("FILEVERSION", "PRODUCTVERSION"):
                parts = [self.number()]
                while self.comma():
                    parts.append(self.number())
                parts += [0] * (4 - len(parts))
                fixed[word] = tuple(parts[:4])
            else:
                fixed[word] = self.number()
        fv, pv = fixed["FILEVERSION"], fixed["PRODUCTVERSION"]
        value = struct.pack("<13I", 0xFEEF04BD, 0x00010000, (fv[0] << 16) | fv[1], (fv[2] << 16) | fv[3],
                            (pv[0] << 16) | pv[1], (pv[2] << 16) | pv[3], fixed["FILEFLAGSMASK"],
                            fixed["FILEFLAGS"], fixed["FILEOS"], fixed["FILETYPE"], fixed["FILESUBTYPE"], 0, 0)
        children = self.version_children()
        self.add(RT["VERSION"], name, version_block("VS_VERSION_INFO", value, 0, children))

    def version_children(self):
        out = []
        self.begin()
        while not self.at_end():
            word = self.expect_word("BLOCK", "VALUE")
            key = self.string()
            if word == "BLOCK":
                out.append(version_block(key, b"", 1, self.version_children()))
            else:
                values = []
                while self.comma():
                    tok = self.peek()
                    values.append(self.string() if tok.kind == "str" else self.number())
                if all(isinstance(v, str) for v in values):
                    text = "".join(values)
                    out.append(version_block(key, sz(text), 1, [], value_length=len(text) + 1))
                else:
                    out.append(version_block(key, b"".join(struct.pack("<H", v & 0xFFFF) for v in values), 0, []))
        self.end()
        return out


def version_block(key, value, vtype, children, value_length=None):
    """One VS_VERSIONINFO block: wLength, wValueLength, wType, the key, the value, the
    children, each part on a 32-bit boundary."""
    head = sz(key)
    body = pad(struct.pack("<HHH", 0, 0, vtype) + head, 4)
    body = pad(body + value, 4)
    for c in children:
        body = pad(body + c, 4)
    vlen = value_length if value_length is not None else len(value)
    return struct.pack("<HHH", len(body), vlen, vtype) + body[6:]


# ---------------------------------------------------------------- output


def string_blocks(strings):
    out = []
    for lang, table in strings.items():
        blocks = {}
        for sid, text in table.items():
            blocks.setdefault((sid >> 4) + 1, {})[sid & 15] = text
        for block, entries in blocks.items():
            data = b""
            for i in range(16):
                text = entries.get(i, "")
                units = utf16(text)
                data += struct.pack("<H", len(units) // 2) + units
            out.append((RT["STRING"], block, lang, data))
    return out


def encode(resources):
    """The compiled data: "TVRSRC01", count, reserved; the entries; the names; the data."""
    entries = []
    names = b""
    name_offsets = {}
    header_size = 16 + 20 * len(resources)

    def key(v):
        nonlocal names
        if isinstance(v, int):
            return v & 0x7FFFFFFF
        if v not in name_offsets:
            name_offsets[v] = len(names)
            names += sz(v.upper())
        return None

    for (rtype, name, lang, data) in resources:
        key(rtype)
        key(name)
    data_start = header_size + len(names)
    data_start += (-data_start) % 8
    blob = b""
    for (rtype, name, lang, data) in resources:
        t = rtype & 0x7FFFFFFF if isinstance(rtype, int) else 0x80000000 | (header_size + name_offsets[rtype])
        n = name & 0x7FFFFFFF if isinstance(name, int) else 0x80000000 | (header_size + name_offsets[name])
        offset = data_start + len(blob)
        entries.append(struct.pack("<IIHHII", t, n, lang & 0xFFFF, 0, offset, len(data)))
        blob = pad(blob + data, 8)
    out = b"TVRSRC01" + struct.pack("<II", len(resources), 0) + b"".join(entries) + names
    out = pad(out, 8)
    assert len(out) == data_start
    return out + blob


def cpp_source(data, rc_name):
    lines = ["// Generated by telva_rc.py from %s: this module's compiled resources." % rc_name,
             '#include "UserResources.h"', "", "namespace {", "",
             'alignas(16) __attribute__((section(".telva_rsrc"), used)) const unsigned char kResources[] = {']
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
    lines += ["};", "", "const bool kRegistered = win32::RegisterModuleResources(kResources, sizeof(kResources));",
              "", "} // namespace", ""]
    return "\n".join(lines)


def compile_script(path, include_dirs, defines, default_lang=0x409, theme_dir=THEME_DIR, picture_cache=None):
    macros = Macros()
    for d in defines:
        name, _, value = d.partition("=")
        macros.define(name, value or "1")
    text = preprocess(path, macros, include_dirs, set())
    script = Script(lex(text, path), macros, os.path.dirname(os.path.abspath(path)), default_lang,
                    include_dirs, PictureMaker(theme_dir, picture_cache)).parse()
    resources = script.resources + string_blocks(script.strings)
    seen = set()
    for (rtype, name, lang, _) in resources:
        k = (rtype, name, lang)
        if k in seen:
            raise RcError("resource %r of type %r is defined twice" % (name, rtype))
        seen.add(k)
    return encode(resources), macros.files | script.files


def draw_pictures(argv):
    """--draw TABLE OUTDIR IDENT=WxH...: each named picture of a table drawn at that size as
    the compiler draws it (a bitmap laid on its colour), into OUTDIR/IDENT-WxH.raw: the width
    and the height (32 bits each, little-endian), then the rows of BGRA, top row first. For
    tests that compare what a window shows with the picture it should show."""
    if len(argv) < 2:
        sys.stderr.write("usage: telva_rc.py --draw TABLE OUTDIR IDENT=WxH...\n")
        return 2
    table, out_dir = argv[0], argv[1]
    lines = {}
    try:
        with open(table, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                s = line.strip()
                if s and not s.startswith("#"):
                    parts = s.split(None, 3)
                    if len(parts) >= 3:
                        lines[parts[0]] = (parts[1], parts[2], "%s:%d: %s" % (table, number, parts[0]))
        maker = PictureMaker(THEME_DIR, None)
        jobs = []
        for request in argv[2:]:
            m = re.match(r"([A-Za-z0-9_]+)=(\d+)x(\d+)$", request)
            if not m or m.group(1) not in lines:
                raise RcError("%s: no such picture of %s (IDENT=WxH)" % (request, table))
            sizes, picture, where = lines[m.group(1)]
            w, h = int(m.group(2)), int(m.group(3))
            cells, options = maker.parse(picture, where)
            bitmap = re.match(r"\d+x\d+$", sizes) is not None
            doc = maker.want(maker.document(cells, w, h))
            jobs.append((request.replace("=", "-"), doc, w, h, bitmap, options))
        maker.draw_all()
        os.makedirs(out_dir, exist_ok=True)
        for name, doc, w, h, bitmap, options in jobs:
            rows = maker.rows(doc)
            if bitmap:
                rows = flatten(rows, options.get("on", PALETTE["white"]), options.get("mask"))
            with open(os.path.join(out_dir, name + ".raw"), "wb") as f:
                f.write(struct.pack("<II", w, h) + b"".join(rows))
    except (RcError, OSError) as e:
        sys.stderr.write("%s: error: %s\n" % (table, e))
        return 1
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--draw":
        return draw_pictures(sys.argv[2:])
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("script")
    ap.add_argument("-o", "--output", required=True)
    kind = ap.add_mutually_exclusive_group(required=True)
    kind.add_argument("--cpp", action="store_true", help="write a C++ source for a program or library")
    kind.add_argument("--data", action="store_true", help="write a resource data file")
    ap.add_argument("-I", dest="includes", action="append", default=[])
    ap.add_argument("-D", dest="defines", action="append", default=[])
    ap.add_argument("--depfile")
    ap.add_argument("--icon-theme", default=THEME_DIR, help="the icon theme THEME pictures come from")
    ap.add_argument("--picture-cache", help="a folder that keeps drawn THEME pictures between runs")
    args = ap.parse_args()
    try:
        data, files = compile_script(args.script, args.includes, args.defines, theme_dir=args.icon_theme,
                                     picture_cache=args.picture_cache)
    except (RcError, OSError, struct.error, zlib.error) as e:
        sys.stderr.write("%s: error: %s\n" % (args.script, e))
        return 1
    out_dir = os.path.dirname(os.path.abspath(args.output))
    os.makedirs(out_dir, exist_ok=True)
    if args.cpp:
        content = cpp_source(data, os.path.basename(args.script)).encode("utf-8")
    else:
        content = data
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, args.output)
    if args.depfile:
        with open(args.depfile, "w") as f:
            f.write("%s: %s\n" % (args.output.replace(" ", "\\ "),
                                  " ".join(p.replace(" ", "\\ ") for p in sorted(files))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
