"""Small WAV files for the engine's tests, written with the standard library."""

import array
import math
import shutil
import subprocess
import wave


def write_pcm16(path, rate, channels, samples):
    """`samples` are interleaved floats in -1 ... 1."""
    values = array.array("h", (max(-32768, min(32767, int(round(s * 32767)))) for s in samples))
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(values.tobytes())


def write_repeated(path, source, seconds):
    """`source` repeated until the file lasts at least `seconds`."""
    with wave.open(source, "rb") as short:
        params = short.getparams()
        frames = short.readframes(short.getnframes())
    times = int(seconds * params.framerate / max(1, params.nframes)) + 1
    with wave.open(path, "wb") as out:
        out.setparams(params)
        out.writeframes(frames * times)


def read_pcm16(path):
    with wave.open(path, "rb") as source:
        assert source.getsampwidth() == 2
        values = array.array("h")
        values.frombytes(source.readframes(source.getnframes()))
        return source.getframerate(), source.getnchannels(), [v / 32768.0 for v in values]


def espeak_voice(path, text, voice="en"):
    """Speech by Debian's espeak-ng (22,050 Hz mono)."""
    subprocess.run([shutil.which("espeak-ng"), "-v", voice, "-w", path, "--stdin"], input=text.encode(),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_pcm16(path)


def tone(rate, seconds, freq, level):
    return [level * math.sin(2 * math.pi * freq * i / rate) for i in range(int(rate * seconds))]


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


def db(ratio):
    return 20 * math.log10(max(ratio, 1e-12))
