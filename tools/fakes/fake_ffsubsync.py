#!/usr/bin/python3
# A test double for ffsubsync, which cannot be had here: it records how it was called,
# replays a scenario's log on standard error, writes the input subtitle shifted by the
# scenario's offset (or nothing), and ends as the scenario says. Test-only: never shipped.
#
# Environment:
#   QUILLORA_FAKE_LOG             a file that gets one JSON line per start and end of a run:
#                                 {"tool":"ffsubsync","event":"start","pid","pgid","args",
#                                  "columns","stdin","child"} and {"event":"end","exit"}
#   QUILLORA_FAKE_SYNC_SCENARIO   a JSON file with, all optional:
#     "stderr":  texts written to standard error in order, as they are (line ends included;
#                "\r" redraws a bar), or {"pause": seconds} between them
#     "output":  "shifted" (default): the input's SRT times moved by "offset" seconds;
#                "none": no file; "bytes": the bytes written in hex in "output_hex", else
#                the text of "output_text" as it is
#     "offset":  seconds, default 0
#     "child":   true: first starts a child in the same process group (as ffsubsync starts
#                FFmpeg) that sleeps "child_seconds" (default 60); it is killed at a normal end,
#                unless "child_keeps_stderr" is true: then it shares standard error and is
#                left running
#     "sleep":   seconds to sleep after the log, before the exit
#     "exit":    the exit code, default 0
#
# "--version" alone prints VERSION and exits 0.
import json
import os
import re
import subprocess
import sys
import time


def load_scenario():
    path = os.environ.get("QUILLORA_FAKE_SYNC_SCENARIO")
    if not path:
        return {}
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def log_event(event, **extra):
    path = os.environ.get("QUILLORA_FAKE_LOG")
    if not path:
        return
    entry = {"tool": "ffsubsync", "event": event, "pid": os.getpid(), "pgid": os.getpgid(0),
             "time_ms": int(time.time() * 1000)}
    entry.update(extra)
    with open(path, "a", encoding="utf-8") as handle:
        handle.write(json.dumps(entry) + "\n")


def option_value(args, flag):
    if flag in args:
        index = args.index(flag)
        if index + 1 < len(args):
            return args[index + 1]
    return None


# What "--version" prints (alone, it plays no scenario).
VERSION = "0.4.25"

TIME = re.compile(r"(\d+):(\d\d):(\d\d),(\d\d\d)")


def shift_time(match, offset):
    hours, minutes, seconds, millis = (int(part) for part in match.groups())
    total = max(0, round((hours * 3600 + minutes * 60 + seconds) * 1000 + millis + offset * 1000))
    return "%02d:%02d:%02d,%03d" % (total // 3600000, total // 60000 % 60, total // 1000 % 60, total % 1000)


def write_output(scenario, args):
    kind = scenario.get("output", "shifted")
    target = option_value(args, "-o")
    if kind == "none" or target is None:
        return
    if kind == "bytes":
        if "output_hex" in scenario:
            data = bytes.fromhex(scenario["output_hex"])
        else:
            data = scenario.get("output_text", "").encode("utf-8", "surrogateescape")
    else:
        source = option_value(args, "-i")
        with open(source, encoding="utf-8") as handle:
            text = handle.read()
        offset = float(scenario.get("offset", 0))
        data = TIME.sub(lambda match: shift_time(match, offset), text).encode("utf-8")
    with open(target, "wb") as handle:
        handle.write(data)


def stdin_state():
    try:
        return "empty" if os.read(0, 1) == b"" else "data"
    except OSError:
        return "closed"


def main():
    args = sys.argv[1:]
    if args == ["--version"]:
        log_event("start", args=args, columns=os.environ.get("COLUMNS"), stdin=stdin_state(), child=None)
        print(VERSION)
        log_event("end", exit=0)
        return
    scenario = load_scenario()
    child = None
    if scenario.get("child"):
        seconds = str(scenario.get("child_seconds", 60))
        stderr = None if scenario.get("child_keeps_stderr") else subprocess.DEVNULL
        child = subprocess.Popen([sys.executable, "-c", "import time, sys; time.sleep(float(sys.argv[1]))", seconds],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    log_event("start", args=args, columns=os.environ.get("COLUMNS"), stdin=stdin_state(),
              child=child.pid if child else None)
    for item in scenario.get("stderr", []):
        if isinstance(item, dict):
            time.sleep(float(item.get("pause", 0)))
            continue
        sys.stderr.buffer.write(item.encode("utf-8", "surrogateescape"))
        sys.stderr.buffer.flush()
    write_output(scenario, args)
    time.sleep(float(scenario.get("sleep", 0)))
    if child and not scenario.get("child_keeps_stderr"):
        child.kill()
        child.wait()
    code = int(scenario.get("exit", 0))
    log_event("end", exit=code)
    sys.exit(code)


if __name__ == "__main__":
    main()
