#!/usr/bin/env python3
"""Two Telva clients on one machine fetch a file from each other over LAN sync.

Each client is a Telva process of its own, with its own TELVA_HOME, loopback address
(127.0.0.2 and 127.0.0.3, from the home's machine-network.txt, which also makes their
broadcast group) and local folder; both are linked to one NAS emulator account on
127.0.0.5, with the same NAS shared folder paired and LAN sync on. An observer on 127.0.0.4,
a member of the broadcast group, sees each client's announcement. A file written on A
reaches the NAS, and B's copy comes from A's local server: the NAS is never asked for it,
A's server log shows B's handshake and download, B's search asked A alone, and B's change
log has the file once, from a client. With A stopped, B's next file comes from the NAS.

The program's logs are written in blocks, so they are read once the program has ended.

    lan_two_clients_tests.py BINDIR     (Telva and TelvaLink in BINDIR)

Ends with 0 when every check held, 1 otherwise (77: skipped). Every wait is bounded.
"""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.dirname(HERE)), "build",
                                                           "release", "bin")
os.environ["TELVA_RUN_BIN"] = BIN
import run  # noqa: E402  (tools/run's pieces: the emulator, the link, the program)

run.NAS_HOST = "127.0.0.5"
run.NAS_ADDRESSES = {"mygrovenas_hn": "", "ddns_hn": "", "ddns_hn_list": "", "external_ip": "",
                     "local_ip": run.NAS_HOST, "host_ip": run.NAS_HOST, "local_ip_list": run.NAS_HOST}
run.PROGRAM = os.path.join(BIN, "Telva")
run.LINK = os.path.join(BIN, "TelvaLink")

SHARE = "Public"
FILE_BYTES = 64 * 1024 * 1024
WAIT_SECONDS = 240
CLIENTS = {"A": "127.0.0.2", "B": "127.0.0.3"}
OBSERVER = "127.0.0.4"
MACS = {"A": "02:00:00:00:00:02", "B": "02:00:00:00:00:03"}
# The LAN-sync keys the NAS gives: the announcements' (as hexadecimal text) and the folder's.
CLIENT_KEY = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
FOLDER_KEY = "LanFolderKey-0123456789abcdefXYZ"

failures = []


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text, flush=True)
    if not ok:
        failures.append(text)
    return ok


def death_signal():
    """The child is told to end (SIGTERM) when this script goes, whatever way it goes."""
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def free_port():
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if what():
            return True
        time.sleep(0.5)
    return what()


class Client:
    def __init__(self, root, name):
        self.name = name
        self.address = CLIENTS[name]
        self.home = os.path.join(root, name, "home")
        self.folder = os.path.join(root, name, "folder")
        os.makedirs(os.path.join(root, name, "user"))
        os.makedirs(self.home)
        os.makedirs(self.folder)
        with open(os.path.join(self.home, "machine-network.txt"), "w") as f:
            f.write("adapter %s 255.0.0.0 %s lan0\n" % (self.address, MACS[name]))
            f.write("broadcast %s %s\n" % (" ".join(CLIENTS.values()), OBSERVER))
        self.env = dict(os.environ, HOME=os.path.join(root, name, "user"), TELVA_HOME=self.home,
                        TELVA_HEADLESS="1")
        self.env.pop("DISPLAY", None)
        data = os.path.join(self.home, "home", ".local", "share", "Vorn", "Telva")
        self.log = os.path.join(data, "TelvaLog.log")
        self.server_log = os.path.join(data, "TelvaHttpServerDllLog.log")
        self.changes = os.path.join(data, "FileUpdateLog.db")
        self.out = os.path.join(root, name, "telva.out")
        self.program = None

    def link(self, port, password):
        args = [run.LINK, "--nas", "https://%s:%d" % (run.NAS_HOST, port), "--user", run.ACCOUNT, "--folder",
                self.folder, "--debug-level", "9", "--nas-folder", "/" + SHARE, "--lan-sync", "1"]
        done = subprocess.run(args, input=password + "\n", capture_output=True, text=True, env=self.env,
                              timeout=180)
        return done.returncode == 0, done.stderr.strip()

    def start(self):
        out = open(self.out, "a")
        self.program = subprocess.Popen([run.PROGRAM], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=out, start_new_session=True, preexec_fn=death_signal)
        out.close()

    def stop(self):
        if self.program:
            run.stop_program(self.program)
            self.program = None

    def lines(self, log=None):
        try:
            with open(log or self.log, "rb") as f:
                return f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return []

    def local_user_id(self):
        """The client identity the program keeps in its configuration store."""
        store = os.path.join(self.home, "home", ".config", "telva", "registry.db")
        try:
            db = sqlite3.connect("file:%s?mode=ro" % store, uri=True, timeout=2)
            try:
                row = db.execute("SELECT data FROM vals WHERE name = 'LocalUserID'").fetchone()
            finally:
                db.close()
        except sqlite3.Error:
            return ""
        if not row:
            return ""
        data = bytes(row[0])
        text = data.decode("utf-16-le", "replace") if b"\x00" in data[:-1] else data.decode("utf-8", "replace")
        return text.rstrip("\x00")

    def change_rows(self, name):
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.changes, uri=True, timeout=2)
            try:
                return db.execute("SELECT Operation, UpdateFrom, Result FROM LogFileInfo WHERE FileName = ?",
                                  (name,)).fetchall()
            finally:
                db.close()
        except sqlite3.Error:
            return []


