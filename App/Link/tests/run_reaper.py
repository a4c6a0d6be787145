"""What a tools/run test leaves behind when it goes without its own clean-up (killed at a
time-out, with its process group, by hand): the processes that name its folder, and the folder.

    python3 run_reaper.py ROOT      (standard input: a pipe that only the test holds open)

The test starts it in a session of its own and outside its own process tree, so that no kill
of the test reaches it (ctest kills a test that runs out of time with SIGKILL, and every
process under it). It waits for the end of its input, which comes when the test ends in any
way; then it kills what still names ROOT in its environment or command line and removes
ROOT. After a test that cleaned up after itself it finds nothing. Once the test has gone, it
takes at most KILL_SECONDS.
"""

import os
import shutil
import signal
import sys
import time

KILL_SECONDS = 20


def naming(text):
    """The live processes (not this one, no zombie) whose environment or command line holds text."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as f:
                # The state follows the command name, which may hold any byte but ends at the last ")".
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            for name in ("environ", "cmdline"):
                with open("/proc/%s/%s" % (entry, name), "rb") as f:
                    if text in f.read():
                        found.append(int(entry))
                        break
        except (OSError, IndexError):
            pass  # gone meanwhile, or not ours to read
    return found


def main():
    root = sys.argv[1]
    while os.read(0, 4096):
        pass
    deadline = time.monotonic() + KILL_SECONDS
    # A process may start another while it is killed (the run starts the program or the link
    # tool): look again until none is left.
    while time.monotonic() < deadline:
        left = naming(os.fsencode(root))
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.2)
    shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
