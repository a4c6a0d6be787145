#!/usr/bin/env python3
"""Runs Telva against a NAS of its own: the NAS emulator on loopback, with its state under
the run's data folder, until Ctrl-C (tools/run is the command; see the README).

    tools/run [--window] [FOLDER]   FOLDER: the local folder to keep in step (default ~/Telva)

The data folder is $TELVA_RUN_DATA, or ~/.local/share/telva-run: nas/ holds the emulator's
state (its shares, sync log, certificates and configuration), home/ the program's own
settings and data (its TELVA_HOME). On first use the emulator gets one account with a
password made at random (kept only in the emulator's configuration, mode 0600, never
printed or passed on a command line) and a fresh self-signed certificate, which the program
pins at its first sign-in as for any NAS; its ports are chosen then and kept, so the program
finds the same NAS at every run. The first time, the program is linked to that NAS and
FOLDER is paired with the account's home sync folder on it (TelvaLink, through the
program's own configuration store); later runs find the link. Then Telva runs headless, or
with --window on the person's X display (DISPLAY), its main window shown there once the first
sync has settled; without a display it says that none was found and runs headless.

Once the first sync has settled it prints one line, "Syncing FOLDER with NASFOLDER (Ctrl-C
stops)", NASFOLDER being that folder on disk: what is changed there is changed on the NAS
(the emulator's file monitor logs it as the NAS's own does). Then one line per change
carried, from the program's change log, and one line per question the program answered by
itself for want of a display ("Telva asked: ... - answered: ..."). Ctrl-C or SIGTERM stops the program and the
emulator. One run at a time per data folder; errors are told in plain words, exit code 1.

With TELVA_RUN_DEBUG_LEVEL set (0-11), the program's debug log (TelvaLog.log in its data
folder under home/) is kept at that level, 9 telling each step of every change it carries.
"""

import fcntl
import fnmatch
import json
import os
import queue
import secrets
import select
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(ROOT, "tests", "fixtures", "nas", "nas_emulator.py")
BIN = os.environ.get("TELVA_RUN_BIN") or os.path.join(ROOT, "build", "release", "bin")
PROGRAM = os.path.join(BIN, "Telva")
LINK = os.path.join(BIN, "TelvaLink")
ACCOUNT = "telva"
# Not 127.0.0.1: the program keeps that address for the local end of a relay tunnel.
NAS_HOST = "127.0.0.2"
# What the NAS tells the program of its addresses: its loopback address alone, so that the
# program never looks for it anywhere else.
NAS_ADDRESSES = {"mygrovenas_hn": "", "ddns_hn": "", "ddns_hn_list": "", "external_ip": "",
                 "local_ip": NAS_HOST, "host_ip": NAS_HOST, "local_ip_list": NAS_HOST}
# Seconds between two looks of the NAS's own file monitor at its shares.
WATCH_SECONDS = 1
STOP_SECONDS = 30
# Names the program leaves out of synchronisation by default: its exclusion patterns and
# the system files it never carries (a folder's desktop.ini, thumbnail caches and the like).
EXCLUDED = ["*.~*", "*.!bw!", "~*.*", "#*.*", "*.part*", "thumbs.db", "*.crdownload", ".*", "*.tmp", "*.temp",
            "*.pst", "*.ost", "desktop.ini", "ehthumbs.db", "thumbcache_*.db", "iconcache_*.db", "ntuser.*",
            "vicon", "vt_temp.*"]
# The change log's operation codes and their words.
OPERATIONS = {1: "file added", 2: "file deleted", 3: "file renamed", 4: "file edited", 5: "folder added",
              6: "folder deleted", 7: "folder renamed", 8: "file moved", 9: "folder moved", 10: "file deleted",
              11: "folder deleted", 12: "freed up local space", 13: "made available locally"}
DIRECTIONS = {1: "PC -> NAS", 2: "NAS -> PC", 3: "client"}
# Seconds the lines still held at the end get to reach a reader that is slow to take them.
TELL_SECONDS = 2


class Output:
    """What the run tells on its standard output and error, written by a thread of its own: a
    reader that takes nothing (a pipe nobody reads, a terminal held by Ctrl-S) holds back the
    lines, never the run, so that Ctrl-C still stops the program and the emulator."""

    def __init__(self):
        self.lines = queue.Queue()
        self.thread = threading.Thread(target=self.write, daemon=True)
        self.thread.start()

    def tell(self, text, fd=1):
        self.lines.put((fd, (text + "\n").encode("utf-8", "surrogateescape")))

    def write(self):
        while True:
            fd, data = self.lines.get()
            if fd is None:
                return
            try:
                while data:
                    data = data[os.write(fd, data):]
            except OSError:
                pass  # the reader went; so do its lines

    def close(self):
        """The lines held get TELL_SECONDS to go out; a reader that takes none keeps them."""
        self.lines.put((None, None))
        self.thread.join(TELL_SECONDS)


