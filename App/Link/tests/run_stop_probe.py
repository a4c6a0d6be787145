"""tools/run's wait for Ctrl-C with the signal coming at each step of it in turn.

    python3 run_stop_probe.py TOOLS_RUN_PY

Python runs a signal handler on the main thread at the step where the signal finds it, so a
handler that needs something the waiting main thread holds at that step waits for ever. The
steps the wait runs (its own lines and those of what it calls) are counted once; then one
child process per step sends itself SIGINT at that step, and must see its wait end and the
stop asked. Prints one line per step that hung or missed the stop and "steps N" at the end;
exits 1 when any did.
"""

import importlib.util
import os
import signal
import sys
import time

# The wait's own length in a child, and the longest a child may take (else it hung).
WAIT_SECONDS = 1
CHILD_SECONDS = 10


def load(path):
    spec = importlib.util.spec_from_file_location("tools_run", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def traced(call, on_step):
    """call() with on_step(n) at each of the n steps (Python lines) it runs."""
    count = [0]

    def trace(frame, event, arg):
        if event == "line":
            count[0] += 1
            on_step(count[0])
        return trace

    sys.settrace(trace)
    try:
        return call()
    finally:
        sys.settrace(None)


def child(run, step):
    stop = run.Stop()

    def on_step(n):
        if n == step:
            os.kill(os.getpid(), signal.SIGINT)

    traced(lambda: stop.wait(WAIT_SECONDS), on_step)
    # A signal at the wait's last steps may come after it looked: the next wait sees it.
    os._exit(0 if stop.wait(0) else 3)


def main():
    run = load(sys.argv[1])
    stop = run.Stop()
    steps = [0]
    traced(lambda: stop.wait(0.01), lambda n: steps.__setitem__(0, n))
    failed = False
    for step in range(1, steps[0] + 1):
        pid = os.fork()
        if pid == 0:
            child(run, step)
        deadline = time.monotonic() + CHILD_SECONDS
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                status = None
                break
            time.sleep(0.01)
        if status is None:
            print("step %d: the wait hung" % step, flush=True)
            failed = True
        elif status != 0:
            print("step %d: the stop was missed (%d)" % (step, status), flush=True)
            failed = True
    print("steps %d" % steps[0], flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