def journal_log_writes(nas, name, action):
    """The sync-log entries a client wrote for a file with an action, as the journal has them."""
    count = 0
    try:
        with open(os.path.join(nas, "journal.jsonl")) as f:
            for line in f:
                entry = json.loads(line)
                query = dict(entry.get("query") or [])
                if entry.get("func") == "orvel_write_log" and query.get("filepath", "").endswith("/" + name) \
                        and query.get("action") == str(action):
                    count += 1
    except (OSError, ValueError):
        pass
    return count


def same_file(path, data):
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


def journal_downloads(nas, name):
    """The NAS's downloads of a file, as its journal has them."""
    count = 0
    try:
        with open(os.path.join(nas, "journal.jsonl")) as f:
            for line in f:
                entry = json.loads(line)
                if entry.get("func") == "download" and name in json.dumps(entry):
                    count += 1
    except (OSError, ValueError):
        pass
    return count


class Observer:
    """A member of the broadcast group that notes who announced itself."""

    def __init__(self, port):
        import socket
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((OBSERVER, port))
        self.sock.settimeout(0.2)
        self.senders = set()

    def heard(self, address):
        import socket
        try:
            while True:
                _, sender = self.sock.recvfrom(65536)
                self.senders.add(sender[0])
        except (socket.timeout, BlockingIOError):
            pass
        return address in self.senders

    def close(self):
        self.sock.close()