OUT = Output()


class Stop:
    """Ctrl-C and SIGTERM, as the main loop sees them. Python runs a signal handler on the main
    thread between two of its steps, wherever it is: a handler that took a lock (a
    threading.Event's) would wait for ever when the signal came while the loop held that lock,
    in its own wait. So the handler only sets a flag, and the wait is a select on the pipe the
    signal's arrival is written to (signal.set_wakeup_fd), which ends it at once."""

    def __init__(self):
        self.asked = False
        self.wake, wake_write = os.pipe()
        os.set_blocking(self.wake, False)
        os.set_blocking(wake_write, False)
        signal.set_wakeup_fd(wake_write, warn_on_full_buffer=False)
        signal.signal(signal.SIGINT, self.on_signal)
        signal.signal(signal.SIGTERM, self.on_signal)

    def on_signal(self, signum, frame):
        self.asked = True

    def wait(self, seconds):
        """Up to `seconds`, less when a signal comes; whether a stop was asked."""
        if not self.asked:
            select.select([self.wake], [], [], seconds)
            try:
                while os.read(self.wake, 64):
                    pass
            except OSError:
                pass  # nothing (more) to read
        return self.asked


def warn(text):
    OUT.tell("tools/run: " + text, fd=2)


def fail(text):
    warn(text)
    OUT.close()
    sys.exit(1)


def data_folder():
    base = os.environ.get("TELVA_RUN_DATA")
    if not base:
        base = os.path.join(os.path.expanduser("~"), ".local", "share", "telva-run")
    return os.path.abspath(base)


def writable_folder(path):
    try:
        os.makedirs(path, exist_ok=True)
    except OSError as e:
        fail("%s cannot be made: %s" % (path, e.strerror))
    if not os.path.isdir(path):
        fail("%s is not a folder" % path)
    probe = os.path.join(path, ".telva-run-probe-%d" % os.getpid())
    try:
        with open(probe, "w"):
            pass
        os.remove(probe)
    except OSError:
        fail("%s is not writable" % path)


def write_private(path, config):
    fd = os.open(path + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump(config, f)
    os.replace(path + ".tmp", path)


def first_use(nas):
    """The emulator's configuration: the account and its random password, made once."""
    config_file = os.path.join(nas, "config.json")
    if os.path.exists(config_file):
        with open(config_file) as f:
            config = json.load(f)
    else:
        os.makedirs(nas, exist_ok=True)
        config = {
            "accounts": {ACCOUNT: {"password": secrets.token_urlsafe(18), "cuid": "USERCUID-TELVA", "admin": False}},
            "shares": ["Public", "home"],
        }
    if config.get("addresses") != NAS_ADDRESSES:
        config["addresses"] = NAS_ADDRESSES
        write_private(config_file, config)
    return config_file, config["accounts"][ACCOUNT]["password"]


def certificate(nas):
    """The NAS's own self-signed certificate for its loopback address, made once."""
    folder = os.path.join(nas, "run-cert")
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not os.path.exists(cert):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", key + ".tmp", "-out", cert + ".tmp", "-days", "3650",
                               "-subj", "/CN=" + NAS_HOST, "-addext", "subjectAltName=IP:" + NAS_HOST],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if made.returncode != 0:
            fail("the NAS's certificate could not be made: " + made.stderr.strip())
        os.chmod(key + ".tmp", 0o600)
        os.replace(key + ".tmp", key)
        os.replace(cert + ".tmp", cert)
    return cert, key


def start_emulator(nas, config_file, ports, cert, key):
    args = [sys.executable, "-B", EMULATOR, "--state", nas, "--config", config_file, "--hosts", NAS_HOST,
            "--tls-cert", cert, "--tls-key", key, "--http-port", str(ports.get("http", 0)),
            "--https-port", str(ports.get("https", 0)), "--watch", str(WATCH_SECONDS)]
    log = open(os.path.join(nas, "emulator.log"), "a")
    child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True,
                             start_new_session=True)
    ready = child.stdout.readline()
    try:
        doc = json.loads(ready)
    except ValueError:
        doc = {}
    if not doc.get("ready"):
        child.kill()
        child.wait()
        fail("the NAS emulator could not start (see %s)" % os.path.join(nas, "emulator.log"))
    return child, doc


def ask(emulator, command):
    """One command to the emulator's control pipe; its answer, or {} when it gave none."""
    try:
        emulator.stdin.write(json.dumps(command) + "\n")
        emulator.stdin.flush()
        return json.loads(emulator.stdout.readline() or "{}")
    except (OSError, ValueError):
        return {}


