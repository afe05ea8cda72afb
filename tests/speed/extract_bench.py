#!/usr/bin/env python3
"""Whole-process time of extracting one SRT track from a 1 GB Matroska film: quillora-cli's
extract_subtitle against mkvextract, run in turn, hot and with the film evicted from the page
cache before each run. Prints min/median/max of each and of the ratio ours/peer pair by pair.

    extract_bench.py --cli build/quillora-cli [--runs 5] [--minutes 120]

The film (testsrc2 video, a sine tone, a 2,000-cue SRT track) is made with Debian's ffmpeg and
mkvmerge in a temporary folder that is removed afterwards.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

APP_ID = "nl.ferrow.QuilloraApp"
CUES = 2000


def run_quiet(args, **kwargs):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **kwargs)


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def write_srt(path, minutes):
    step = minutes * 60000 // CUES
    with open(path, "w", encoding="utf-8") as out:
        for i in range(CUES):
            start = i * step + 500
            out.write(f"{i + 1}\n{srt_time(start)} --> {srt_time(start + 2000)}\nLine {i + 1} of the film\n\n")


def make_film(folder, minutes):
    """A one-minute segment at about 8 MB, repeated by stream copy, and the SRT track muxed in."""
    segment, av, srt, film = (folder / n for n in ("segment.mkv", "av.mkv", "subs.srt", "film.mkv"))
    run_quiet(["ffmpeg", "-nostdin", "-v", "error", "-y",
               "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "60",
               "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "1M", "-maxrate", "1M", "-bufsize", "2M",
               "-g", "250", "-c:a", "aac", "-b:a", "96k", str(segment)])
    run_quiet(["ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", str(segment),
               "-t", str(minutes * 60), "-c", "copy", str(av)])
    write_srt(srt, minutes)
    run_quiet(["mkvmerge", "-q", "-o", str(film), str(av), "--language", "0:en", str(srt)])
    segment.unlink()
    av.unlink()
    return film


def subtitle_track(film):
    """mkvmerge's id of the film's subtitle track (the same number as FFmpeg's stream index here)."""
    info = json.loads(subprocess.run(["mkvmerge", "-J", str(film)], check=True, capture_output=True).stdout)
    return next(t["id"] for t in info["tracks"] if t["type"] == "subtitles")


def app_environment(folder):
    """XDG folders of the program's own, with Debian's ffmpeg, ffprobe and mkvextract in them."""
    data, cache, home = folder / "data", folder / "cache", folder / "home"
    tools = {"ffmpeg/ffmpeg": "/usr/bin/ffmpeg", "ffmpeg/ffprobe": "/usr/bin/ffprobe",
             "mkvtoolnix/mkvextract": "/usr/bin/mkvextract"}
    for place, program in tools.items():
        link = data / APP_ID / "binaries" / place
        link.parent.mkdir(parents=True, exist_ok=True)
        link.symlink_to(program)
    cache.mkdir()
    home.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=str(home), XDG_DATA_HOME=str(data), XDG_CACHE_HOME=str(cache))
    return env


def evict(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def timed(args, stdin_text=None, env=None):
    """Wall seconds of the whole process; its output is checked by the caller."""
    start = time.perf_counter()
    result = subprocess.run(args, input=stdin_text, env=env, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{args[0]} failed ({result.returncode}): {result.stderr[-2000:]}")
    return elapsed, result.stdout


def resident(path):
    """The film's bytes in the page cache, by util-linux's fincore; None where it is missing."""
    try:
        out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", str(path)],
                             check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return int(out.split()[0])


def read_seconds(path):
    start = time.perf_counter()
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass
    return time.perf_counter() - start


def cues_of(path):
    """The cues as (number, timing, text), whatever the byte-order mark and line ends."""
    text = path.read_text(encoding="utf-8-sig").replace("\r\n", "\n")
    blocks = [b.strip("\n").split("\n") for b in text.strip("\n").split("\n\n")]
    return [(b[0], b[1], "\n".join(b[2:])) for b in blocks]


def figures(values):
    return min(values), statistics.median(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--minutes", type=int, default=120)
    options = parser.parse_args()
    cli = options.cli.resolve()

    with tempfile.TemporaryDirectory(prefix="quillora-extract-bench-") as scratch:
        folder = Path(scratch)
        made = time.perf_counter()
        film = make_film(folder, options.minutes)
        track = subtitle_track(film)
        env = app_environment(folder)
        ours_out, peer_out = folder / "ours.srt", folder / "peer.srt"
        request = json.dumps({"id": 1, "cmd": "extract_subtitle", "args": {
            "video_path": str(film), "track_index": track, "output_path": str(ours_out)}}) + "\n"
        print(f"film: {film.stat().st_size / 1e9:.2f} GB, {options.minutes} min, {CUES} SRT cues on track {track}"
              f" (made in {time.perf_counter() - made:.0f} s)")

        def ours():
            ours_out.unlink(missing_ok=True)
            seconds, stdout = timed([str(cli)], request, env)
            answer = [json.loads(line) for line in stdout.splitlines() if line.startswith('{"id"')]
            if answer != [{"id": 1, "ok": str(ours_out)}]:
                sys.exit(f"quillora-cli did not extract: {stdout[-2000:]}")
            return seconds

        def peer():
            peer_out.unlink(missing_ok=True)
            return timed(["mkvextract", "-q", "tracks", str(film), f"{track}:{peer_out}"])[0]

        # The eviction is checked by the bytes left in the page cache and by reading the whole film
        # cold and hot.
        evict(film)
        left = resident(film)
        if left is not None and left > film.stat().st_size // 100:
            sys.exit(f"the eviction left {left} bytes of the film in the page cache")
        cold_read = read_seconds(film)
        hot_read = read_seconds(film)
        left_text = "" if left is None else f" ({left} bytes left in the page cache)"
        print(f"reading the whole film: {cold_read:.3f} s after eviction{left_text}, {hot_read:.3f} s hot")

        ours(), peer()  # warm-up, and the outputs compared
        theirs = cues_of(peer_out)
        if cues_of(ours_out) != theirs or len(theirs) != CUES:
            sys.exit(f"the outputs differ: ours {len(cues_of(ours_out))} cues, mkvextract {len(theirs)}")
        print(f"outputs: the same {len(theirs)} cues")

        rows = []
        for label, cold in (("hot", False), ("evicted", True)):
            a, b = [], []
            for _ in range(options.runs):
                if cold:
                    evict(film)
                a.append(ours())
                if cold:
                    evict(film)
                b.append(peer())
            rows.append((f"{label}: quillora-cli", figures(a)))
            rows.append((f"{label}: mkvextract", figures(b)))
            rows.append((f"{label}: ratio ours/peer", figures([x / y for x, y in zip(a, b)])))

        print(f"\nwhole-process wall seconds, {options.runs} runs each, in turn (min / median / max)")
        for name, (low, mid, high) in rows:
            print(f"  {name:<26} {low:8.3f} {mid:8.3f} {high:8.3f}")


if __name__ == "__main__":
    main()