def main():
    if not os.path.exists(run.PROGRAM) or not os.path.exists(run.LINK):
        print("Telva or TelvaLink is missing in %s" % BIN)
        return 1
    root = tempfile.mkdtemp(prefix="telva-lan2-")
    nas = os.path.join(root, "nas")
    emulator = None
    observer = None
    clients = {}
    try:
        config_file, password = run.first_use(nas)
        with open(config_file) as f:
            config = json.load(f)
        lan_port = free_port()
        try:
            observer = Observer(lan_port)
        except OSError as e:
            print("skipped: no loopback address %s (%s)" % (OBSERVER, e))
            return 77
        config["client_key"] = CLIENT_KEY
        config["internal_config"] = [{"key": "enable_LAN_sync", "value": "1"},
                                     {"key": "LAN_sync_port", "value": str(lan_port)},
                                     {"key": "LAN_sync_min_size", "value": "1"}]
        # The NAS's folders as it lists them, the shared one with its LAN-sync key.
        config["syncing_folders"] = [
            {"name": share, "path": "/share/CACHEDEV1_DATA/" + share, "realpath": "/share/CACHEDEV1_DATA/" + share,
             "privilege": 2,
             "read_deletable": 0, "volume_lock": 0, "volume_encrypt": 0, "lock": 0, "enc": 0,
             "fkey": FOLDER_KEY if share == SHARE else "", "used_size": "1", "used_unit": "GB", "capacity": "200",
             "capacity_unit": "GB", "free_size": "100", "volume_id": 1} for share in (SHARE, "home")]
        run.write_private(config_file, config)
        cert, key = run.certificate(nas)
        emulator, ready = run.start_emulator(nas, config_file, {}, cert, key)
        os.makedirs(os.path.join(nas, "shares", "home", ".Telva"), exist_ok=True)
        # A NAS's log is never empty for a folder that is synced: the program takes a log that
        # stays empty for a NAS whose sync database failed.
        with open(os.path.join(nas, "shares", SHARE, "welcome.txt"), "w") as f:
            f.write("shared\n")
        run.ask(emulator, {"cmd": "scan_now"})
        for name in CLIENTS:
            clients[name] = Client(root, name)
            ok, error = clients[name].link(ready["https"], password)
            if not check(ok, "%s is linked with LAN sync on (%s)" % (name, error)):
                return 1
        for c in clients.values():
            c.start()
        a, b = clients["A"], clients["B"]
        for c in clients.values():
            check(wait_for(lambda: observer.heard(c.address), WAIT_SECONDS), "%s announces itself" % c.name)
        if failures:
            return 1
        check(wait_for(lambda: same_file(os.path.join(b.folder, "welcome.txt"), b"shared\n"), WAIT_SECONDS),
              "B is in step with the NAS")

        data = os.urandom(FILE_BYTES)
        name = "lan-file.bin"
        with open(os.path.join(a.folder, name + ".tmp"), "wb") as f:
            f.write(data)
        os.rename(os.path.join(a.folder, name + ".tmp"), os.path.join(a.folder, name))
        nas_copy = os.path.join(nas, "shares", SHARE, name)
        check(wait_for(lambda: same_file(nas_copy, data), WAIT_SECONDS), "A's file reaches the NAS")
        check(wait_for(lambda: same_file(os.path.join(b.folder, name), data), WAIT_SECONDS),
              "B has A's file, byte-equal")
        check(journal_downloads(nas, name) == 0, "the NAS was never asked to download A's file")

        # A gone: B's next file comes from the NAS.
        a.stop()
        # The server names a peer's address only with the detailed LAN log on (off at every
        # start): the requests are B's by the client identity auth_1 carries.
        served = a.lines(a.server_log)
        for command, what in ((2, "auth_1"), (3, "auth_2"), (6, "download_file")):
            check(any("Receive command(%d)" % command in line for line in served), "A's server took %s" % what)
        b_id = b.local_user_id()
        check(bool(b_id) and any("ParseURL(func=auth_1?" in line and "local_user_uid=%s&" % b_id in line
                                 for line in served), "auth_1 came from B (%s)" % b_id)
        check(any("ParseURL(func=download_file?" in line and "file_path=%2F" + name in line for line in served),
              "A's server was asked for A's file")
        check(journal_log_writes(nas, name, 4) == 1, "B wrote one sync-log entry of kind 4 for A's file")
        check(any("CTelvaDlg::SendUDPCommand (" in line and line.endswith("(1)") for line in a.lines()),
              "A sent a full announcement")
        second = os.urandom(1024 * 1024)
        with open(os.path.join(nas, "shares", SHARE, "after.bin"), "wb") as f:
            f.write(second)
        run.ask(emulator, {"cmd": "scan_now"})
        check(wait_for(lambda: same_file(os.path.join(b.folder, "after.bin"), second), WAIT_SECONDS),
              "with A stopped B's next file comes")
        check(journal_downloads(nas, "after.bin") >= 1, "the NAS served it")

        b.stop()
        searches = [line for line in b.lines() if "CTelvaDlg::SearchEngineThread Start(" in line and name in line]
        check(len(searches) >= 1 and all(line.endswith(")(1)") for line in searches),
              "B's search asked one peer for A's file (%d)" % len(searches))
        check(any("CTelvaDlg::SendUDPCommand (" in line and line.endswith("(1)") for line in b.lines()),
              "B sent a full announcement")
        rows = b.change_rows(name)
        check(len(rows) == 1 and rows[0][1] == 3, "B's change log has A's file once, from a client (%s)" % rows)
        rows = b.change_rows("after.bin")
        check(len(rows) == 1 and rows[0][1] == 2, "B's change log has the next file once, from the NAS (%s)" % rows)
    finally:
        for c in clients.values():
            c.stop()
        if observer:
            observer.close()
        if emulator:
            run.stop_emulator(emulator)
        if failures:
            print("kept for a look: %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
