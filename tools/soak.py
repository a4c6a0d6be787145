#!/usr/bin/env python3
"""A randomized soak of the program as tools/run runs it: Telva against the NAS emulator on
loopback, with a temporary HOME, local folder and data folder of its own, driven in rounds.

    tools/soak [--seed S]... [--minutes M] [--rounds N] [--kills] [--faults] [--quiet-bound SECONDS]
               [--largest BYTES] [--all-mixes] [--bin FOLDER]

In each round a generator seeded by the seed and the round makes a batch of changes on both
sides at once, as a person on the PC and another on the NAS would: files made, overwritten,
appended to, cut short, renamed (also in case only), moved, deleted; folders made (with files),
renamed, moved and removed (also with what they hold), and removed and made again under the
same name; names with spaces, letters beyond ASCII
and the look-alikes that stand for the characters Windows refuses; empty files and files up to
64 MiB. Most paths are changed on one side only; some files are changed on both sides one
right after the other, well within a poll of the NAS, which is a conflict. With --faults the
emulator meanwhile answers some requests with 500 or 503, late, cut short or not at all, and
may let the session expire; with --kills the program is killed (SIGKILL) at some moment of the
round and started again.

After each round the soak waits until the program is quiet: both trees hold the same and stay
so for a while (bounded by --quiet-bound; the bound is a failure). Then it checks what the
program promises its users:
  - both trees are equal by names with their case, sizes and bytes (the program's own markers
    left out), and neither holds a scratch file;
  - a path changed on one side holds that side's last content, or is gone when its last change
    removed it; nothing else changed;
  - a file changed on both sides keeps both versions: the NAS's under its name, the PC's beside
    it as its conflicted copy, "NAME(Conflicted copy DATE).EXT", on both sides (the pair's
    conflict policy is the one a new link gets: the NAS's version wins, the PC's is renamed);
    a file removed on one side while the other edits it, or whose folder the other removes,
    keeps the edit (with the folders above it);
  - the program's open descriptors and resident memory stay within a bound of what they were
    after its first round (a kill starts that count again).
A failing round prints the seed, the round, its changes and faults and the first difference,
and keeps the soak's folder with the program's log of that round; `tools/soak --seed S` replays
the seed. Several --seed options run one after the other, each in a fresh folder; --minutes and
--rounds bound each seed's run. It ends with 0 when every round passed, 1 otherwise.

Mixes that meet a fault of the program not mended yet are left out unless --all-mixes is given
(the Planner says which). With --bin or TELVA_RUN_BIN set, the programs are taken from that
folder (default build/release/bin).
"""