def stop_emulator(child):
    """Stops the emulator; False when it had to be killed."""
    if child.poll() is not None:
        return True
    try:
        child.stdin.write(json.dumps({"cmd": "stop"}) + "\n")
        child.stdin.flush()
        child.stdin.close()
    except OSError:
        pass
    try:
        child.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        warn("the NAS emulator did not stop within %d s; killed" % STOP_SECONDS)
        child.kill()
        child.wait()
        return False
    return True


def stop_program(program):
    """Stops the program by its own path; False when it had to be killed."""
    if program.poll() is not None:
        return True
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        warn("the program did not stop within %d s; killed" % STOP_SECONDS)
        program.kill()
        program.wait()
        return False
    return True


def link(env, folder, port, password):
    """Links the program to the NAS and pairs the folder (once); the pair's NAS folder."""
    args = [LINK, "--nas", "https://%s:%d" % (NAS_HOST, port), "--user", ACCOUNT, "--folder", folder]
    if os.environ.get("TELVA_RUN_DEBUG_LEVEL"):
        args += ["--debug-level", os.environ["TELVA_RUN_DEBUG_LEVEL"]]
    try:
        done = subprocess.run(args, input=password + "\n", capture_output=True, text=True, env=env, timeout=180)
    except subprocess.TimeoutExpired:
        return None, "the program could not be linked to the NAS in time"
    if done.returncode != 0:
        return None, done.stderr.strip().replace("TelvaLink: ", "") or "the link failed (%d)" % done.returncode
    return done.stdout.split()[-1], None


def reachable_display(name):
    """Whether an X server answers at DISPLAY `name` (its socket takes a connection)."""
    host, _, rest = name.rpartition(":")
    number = rest.split(".")[0]
    if not number.isdigit():
        return False
    if host not in ("", "unix"):
        try:
            with socket.create_connection((host, 6000 + int(number)), timeout=2):
                return True
        except OSError:
            return False
    # The server's abstract socket, then the one in the file system.
    for path in ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            try:
                s.connect(path)
                return True
            except OSError:
                pass
    return False


def show_main_window(env):
    """Starts the program a second time, as a person does to bring it up: the running one
    then shows its main window."""
    try:
        subprocess.run([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        warn("the program did not bring up its main window within %d s" % STOP_SECONDS)


def excluded(name):
    lower = name.lower()
    return any(fnmatch.fnmatchcase(lower, pattern) for pattern in EXCLUDED)


def tree(root):
    """What a side holds that the program keeps in step: relative path -> size (None: folder)."""
    items = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not excluded(d)]
        rel = os.path.relpath(folder, root)
        for d in dirs:
            items[os.path.normpath(os.path.join(rel, d))] = None
        for f in files:
            if excluded(f):
                continue
            try:
                items[os.path.normpath(os.path.join(rel, f))] = os.lstat(os.path.join(folder, f)).st_size
            except OSError:
                pass
    return items


class Questions:
    """The questions the program answered by itself, having no display: its lines
    "Telva asked: ..." in its output (telva.log), read as they come."""

    MARK = "Telva asked: "

    def __init__(self, path):
        self.path = path
        self.offset = os.path.getsize(path) if os.path.exists(path) else 0

    def lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except OSError:
            return []
        end = chunk.rfind(b"\n") + 1  # a line still being written waits for its end
        self.offset += end
        out = []
        for raw in chunk[:end].split(b"\n"):
            line = raw.decode("utf-8", "replace")
            if line.startswith(self.MARK):
                out.append(line)
        return out


class ChangeLog:
    """The program's change log (its history database), read as it grows."""

    def __init__(self, path):
        self.path = path
        self.last = 0

    def rows(self):
        if not os.path.exists(self.path):
            return []
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.path, uri=True, timeout=2)
            try:
                return db.execute("SELECT LogFile_ID, DateTime, FolderPath, FileName, OldFilePath, UpdateFrom, "
                                  "Operation, Result FROM LogFileInfo WHERE LogFile_ID > ? ORDER BY LogFile_ID",
                                  (self.last,)).fetchall()
            finally:
                db.close()
        except sqlite3.Error:
            return []  # not made yet, or busy: the next look reads it

    def skip(self):
        for row in self.rows():
            self.last = row[0]

    def lines(self):
        out = []
        for number, when, folder, name, old, origin, operation, result in self.rows():
            self.last = number
            path = "/".join(p for p in ((folder or "").replace("\\", "/").strip("/"), name or "") if p)
            text = "%s  %s  %s  (%s" % (when or "", DIRECTIONS.get(origin, "?"), path or "/",
                                        OPERATIONS.get(operation, "operation %s" % operation))
            if old:
                text += " from " + old.replace("\\", "/")
            if result:
                text += ", failed"
            out.append(text + ")")
        return out


