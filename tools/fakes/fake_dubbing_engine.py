#!/usr/bin/python3
# A test double of the dubbing engine script, for what the shipped script with its stand-in
# back end cannot act out: odd lines before "ready", a start that fails or never ends, an
# engine that ignores cancel or shutdown, runs out of memory, falls silent, leaves a
# grandchild, or answers without a key. Test-only: never shipped.
#
# Environment:
#   QUILLORA_FAKE_LOG               a file that gets one JSON line per event:
#                                   {"event":"start","pid","pgid","argv","cwd","env"} and
#                                   {"event":"line","line": the input line read as JSON (its
#                                   text when it is not JSON)}
#   QUILLORA_FAKE_ENGINE_SCENARIO   a JSON file with, all optional:
#     "before_ready": texts written to standard output as lines before anything else
#     "stderr":       texts written to standard error as lines, after those
#     "exit":         exit with this code after the above, before "ready"
#     "never_ready":  true: sleep instead of "ready"
#     "ready_after":  a path: "ready" only once it exists
#     "device", "engines", "cuda_memory_mb": what "ready" and "health" report
#                     ("cpu", ["chatterbox"], none)
#     "ignore_shutdown": true: "shutdown" is read and nothing done
#     "ops": {op: behaviour}, each with, all optional:
#       "out_of_memory": the first n requests of the op fail with "out_of_memory"
#       "fail":         {"code","message"}: every request fails so
#       "seconds":      work this long (cancellable) before the answer; null: forever
#       "ignore_cancel": true: a cancel line is read and nothing done
#       "chatter":      seconds between progress lines of another id and unreadable lines
#                       while working
#       "grandchild":   true: first start a child in the engine's process group
#       "output":       the output object (default: {} or, for "health", the info)
#       "until":        a path: work until it exists
#       "then_exit":    after the answer, exit with this code
import json
import os
import queue
import subprocess
import sys
import threading
import time


def scenario():
    path = os.environ.get("QUILLORA_FAKE_ENGINE_SCENARIO")
    if not path:
        return {}
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


LOG_LOCK = threading.Lock()


def log(entry):
    path = os.environ.get("QUILLORA_FAKE_LOG")
    if not path:
        return
    with LOG_LOCK, open(path, "a", encoding="utf-8") as handle:
        handle.write(json.dumps(entry) + "\n")


OUT_LOCK = threading.Lock()


def write_line(text):
    with OUT_LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def send(message):
    message = dict({"v": 2}, **message)
    write_line(json.dumps(message, separators=(",", ":")))


def read_input(inbox):
    for raw in sys.stdin:
        raw = raw.rstrip("\n")
        try:
            line = json.loads(raw)
        except ValueError:
            line = raw
        log({"event": "line", "line": line})
        inbox.put(line)
    inbox.put(None)


def info(setup):
    result = {"worker": "fake engine", "torch": "none", "device": setup.get("device", "cpu"),
              "engines": setup.get("engines", ["chatterbox"]),
              "ops": ["health", "separate", "tts.generate", "tts.unload", "separate.unload", "shutdown"]}
    if "cuda_memory_mb" in setup:
        result["cuda_memory_mb"] = setup["cuda_memory_mb"]
    return result


def answer(request_id, output=None, error=None):
    if error is None:
        send({"type": "result", "id": request_id, "ok": True, "output": output if output is not None else {}})
    else:
        send({"type": "result", "id": request_id, "ok": False, "error": error})


class Engine:
    def __init__(self, setup, inbox):
        self.setup = setup
        self.inbox = inbox
        self.waiting = []
        self.counts = {}

    def next_line(self, timeout=None):
        if self.waiting:
            return self.waiting.pop(0)
        return self.inbox.get(timeout=timeout)

    def work(self, request_id, behaviour):
        """True when the work ended by itself, False when it was cancelled."""
        seconds = behaviour.get("seconds", 0)
        until = behaviour.get("until")
        chatter = behaviour.get("chatter")
        end = None if seconds is None else time.monotonic() + seconds
        last_chatter = time.monotonic()
        send({"type": "progress", "id": request_id, "fraction": 0.0, "stage": "working"})
        while True:
            now = time.monotonic()
            if until is not None:
                if os.path.exists(until):
                    return True
            elif end is not None and now >= end:
                return True
            if chatter is not None and now - last_chatter >= chatter:
                send({"type": "progress", "id": "someone-else", "fraction": 0.5})
                write_line("this is not a protocol line")
                last_chatter = now
            try:
                line = self.inbox.get(timeout=0.02)
            except queue.Empty:
                continue
            if line is None:
                sys.exit(0)
            if isinstance(line, dict) and line.get("type") == "cancel" and line.get("id") == request_id:
                if not behaviour.get("ignore_cancel"):
                    return False
                continue
            self.waiting.append(line)

    def handle(self, request):
        request_id, op = request.get("id"), request.get("op")
        if op == "shutdown":
            if self.setup.get("ignore_shutdown"):
                return
            answer(request_id)
            sys.exit(0)
        behaviour = self.setup.get("ops", {}).get(op, {})
        if behaviour.get("grandchild"):
            subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.counts[op] = self.counts.get(op, 0) + 1
        if self.counts[op] <= behaviour.get("out_of_memory", 0):
            answer(request_id, error={"code": "out_of_memory", "message": "The engine ran out of memory."})
            return
        if not self.work(request_id, behaviour):
            answer(request_id, error={"code": "cancelled", "message": "Cancelled."})
            return
        if "fail" in behaviour:
            answer(request_id, error=behaviour["fail"])
            return
        default = info(self.setup) if op == "health" else {}
        answer(request_id, behaviour.get("output", default))
        if "then_exit" in behaviour:
            sys.stdout.flush()
            os._exit(behaviour["then_exit"])

    def serve(self):
        while True:
            line = self.next_line()
            if line is None:
                return
            if isinstance(line, dict) and line.get("type") == "request":
                self.handle(line)


def main():
    setup = scenario()
    log({"event": "start", "pid": os.getpid(), "pgid": os.getpgid(0), "argv": sys.argv, "cwd": os.getcwd(),
         "env": {name: os.environ.get(name) for name in ("HF_HUB_OFFLINE", "PYTHONIOENCODING")}})
    for text in setup.get("before_ready", []):
        write_line(text)
    for text in setup.get("stderr", []):
        sys.stderr.write(text + "\n")
        sys.stderr.flush()
    if "exit" in setup:
        sys.exit(setup["exit"])
    if setup.get("never_ready"):
        while True:
            time.sleep(60)
    ready_after = setup.get("ready_after")
    while ready_after is not None and not os.path.exists(ready_after):
        time.sleep(0.02)
    inbox = queue.Queue()
    threading.Thread(target=read_input, args=(inbox,), daemon=True).start()
    send(dict({"type": "ready"}, **info(setup)))
    Engine(setup, inbox).serve()


if __name__ == "__main__":
    main()