import argparse
import ctypes
import hashlib
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (tools/run's own pieces: the emulator, the link, the program)

# Seconds both trees must stay the same before the program counts as quiet.
STABLE_SECONDS = 8
# Once quiet, the seconds the trees get to reach what the model says before the round fails:
# a conflict is settled after the scan that met it.
GRACE_SECONDS = 30
# The first sync of an empty pair.
FIRST_SYNC_SECONDS = 300
# The wait between a folder's removal and its making again under the same name.
REMAKE_PAUSE_SECONDS = 3 * run.WATCH_SECONDS
# How far the program's descriptors and resident memory may grow past their first quiet round.
MORE_DESCRIPTORS = 64
MORE_MEMORY = 256 << 20
# How often the program pushes its logs to their files (milliseconds).
LOG_PUSH_MS = 1000

MIB = 1 << 20
# Words of the names the soak gives: spaces, letters beyond ASCII, and the look-alikes that stand
# on the PC for | \ : ? < > * and the double quote.
WORDS = ["report", "Notes 2024", "photo", "plan b", "Übersicht", "café", "日記", "résumé", "data",
         "Q3 figures", "naïve", "a＊b", "why？", "x：y", "pipe｜name", "lt＜gt＞", "back＼slash", "quote”d",
         "Ångström", "mixed Case", "Σύνοψη", "draft"]
EXTENSIONS = ["", ".txt", ".bin", ".dat", ".jpg", ".md"]
FOLDER_WORDS = ["Docs", "photos", "Archiv", "Projekt Ä", "new folder", "日本", "x＊y", "Zeta"]
# A conflict's other copy beside the file: the name's stem, the mark with the copy's date
# (and a number when that name is taken), the extension.
# A file of the PC's folder that no change touches: a round's changes made while the program is
# down can otherwise leave the folder empty at its start, and the program then asks, as it is
# built to, whether a folder that lost all its files is to be synced so (with no display the
# answer is to pause).
KEEP_FILE = "soak keeps this.txt"
COPY_MARK = r"\(Conflicted copy \d{4}-\d{2}-\d{2}(?: \(\d+\))?\)"


def prctl_death_signal():
    """The child is killed when the soak goes in any way, so that no program outlives it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def fold(path):
    return path.casefold()


def parent_of(path):
    return path.rpartition("/")[0]


def leaf_of(path):
    return path.rpartition("/")[2]


def join(folder, name):
    return folder + "/" + name if folder else name


def within(path, folder):
    """Whether path is folder or lies under it, without case."""
    p, f = fold(path), fold(folder)
    return p == f or p.startswith(f + "/")


def split_name(name):
    dot = name.rfind(".")
    return (name[:dot], name[dot:]) if dot > 0 else (name, "")


def describe_size(size):
    return "%d B" % size if size < 1024 else "%d KiB" % (size >> 10) if size < MIB else "%.1f MiB" % (size / MIB)


class Content:
    """A file's bytes as the model keeps them: their size and digest."""

    def __init__(self, data):
        self.size = len(data)
        self.digest = hashlib.sha256(data).hexdigest()

    def __eq__(self, other):
        return isinstance(other, Content) and (self.size, self.digest) == (other.size, other.digest)

    def __repr__(self):
        return "%s %s" % (describe_size(self.size), self.digest[:12])


class Model:
    """What both trees must hold: files (path -> Content) and folders."""

    def __init__(self):
        self.files = {}
        self.folders = set()

    def copy(self):
        other = Model()
        other.files = dict(self.files)
        other.folders = set(self.folders)
        return other

    def names_in(self, folder):
        """The names in a folder, folded."""
        out = set()
        for path in list(self.files) + list(self.folders):
            if parent_of(path) == folder:
                out.add(fold(leaf_of(path)))
        return out

    def under(self, folder):
        return [p for p in list(self.files) + list(self.folders) if p != folder and within(p, folder)]

    def move(self, old, new):
        """A rename or move of an item with what it holds."""
        def moved(p):
            return new + p[len(old):]
        if old in self.folders:
            self.folders = {moved(p) if within(p, old) else p for p in self.folders}
            self.files = {(moved(p) if within(p, old) else p): c for p, c in self.files.items()}
        else:
            self.files[new] = self.files.pop(old)

    def remove(self, path):
        for p in self.under(path):
            self.files.pop(p, None)
            self.folders.discard(p)
        self.files.pop(path, None)
        self.folders.discard(path)


class Op:
    """One change of a round: on the PC, on the NAS, or a file changed on both (a conflict)."""

    def __init__(self, side, kind, path, target=None, data=None, pc_data=None, extra=None):
        self.side, self.kind, self.path, self.target = side, kind, path, target
        self.data, self.pc_data, self.extra = data, pc_data, extra or {}
        self.expected_copy = None  # a conflict: (folder, stem, extension, Content)

    def __str__(self):
        text = "%s %s %r" % (self.side, self.kind, self.path)
        if self.target is not None:
            text += " -> %r" % self.target
        if self.kind == "folder_conflict":
            text += " (NAS %s, PC %s %r)" % (self.extra["nas"], self.extra["pc"], self.extra["folder"])
        elif self.kind == "conflict":
            def tell(how, data):
                return how if data is None else "%s %s" % (how, describe_size(len(data)))
            text += " (NAS %s, PC %s)" % (tell(self.extra["nas"], self.data), tell(self.extra["pc"], self.pc_data))
        elif self.data is not None:
            text += " %s" % describe_size(len(self.data))
        if self.kind in ("mkdir", "remake_folder") and self.extra.get("files"):
            text += " with %d files" % len(self.extra["files"])
        return text


class Planner:
    """Makes a round's changes from its own generator, on a copy of the model, so that the
    model after the round is what the changes made in their order. Changes of the two sides
    never touch the same item or one within the other, but for the conflicts, which are
    meant; two names in one folder never differ only in case, but for a rename in case only."""

    def __init__(self, rng, model, largest, all_mixes, killed=False):
        self.rng, self.model, self.largest = rng, model, largest
        # Renames in case only are left out of a round with a kill unless all mixes are asked
        # for: the program does not carry one made while it is down (its scan takes the two
        # spellings for one name).
        self.case_renames = not killed or all_mixes
        # A folder removed and made again under its name is left out unless all mixes are asked
        # for: when the NAS's log is read after the folder is there again, the removal's entry
        # is taken for the folder's addition, and the old folder's items stay on the PC only.
        self.remakes = all_mixes
        self.claims = []  # (path, side): what a change of the round touched
        # What the round's renames and moves touched, when an item is to be moved once a round
        # only; None lets an item be moved again in the same round (also away and back).
        self.moved = None

    def free(self, side, paths):
        for path in paths:
            for claimed, by in self.claims:
                if (within(path, claimed) or within(claimed, path)) and (by != side or "both" in (by, side)):
                    return False
        return True

    def claim(self, side, paths):
        self.claims += [(p, side) for p in paths]

    def movable(self, paths):
        return self.moved is None or not any(within(p, m) or within(m, p) for p in paths for m in self.moved)

    def move_file(self, side, m, contents, how, path, folder, name):
        """Moves one file of side's tree to folder/name, if both paths are free this round."""
        if not name:
            return None
        target = join(folder, name)
        if not self.free(side, [path, target]) or not self.movable([path, target]):
            return None
        m.move(path, target)
        contents[target] = contents.pop(path)
        self.claim_move(side, [path, target])
        return Op(side, how, path, target)

    def claim_move(self, side, paths):
        self.claim(side, paths)
        if self.moved is not None:
            self.moved += paths

    def size(self):
        r = self.rng.random()
        if r < 0.08:
            size = 0
        elif r < 0.5:
            size = self.rng.randint(1, 200)
        elif r < 0.85:
            size = self.rng.randint(200, 64 << 10)
        elif r < 0.97:
            size = self.rng.randint(64 << 10, 4 * MIB)
        else:
            size = self.rng.randint(4 * MIB, 64 * MIB)
        return min(size, self.largest)

    def data(self, size=None):
        return self.rng.randbytes(self.size() if size is None else size)

    def new_name(self, folder, words, extensions):
        taken = self.model.names_in(folder)
        for _ in range(20):
            name = self.rng.choice(words)
            if self.rng.random() < 0.6:
                name += " %d" % self.rng.randint(1, 999)
            name += self.rng.choice(extensions)
            if fold(name) not in taken and not run.excluded(name):
                return name
        return None

    def folders(self):
        return [""] + sorted(self.model.folders)

    def files(self):
        return sorted(p for p in self.model.files if p != KEEP_FILE)

    def one(self, contents):
        """One change, or None when the pick did not fit."""
        rng, m = self.rng, self.model
        side = rng.choice(["pc", "nas"])
        kinds = ["create"] * 6 + ["edit"] * 5 + ["rename"] * 2 + ["move"] * 2 + ["delete"] * 2 + \
                ["mkdir"] * 2 + ["rmdir"] + ["rename_folder"] + ["move_folder"] + ["conflict"] * 2 + \
                ["folder_conflict"] + ["remake_folder"]
        kind = rng.choice(kinds)
        files, folders = self.files(), self.folders()
        if kind == "create":
            folder = rng.choice(folders)
            name = self.new_name(folder, WORDS, EXTENSIONS)
            path = join(folder, name or "")
            if not name or not self.free(side, [path]):
                return None
            data = self.data()
            m.files[path] = Content(data)
            contents[path] = data
            self.claim(side, [path])
            return Op(side, "create", path, data=data)
        if kind == "folder_conflict":
            # A folder removed on one side while a file in it is edited on the other: the
            # edited file stays, with the folders above it; the rest of the folder goes.
            if len(folders) < 2:
                return None
            folder = rng.choice(folders[1:])
            inside = [f for f in files if within(f, folder)]
            if not inside:
                return None
            path = rng.choice(inside)
            if not self.free("both", [folder]):
                return None
            old = contents.get(path)
            how = rng.choice(["overwrite", "append", "truncate"])
            if how == "append" and old is not None:
                data = old + self.data(rng.randint(1, 4096))
            elif how == "truncate" and old:
                data = old[:rng.randint(0, len(old) - 1)]
            else:
                how, data = "overwrite", self.data()
            if old is None or data == old:
                return None
            removal = rng.choice(["nas", "pc"])
            kept = {path} | {p for p in m.folders if within(p, folder) and within(path, p)}
            for p in m.under(folder):
                if p not in kept:
                    m.files.pop(p, None)
                    m.folders.discard(p)
                    contents.pop(p, None)
            m.files[path] = Content(data)
            contents[path] = data
            self.claim("both", [folder])
            extra = {"nas": "rmdir" if removal == "nas" else how, "pc": "rmdir" if removal == "pc" else how,
                     "folder": folder}
            return Op("both", "folder_conflict", path, data=data, extra=extra)
        if kind in ("edit", "conflict"):
            if not files:
                return None
            path = rng.choice(files)
            both = kind == "conflict"
            if not self.free("both" if both else side, [path]):
                return None
            edits = {}
            for who in (["nas", "pc"] if both else [side]):
                how = rng.choice(["overwrite", "append", "truncate"])
                old = contents.get(path)
                if how == "append" and old is not None:
                    data = old + self.data(rng.randint(1, 4096))
                elif how == "truncate" and old is not None and len(old) > 0:
                    data = old[:rng.randint(0, len(old) - 1)]
                else:
                    how, data = "overwrite", self.data()
                edits[who] = (how, data)
            if both:
                (nas_how, nas_data), (pc_how, pc_data) = edits["nas"], edits["pc"]
                old = contents.get(path)
                if nas_data == pc_data or old is None or nas_data == old or pc_data == old:
                    return None
                # Mostly both sides edit; else one removes the file that the other edits,
                # and the edit stands on both sides.
                removal = rng.choice([None, None, None, "nas", "pc"])
                if removal == "nas":
                    nas_how, nas_data = "delete", None
                elif removal == "pc":
                    pc_how, pc_data = "delete", None
                kept = pc_data if removal == "nas" else nas_data
                op = Op("both", "conflict", path, data=nas_data, pc_data=pc_data,
                        extra={"nas": nas_how, "pc": pc_how})
                if removal is None:
                    stem, ext = split_name(leaf_of(path))
                    op.expected_copy = (parent_of(path), stem, ext, Content(pc_data))
                m.files[path] = Content(kept)
                contents[path] = kept
                self.claim("both", [path])
                return op
            how, data = edits[side]
            if contents.get(path) == data:
                return None
            m.files[path] = Content(data)
            contents[path] = data
            self.claim(side, [path])
            return Op(side, how, path, data=data)
        if kind == "rename":
            if not files:
                return None
            path = rng.choice(files)
            folder = parent_of(path)
            if rng.random() < 0.3 and self.case_renames:
                name = leaf_of(path).swapcase()
                if name == leaf_of(path) or run.excluded(name):
                    return None
            else:
                name = self.new_name(folder, WORDS, EXTENSIONS)
            return self.move_file(side, m, contents, "rename", path, folder, name)
        if kind == "move":
            if not files or len(folders) < 2:
                return None
            path = rng.choice(files)
            folder = rng.choice([f for f in folders if f != parent_of(path)])
            name = leaf_of(path)
            if fold(name) in m.names_in(folder):
                name = self.new_name(folder, WORDS, EXTENSIONS)
            return self.move_file(side, m, contents, "move", path, folder, name)
        if kind == "delete":
            if not files:
                return None
            path = rng.choice(files)
            if not self.free(side, [path]):
                return None
            m.remove(path)
            contents.pop(path, None)
            self.claim(side, [path])
            return Op(side, "delete", path)
        if kind in ("mkdir", "remake_folder"):
            # A folder made, or one removed with what it holds and made again under its name
            # (with new files, some of them under old names) once the removal is logged.
            remake = kind == "remake_folder"
            if remake:
                if len(folders) < 2 or not self.remakes:
                    return None
                path = rng.choice(folders[1:])
                if not self.free(side, [path]) or not self.movable([path]):
                    return None
                old_names = [leaf_of(p) for p in m.under(path) if p in m.files and parent_of(p) == path]
                for p in m.under(path):
                    contents.pop(p, None)
                m.remove(path)
            else:
                folder = rng.choice(folders)
                if folder.count("/") >= 2:
                    return None
                name = self.new_name(folder, FOLDER_WORDS, [""])
                path = join(folder, name or "")
                if not name or not self.free(side, [path]):
                    return None
            m.folders.add(path)
            inside = []
            for _ in range(rng.choice([0, 0, 1, 2, 3])):
                file_name = self.new_name(path, WORDS, EXTENSIONS)
                if remake and old_names and rng.random() < 0.5 and fold(old_names[-1]) not in m.names_in(path):
                    file_name = old_names.pop()
                if file_name:
                    data = self.data(min(self.size(), 256 << 10))
                    inside.append((file_name, data))
                    m.files[join(path, file_name)] = Content(data)
                    contents[join(path, file_name)] = data
            self.claim(side, [path])
            return Op(side, kind, path, extra={"files": inside})
        if kind == "rmdir":
            if len(folders) < 2:
                return None
            path = rng.choice(folders[1:])
            if not self.free(side, [path]):
                return None
            for p in m.under(path):
                contents.pop(p, None)
            m.remove(path)
            self.claim(side, [path])
            return Op(side, "rmdir", path)
        if kind in ("rename_folder", "move_folder"):
            if len(folders) < 2:
                return None
            path = rng.choice(folders[1:])
            if kind == "rename_folder":
                into = parent_of(path)
                name = leaf_of(path).swapcase() if rng.random() < 0.25 and self.case_renames else None
                if name == leaf_of(path):
                    return None
            else:
                choices = [f for f in folders if not within(f, path) and f != parent_of(path)]
                if not choices:
                    return None
                into = rng.choice(choices)
                if into.count("/") >= 2:
                    return None
                name = leaf_of(path) if fold(leaf_of(path)) not in m.names_in(into) else None
            if name is None:
                name = self.new_name(into, FOLDER_WORDS, [""])
            if not name:
                return None
            target = join(into, name)
            if not self.free(side, [path, target]) or not self.movable([path, target]):
                return None
            for p in [p for p in contents if within(p, path)]:
                contents[target + p[len(path):]] = contents.pop(p)
            m.move(path, target)
            self.claim_move(side, [path, target])
            return Op(side, kind, path, target)
        return None


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def edit(path, how, data):
    """A file made or changed so that it holds `data`: written anew, appended to (`data` begins
    with what it holds) or cut short; or removed."""
    if how == "delete":
        os.remove(path)
    elif how == "append":
        with open(path, "ab") as f:
            f.seek(0, os.SEEK_END)
            f.write(data[f.tell():])
    elif how == "truncate":
        os.truncate(path, len(data))
    else:
        write_file(path, data)


def apply(op, roots):
    """Makes one change on disk, as a person's file manager would."""
    def at(side, path):
        return os.path.join(roots[side], path)

    if op.kind == "folder_conflict":
        for side in ("nas", "pc"):
            if op.extra[side] == "rmdir":
                shutil.rmtree(at(side, op.extra["folder"]))
            else:
                edit(at(side, op.path), op.extra[side], op.data)
        return
    if op.kind == "conflict":
        # The NAS's change first: the PC's comes right after, before any poll can carry the
        # NAS's to the PC.
        edit(at("nas", op.path), op.extra["nas"], op.data)
        edit(at("pc", op.path), op.extra["pc"], op.pc_data)
        return
    p = at(op.side, op.path)
    if op.kind in ("create", "overwrite", "append", "truncate"):
        edit(p, op.kind, op.data)
    elif op.kind in ("rename", "move", "rename_folder", "move_folder"):
        os.rename(p, at(op.side, op.target))
    elif op.kind == "delete":
        os.remove(p)
    elif op.kind in ("mkdir", "remake_folder"):
        if op.kind == "remake_folder":
            shutil.rmtree(p)
            # The NAS's monitor logs the removal by itself before the folder is there again
            # (its change must hold for two of its listings), and the PC's is reported first.
            time.sleep(REMAKE_PAUSE_SECONDS)
        os.mkdir(p)
        for name, data in op.extra["files"]:
            write_file(os.path.join(p, name), data)
    elif op.kind == "rmdir":
        shutil.rmtree(p)


class Tree:
    """One side as it is on disk: files (path -> (size, digest)) and folders, the program's own
    markers left out, and the scratch files found."""

    def __init__(self, root, digests):
        self.files, self.folders, self.scratch = {}, set(), []
        for folder, dirs, names in os.walk(root):
            rel = os.path.relpath(folder, root)
            rel = "" if rel == "." else rel
            kept = []
            for d in dirs:
                if run.excluded(d):
                    # The program's marker folders at the top of a tree are its own.
                    if rel or not d.startswith("."):
                        self.scratch.append(join(rel, d) + "/")
                else:
                    kept.append(d)
                    self.folders.add(join(rel, d))
            dirs[:] = kept
            for name in names:
                path = join(rel, name)
                if run.excluded(name):
                    if rel or name.lower() != "desktop.ini":
                        self.scratch.append(path)
                    continue
                try:
                    st = os.lstat(os.path.join(folder, name))
                    key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
                    digest = digests.get(key)
                    if digest is None:
                        with open(os.path.join(folder, name), "rb") as f:
                            digest = hashlib.file_digest(f, "sha256").hexdigest()
                        digests[key] = digest
                    self.files[path] = (st.st_size, digest)
                except OSError:
                    self.files[path] = None  # going meanwhile: the next look sees it

    def state(self):
        return (tuple(sorted(self.files.items(), key=lambda i: i[0])), tuple(sorted(self.folders)),
                tuple(sorted(self.scratch)))


def first_difference(pc, nas):
    """The first difference between the two sides, or None."""
    for path in sorted(set(pc.folders) ^ set(nas.folders)):
        return "folder %r only on the %s" % (path, "PC" if path in pc.folders else "NAS")
    for path in sorted(set(pc.files) | set(nas.files)):
        a, b = pc.files.get(path), nas.files.get(path)
        if a != b:
            def tell(x):
                return "absent" if x is None else "%s %s" % (describe_size(x[0]), x[1][:12])
            return "%r: PC %s, NAS %s" % (path, tell(a), tell(b))
    return None


def model_difference(model, tree):
    """The first difference between the model and a side, or None."""
    for path in sorted(model.folders | tree.folders):
        if (path in model.folders) != (path in tree.folders):
            return "folder %r: %s" % (path, "missing" if path in model.folders else "not expected")
    for path in sorted(set(model.files) | set(tree.files)):
        want, got = model.files.get(path), tree.files.get(path)
        if want is None:
            return "%r: not expected (%s)" % (path, describe_size(got[0]) if got else "?")
        if got is None:
            return "%r: missing (should hold %s)" % (path, want)
        if (want.size, want.digest) != got:
            return "%r: holds %s %s, should hold %s" % (path, describe_size(got[0]), got[1][:12], want)
    return None


class Failure(Exception):
    pass


class Soak:
    """One seed's run: its folder, the emulator, the program, the rounds."""

    def __init__(self, seed, options):
        self.seed, self.options = seed, options
        self.root = tempfile.mkdtemp(prefix="telva-soak-%d-" % seed)
        self.data = os.path.join(self.root, "data")
        self.folder = os.path.join(self.root, "A")
        self.home = os.path.join(self.data, "home")
        os.makedirs(os.path.join(self.root, "home"))
        os.makedirs(self.home)
        os.makedirs(self.folder)
        self.nas = os.path.join(self.data, "nas")
        self.nas_folder = os.path.join(self.nas, "shares", "home", ".Telva")
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"), TELVA_HOME=self.home)
        self.env.pop("DISPLAY", None)
        self.env["TELVA_HEADLESS"] = "1"
        self.program_log = os.path.join(self.home, "home", ".local", "share", "Vorn", "Telva", "TelvaLog.log")
        self.emulator = None
        self.program = None
        self.model = Model()
        self.contents = {}  # what the soak wrote, for the edits that build on it
        self.digests = {}
        self.baseline = None
        self.stats = {"rounds": 0, "ops": 0, "conflicts": 0, "faults": 0, "expiries": 0, "kills": 0,
                      "most_descriptors_more": 0, "most_memory_more_mib": 0}

    def say(self, text):
        print("soak %d: %s" % (self.seed, text), flush=True)

    # ---- the emulator and the program, as tools/run runs them
    def ask(self, command):
        answer = run.ask(self.emulator, command)
        if not answer.get("ok"):
            raise Failure("the emulator did not take %s: %s" % (json.dumps(command), answer))
        return answer

    def start(self):
        config_file, password = run.first_use(self.nas)
        cert, key = run.certificate(self.nas)
        self.emulator, ready = run.start_emulator(self.nas, config_file, {}, cert, key)
        os.makedirs(self.nas_folder)
        kept = b"kept by the soak\n"
        write_file(os.path.join(self.folder, KEEP_FILE), kept)
        self.model.files[KEEP_FILE] = Content(kept)
        self.ask({"cmd": "scan_now"})
        nas_path, error = run.link(self.env, self.folder, ready["https"], password)
        if error:
            raise Failure("the link failed: " + error)
        self.keep_whole_log()
        self.start_program()
        end = time.monotonic() + FIRST_SYNC_SECONDS
        while time.monotonic() < end:
            if run.ask(self.emulator, {"cmd": "live_sessions", "user": run.ACCOUNT}).get("count", 0) >= 1:
                break
            self.alive()
            time.sleep(1)
        else:
            raise Failure("the program did not sign in within %d s" % FIRST_SYNC_SECONDS)

    def keep_whole_log(self):
        """Turns the program's debug log on before its first start: without it the logger starts
        its file over at its record limit, and a failed round's log can miss the round's start."""
        db = sqlite3.connect(os.path.join(self.home, "home", ".config", "telva", "registry.db"), timeout=10)
        try:
            def key(path):
                row = db.execute("SELECT id FROM keys WHERE root = 2 AND path = ?", (path.upper(),)).fetchone()
                if row:
                    return row[0]
                parent, _, leaf = path.rpartition("\\")
                db.execute("INSERT INTO keys(root, path, parent, leaf, name) VALUES(2, ?, ?, ?, ?)",
                           (path.upper(), key(parent), leaf.upper(), leaf))
                return key(path)
            def dword(path, name, value):
                db.execute("INSERT OR REPLACE INTO vals(key, fold, name, type, size, data) VALUES(?, ?, ?, 4, 4, ?)",
                           (key(path), name.upper(), name, value.to_bytes(4, "little")))
            dword("SOFTWARE\\Vorn\\Telva\\Settings\\Advanced", "EnableDebugLog", 1)
            # The logger holds its newest records in memory until it is told to push them, and a
            # killed program loses what it held: its pass that pushes the logs (and starts them over
            # in an archive past their size limit) comes every LOG_PUSH_MS instead of every ten
            # minutes, so that a killed run's log reaches the disk but for its last moment.
            dword("SOFTWARE\\Vorn\\Telva", "ArchiveDebugLogTime", LOG_PUSH_MS)
            db.commit()
        finally:
            db.close()

    def archives(self):
        """The program's archives of its logs, oldest first (it names them by the moment)."""
        folder = os.path.dirname(self.program_log)
        try:
            names = sorted(n for n in os.listdir(folder) if re.fullmatch(r"Telva_debug_logs_\d{8}_\d{6}\.zip", n))
        except OSError:
            return []
        return [os.path.join(folder, n) for n in names]

    def log_mark(self):
        """Where the program's log stands now: its size and the archives made so far."""
        size = os.path.getsize(self.program_log) if os.path.exists(self.program_log) else 0
        return size, set(self.archives())

    def keep_log(self, mark, kept):
        """Writes the program's log from the mark on into kept, every run of the round: each start
        appends to the log, and a log past its size limit is packed into an archive and started
        over, so a round's log may begin in archives made since the mark."""
        size, archived = mark
        with open(kept, "wb") as out:
            for archive in self.archives():
                if archive in archived:
                    continue
                with zipfile.ZipFile(archive) as z:
                    if "TelvaLog.log" not in z.namelist():
                        continue
                    with z.open("TelvaLog.log") as f:
                        if size <= z.getinfo("TelvaLog.log").file_size:
                            f.seek(size)
                        shutil.copyfileobj(f, out)
                size = 0
            with open(self.program_log, "rb") as f:
                f.seek(size if os.path.getsize(self.program_log) >= size else 0)
                shutil.copyfileobj(f, out)

    def start_program(self):
        out = open(os.path.join(self.data, "telva.log"), "a")
        self.program = subprocess.Popen([run.PROGRAM], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=out, start_new_session=True, preexec_fn=prctl_death_signal)
        out.close()
        self.baseline = None

    def kill(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.stats["kills"] += 1

    def alive(self):
        if self.program.poll() is not None:
            raise Failure("Telva ended by itself with exit code %d" % self.program.returncode)

    def stop(self):
        if self.program:
            run.stop_program(self.program)
        if self.emulator:
            run.stop_emulator(self.emulator)

    def roots(self):
        return {"pc": self.folder, "nas": self.nas_folder}

    def trees(self):
        return Tree(self.folder, self.digests), Tree(self.nas_folder, self.digests)

    # ---- the rounds
    def faults(self, rng):
        """The faults of a round: (description, action) pairs, each action sent to the emulator
        at its moment."""
        out = []
        for _ in range(rng.choice([0, 1, 1, 2, 3])):
            what = rng.choice(["500", "503", "delay", "cut", "drop", "expire"])
            # The names the program calls (a fault keyed to a name it never calls never applies).
            func = rng.choice([None, None, "upload_and_move", "download", "stat", "get_tree",
                               "orvel_get_sync_log"])
            fault = {"skip": rng.randint(0, 15), "count": rng.randint(1, 3)}
            if func:
                fault["func"] = func
            if what in ("500", "503"):
                fault["status"] = int(what)
            elif what == "delay":
                fault["delay_ms"] = rng.randint(300, 4000)
            elif what == "cut":
                fault["cut_after"] = rng.randint(0, 300)
            elif what == "drop":
                fault["drop"] = True
            if what == "expire":
                out.append(("session expired", {"cmd": "expire_user", "user": run.ACCOUNT}))
            else:
                out.append((json.dumps(fault, sort_keys=True), {"cmd": "fault", "fault": fault}))
        return out

    def round(self, number):
        rng = random.Random("%d/%d" % (self.seed, number))
        expected = self.model.copy()
        contents = dict(self.contents)
        killed = self.options.kills and rng.random() < 0.5
        planner = Planner(rng, expected, self.options.largest, self.options.all_mixes, killed)
        ops = []
        wanted = rng.randint(3, 14)
        for _ in range(wanted * 10):
            if len(ops) >= wanted:
                break
            op = planner.one(contents)
            if op:
                ops.append(op)
        # The moments of the round, in seconds from its start: each change, each fault, the kill.
        events = []
        t = 0.0
        for op in ops:
            events.append((t, "op", op))
            t += rng.choice([0.0, 0.05, 0.2, 0.5, 1.0])
        faults = self.faults(rng) if self.options.faults else []
        for description, command in faults:
            events.append((rng.uniform(0, t + 5), "fault", (description, command)))
        kill_at = None
        if killed:
            kill_at = rng.uniform(0, t + 10)
            events.append((kill_at, "kill", None))
            events.append((kill_at + rng.uniform(0.2, 3), "start", None))
        if faults:
            events.append((t + rng.uniform(5, 20), "clear", None))
        events.sort(key=lambda e: e[0])
        told = ["round %d: %d changes, %d faults%s" % (number, len(ops), len(faults),
                                                        ", a kill at %.1f s" % kill_at if kill_at is not None else "")]
        told += ["  " + str(op) for op in ops]
        told += ["  fault: " + d for d, _ in faults]
        log_from = self.log_mark()
        started = time.monotonic()
        try:
            for at, kind, what in events:
                left = started + at - time.monotonic()
                if left > 0:
                    time.sleep(left)
                if kind == "op":
                    apply(what, self.roots())
                elif kind == "fault":
                    self.ask(what[1])
                elif kind == "kill":
                    self.kill()
                elif kind == "start":
                    self.start_program()
                elif kind == "clear":
                    self.ask({"cmd": "clear_faults"})
            if faults:
                self.ask({"cmd": "clear_faults"})
            for path, data in self.quiet(expected, ops):
                contents[path] = data  # later rounds may change a conflicted copy too
            self.leaks()
        except Failure as failure:
            # The program writes its log out as it stops.
            if self.program:
                run.stop_program(self.program)
            kept = os.path.join(self.root, "round-%d-TelvaLog.log" % number)
            try:
                self.keep_log(log_from, kept)
            except (OSError, zipfile.BadZipFile):
                kept = self.program_log
            raise Failure("\n".join(["seed %d, round %d failed: %s" % (self.seed, number, failure)] + told +
                                    ["the program's log of the round: " + kept,
                                     "replay: tools/soak --seed %d%s%s" % (
                                         self.seed, " --kills" if self.options.kills else "",
                                         " --faults" if self.options.faults else "")]))
        self.model = expected
        self.contents = contents
        self.stats["rounds"] += 1
        self.stats["ops"] += len(ops)
        self.stats["conflicts"] += sum(1 for op in ops if op.kind in ("conflict", "folder_conflict"))
        self.stats["faults"] += sum(1 for d, _ in faults if d != "session expired")
        self.stats["expiries"] += sum(1 for d, _ in faults if d == "session expired")
        self.say("round %d passed: %d changes, %d faults%s, quiet after %.0f s" % (
            number, len(ops), len(faults), ", killed" if kill_at is not None else "", time.monotonic() - started))

    def settle_copies(self, expected, ops, pc, found):
        """The conflicted copies the round's conflicts must have left, found by their names in
        the PC's tree and taken into the model (and into `found`, with their bytes); the first
        one missing, or None."""
        for op in ops:
            if op.kind != "conflict" or op.expected_copy is None:
                continue
            folder, stem, ext, content = op.expected_copy
            pattern = re.compile(re.escape(stem) + COPY_MARK + re.escape(ext) + r"\Z")
            copies = [p for p in pc.files if parent_of(p) == folder and p not in expected.files
                      and pattern.match(leaf_of(p)) and pc.files[p] == (content.size, content.digest)]
            if not copies:
                return "%r: no conflicted copy beside it holds the PC's version (%s)" % (op.path, content)
            expected.files[copies[0]] = content
            found.append((copies[0], op.pc_data))
        return None

    def quiet(self, expected, ops):
        """Waits until both trees are the same and stay so, then holds them to the model."""
        bound = self.options.quiet_bound
        end = time.monotonic() + bound
        last, since, wrong_since, problem = None, time.monotonic(), None, None
        while True:
            now = time.monotonic()
            self.alive()
            pc, nas = self.trees()
            state = (pc.state(), nas.state())
            if state != last:
                last, since = state, now
            problem = first_difference(pc, nas)
            if problem is None and now - since >= STABLE_SECONDS:
                model = expected.copy()
                found = []
                problem = self.settle_copies(model, ops, pc, found) or model_difference(model, pc)
                if problem is None and (pc.scratch or nas.scratch):
                    problem = "scratch left: %s" % ", ".join(
                        ["PC " + p for p in pc.scratch] + ["NAS " + p for p in nas.scratch])
                if problem is None:
                    expected.files, expected.folders = model.files, model.folders
                    return found
                wrong_since = wrong_since or now
                if now - wrong_since >= GRACE_SECONDS:
                    raise Failure("quiet, but " + problem)
            elif problem is None:
                problem = "the trees are the same but still change"
            if now >= end:
                raise Failure("not quiet within %d s: %s" % (bound, problem))
            time.sleep(1)

    def leaks(self):
        pid = self.program.pid
        try:
            descriptors = len(os.listdir("/proc/%d/fd" % pid))
            with open("/proc/%d/status" % pid) as f:
                rss = next(int(line.split()[1]) << 10 for line in f if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            return
        if self.baseline is None:
            self.baseline = (descriptors, rss)
            return
        self.stats["most_descriptors_more"] = max(self.stats["most_descriptors_more"], descriptors - self.baseline[0])
        self.stats["most_memory_more_mib"] = max(self.stats["most_memory_more_mib"], (rss - self.baseline[1]) >> 20)
        if descriptors > self.baseline[0] + MORE_DESCRIPTORS:
            raise Failure("the program holds %d descriptors, %d after its first round" % (
                descriptors, self.baseline[0]))
        if rss > self.baseline[1] + MORE_MEMORY:
            raise Failure("the program's resident memory is %d MiB, %d MiB after its first round" % (
                rss >> 20, self.baseline[1] >> 20))

    def run(self):
        started = time.monotonic()
        self.say("in %s" % self.root)
        self.start()
        self.quiet(self.model, [])
        self.leaks()
        self.say("first sync settled after %.0f s" % (time.monotonic() - started))
        rounds_from = time.monotonic()
        number = 0
        while True:
            if self.options.rounds and number >= self.options.rounds:
                break
            if self.options.minutes and time.monotonic() - started >= self.options.minutes * 60:
                break
            number += 1
            self.round(number)
        minutes = (time.monotonic() - rounds_from) / 60
        self.stats["minutes"] = round(minutes, 1)
        self.stats["rounds_per_minute"] = round(self.stats["rounds"] / minutes, 2) if minutes > 0 else 0


def main():
    parser = argparse.ArgumentParser(prog="tools/soak", description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, action="append", help="the generator's seed (repeatable)")
    parser.add_argument("--minutes", type=float, default=0, help="minutes per seed (default 5 without --rounds)")
    parser.add_argument("--rounds", type=int, default=0, help="rounds per seed")
    parser.add_argument("--kills", action="store_true", help="kill the program at random moments")
    parser.add_argument("--faults", action="store_true", help="inject the emulator's faults")
    parser.add_argument("--quiet-bound", type=int, default=300, help="seconds a round may take to be quiet")
    parser.add_argument("--largest", type=int, default=64 * MIB, help="the largest file made, in bytes")
    parser.add_argument("--all-mixes", action="store_true",
                        help="also the mixes of changes left out for a fault of the program not mended yet")
    parser.add_argument("--bin", help="the folder of Telva and TelvaLink (default: $TELVA_RUN_BIN, else this build's)")
    options = parser.parse_args()
    if options.bin:
        run.PROGRAM, run.LINK = os.path.join(options.bin, "Telva"), os.path.join(options.bin, "TelvaLink")
    # The program's debug log tells each step it takes, for the report of a failed round.
    os.environ.setdefault("TELVA_RUN_DEBUG_LEVEL", "9")
    if not options.minutes and not options.rounds:
        options.minutes = 5
    seeds = options.seed or [random.SystemRandom().randrange(1, 1 << 31)]
    totals = {}
    code = 0
    for seed in seeds:
        soak = Soak(seed, options)
        failed = False
        try:
            soak.run()
        except Failure as failure:
            print("tools/soak: %s" % failure, file=sys.stderr, flush=True)
            print("tools/soak: the soak's folder is kept: %s" % soak.root, file=sys.stderr, flush=True)
            failed = True
            code = 1
        except KeyboardInterrupt:
            failed = True
            code = 1
        finally:
            soak.stop()
        soak.say("seed %d %s: %s" % (seed, "failed" if failed else "passed", json.dumps(soak.stats)))
        for key, value in soak.stats.items():
            if key.startswith("most_"):
                totals[key] = max(totals.get(key, 0), value)
            elif isinstance(value, int):
                totals[key] = totals.get(key, 0) + value
        if not failed:
            shutil.rmtree(soak.root, ignore_errors=True)
        if code:
            break
    print("tools/soak: seeds %s %s: %s" % (",".join(map(str, seeds)), "failed" if code else "passed",
                                          json.dumps(totals)), flush=True)
    run.OUT.close()
    return code


if __name__ == "__main__":
    sys.exit(main())