def main():
    args = sys.argv[1:]
    window = "--window" in args
    args = [a for a in args if a != "--window"]
    if len(args) > 1 or (args and args[0] in ("-h", "--help")) or (args and args[0].startswith("--")):
        print(__doc__.strip())
        return 2
    folder = os.path.abspath(os.path.expanduser(args[0] if args else "~/Telva"))
    display = os.environ.get("DISPLAY", "") if window else ""
    if window and not display:
        warn("no display was found (DISPLAY is not set); Telva runs headless")
    elif window and not reachable_display(display):
        warn("no display was found at %s; Telva runs headless" % display)
        display = ""
    data = data_folder()
    writable_folder(data)
    # One run at a time: the lock goes with the process, whatever way it ends.
    lock = open(os.path.join(data, "run.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        fail("Telva already runs on %s (another tools/run); stop that one first" % data)
    writable_folder(folder)

    nas = os.path.join(data, "nas")
    home = os.path.join(data, "home")
    os.makedirs(home, exist_ok=True)
    config_file, password = first_use(nas)
    cert, key = certificate(nas)
    ports_file = os.path.join(data, "ports.json")
    ports = {}
    if os.path.exists(ports_file):
        with open(ports_file) as f:
            ports = json.load(f)

    stop = Stop()
    emulator, ready = start_emulator(nas, config_file, ports, cert, key)
    if not ports:
        with open(ports_file, "w") as f:
            json.dump({"http": ready["http"], "https": ready["https"]}, f)

    # The account's home sync folder, which the NAS's sync service keeps in every home: made
    # once, and logged by the NAS's file monitor as any folder made on its disk.
    private = os.path.join(nas, "shares", "home", ".Telva")
    if not os.path.isdir(private):
        os.makedirs(private, exist_ok=True)
        if not ask(emulator, {"cmd": "scan_now"}).get("ok"):
            stop_emulator(emulator)
            fail("the NAS emulator did not log its home sync folder (see %s)" % os.path.join(nas, "emulator.log"))

    env = dict(os.environ, TELVA_HOME=home)
    env.pop("DISPLAY", None)
    nas_path, error = link(env, folder, ready["https"], password)
    if error:
        stop_emulator(emulator)
        fail(error)
    nas_folder = os.path.join(nas, "shares", nas_path.lstrip("/"))
    # Where the program keeps its change log: its per-user data folder under its TELVA_HOME.
    changes = ChangeLog(os.path.join(home, "home", ".local", "share", "Vorn", "Telva", "FileUpdateLog.db"))

    program_log = open(os.path.join(data, "telva.log"), "a")
    questions = Questions(os.path.join(data, "telva.log"))
    if display:
        # The program alone sees the display; the link above ran without it.
        env["DISPLAY"] = display
        env.pop("TELVA_HEADLESS", None)
    program = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=program_log,
                               stderr=program_log, start_new_session=True)
    settled = False
    same = 0
    started = time.monotonic()
    told = started
    while not stop.asked and program.poll() is None:
        # A question the program answered by itself is told whenever it comes.
        for line in questions.lines():
            OUT.tell(line)
        if not settled:
            # Settled: the program is signed in to the NAS and both sides hold the same,
            # twice in a row.
            if ask(emulator, {"cmd": "live_sessions", "user": ACCOUNT}).get("count", 0) < 1:
                stop.wait(1)
                continue
            mine, theirs = tree(folder), tree(nas_folder) if os.path.isdir(nas_folder) else {}
            same = same + 1 if mine == theirs else 0
            if same >= 2:
                settled = True
                changes.skip()
                if display:
                    show_main_window(env)
                    OUT.tell("The main window is on display %s" % display)
                OUT.tell("Syncing %s with %s (Ctrl-C stops)" % (folder, nas_folder))
            elif time.monotonic() - told >= 15:
                told = time.monotonic()
                in_step = sum(1 for k, v in mine.items() if theirs.get(k, -1) == v)
                warn("first sync running: %d of %d items in step" % (in_step, len(set(mine) | set(theirs))))
        else:
            for line in changes.lines():
                OUT.tell(line)
        stop.wait(1)
    ended_by_itself = not stop.asked
    # Both are stopped whatever the first did; one that had to be killed is a failed stop,
    # told as such and not as a stop that went well.
    stopped = stop_program(program)
    stopped = stop_emulator(emulator) and stopped
    code = program.returncode
    if ended_by_itself and code != 0:
        fail("Telva ended with exit code %d (see %s)" % (code, os.path.join(data, "telva.log")))
    OUT.close()
    return 0 if stopped else 1


if __name__ == "__main__":
    sys.exit(main())
