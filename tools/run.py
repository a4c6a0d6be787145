#!/usr/bin/env python3
"""Runs Telva against a NAS of its own: the NAS emulator on loopback, with its state under
the run's data folder, until Ctrl-C (tools/run is the command; see the README).

    tools/run [FOLDER]          FOLDER: the local folder to keep in step (default ~/Telva)

The data folder is $TELVA_RUN_DATA, or ~/.local/share/telva-run: nas/ holds the emulator's
state (its shares, sync log, certificates and configuration), home/ the program's own
settings and data (its TELVA_HOME). On first use the emulator gets one account with a
password made at random (kept only in the emulator's configuration, mode 0600, never
printed) and a fresh self-signed certificate; its ports are chosen then and kept, so the
program finds the same NAS at every run. One run at a time per data folder.
"""

import fcntl
import json
import os
import secrets
import signal
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(ROOT, "tests", "fixtures", "nas", "nas_emulator.py")
PROGRAM = os.path.join(ROOT, "build", "release", "bin", "Telva")
ACCOUNT = "telva"
# Seconds between two looks of the NAS's own file monitor at its shares.
WATCH_SECONDS = 1
STOP_SECONDS = 30


def fail(text):
    print("tools/run: " + text, file=sys.stderr)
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


def first_use(nas):
    """The emulator's configuration, made once: the account and its random password."""
    config_file = os.path.join(nas, "config.json")
    if not os.path.exists(config_file):
        os.makedirs(nas, exist_ok=True)
        config = {
            "accounts": {ACCOUNT: {"password": secrets.token_urlsafe(18), "cuid": "USERCUID-TELVA", "admin": False}},
            "shares": ["Public", "home"],
        }
        fd = os.open(config_file + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(config, f)
        os.replace(config_file + ".tmp", config_file)
    return config_file


def start_emulator(nas, config_file, ports):
    args = [sys.executable, "-B", EMULATOR, "--state", nas, "--config", config_file, "--tls", "self-signed-a",
            "--http-port", str(ports.get("http", 0)), "--https-port", str(ports.get("https", 0)),
            "--watch", str(WATCH_SECONDS)]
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
        fail("the NAS emulator could not start (see %s)" % os.path.join(nas, "emulator.log"))
    return child, doc


def stop_emulator(child):
    if child.poll() is not None:
        return
    try:
        child.stdin.write(json.dumps({"cmd": "stop"}) + "\n")
        child.stdin.flush()
        child.stdin.close()
    except OSError:
        pass
    try:
        child.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


def stop_program(program):
    if program.poll() is not None:
        return
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help")):
        print(__doc__.strip())
        return 2
    folder = os.path.abspath(os.path.expanduser(sys.argv[1] if len(sys.argv) == 2 else "~/Telva"))
    data = data_folder()
    writable_folder(data)
    writable_folder(folder)

    # One run at a time: the lock goes with the process, whatever way it ends.
    lock = open(os.path.join(data, "run.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        fail("Telva already runs on %s (another tools/run); stop that one first" % data)

    nas = os.path.join(data, "nas")
    home = os.path.join(data, "home")
    os.makedirs(home, exist_ok=True)
    config_file = first_use(nas)
    ports_file = os.path.join(data, "ports.json")
    ports = {}
    if os.path.exists(ports_file):
        with open(ports_file) as f:
            ports = json.load(f)
    emulator, ready = start_emulator(nas, config_file, ports)
    if not ports:
        with open(ports_file, "w") as f:
            json.dump({"http": ready["http"], "https": ready["https"]}, f)

    stopping = threading.Event()

    def on_signal(signum, frame):
        stopping.set()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    env = dict(os.environ, TELVA_HOME=home)
    program = subprocess.Popen([PROGRAM], env=env, start_new_session=True)
    print("Telva runs against the NAS emulator at https://127.0.0.1:%d (its shares in %s); Ctrl-C stops both."
          % (ready["https"], os.path.join(nas, "shares")), flush=True)
    print("Not yet: linking the program to this NAS and pairing %s with a folder of it; the program starts "
          "no pair until its controller's start-up is built." % folder, flush=True)
    while not stopping.is_set() and program.poll() is None:
        stopping.wait(0.5)
    stop_program(program)
    stop_emulator(emulator)
    code = program.returncode
    if not stopping.is_set() and code not in (0, None):
        fail("Telva ended with exit code %d" % code)
    return 0


if __name__ == "__main__":
    sys.exit(main())
