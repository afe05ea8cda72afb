"""WAV files with the standard library only: reading PCM and float WAVs, writing 16-bit PCM
under a temporary name that is renamed once whole, and the facts a result reports."""

import array
import hashlib
import os
import struct
import sys

from .failures import EngineFailure

_PCM = 1
_FLOAT = 3
_EXTENSIBLE = 0xFFFE


class Audio:
    """Samples as floats in -1 ... 1, interleaved by channel."""

    def __init__(self, rate, channels, samples):
        self.rate = rate
        self.channels = channels
        self.samples = samples

    @property
    def frames(self):
        return len(self.samples) // self.channels if self.channels else 0

    def channel(self, index):
        return self.samples[index::self.channels]


def _unreadable(path, why):
    return EngineFailure("bad_audio", "The audio file " + path + " could not be read: " + why + ".")


def _little_endian(code, data):
    """The whole little-endian items of `data` as an array of the given type code."""
    values = array.array(code)
    values.frombytes(data[: len(data) - len(data) % values.itemsize])
    if sys.byteorder != "little":
        values.byteswap()
    return values


# Integer PCM of 16 and 32 bits: the array type code and the full scale.
_PCM_ARRAYS = {16: ("h", 32768.0), 32: ("i", 2147483648.0)}


def _decode(data, fmt, bits):
    if fmt == _FLOAT and bits in (32, 64):
        return array.array("d", _little_endian("f" if bits == 32 else "d", data))
    if fmt != _PCM:
        return None
    if bits == 8:
        return array.array("d", ((b - 128) / 128.0 for b in data))
    if bits in _PCM_ARRAYS:
        code, scale = _PCM_ARRAYS[bits]
        return array.array("d", (v / scale for v in _little_endian(code, data)))
    if bits == 24:
        count = len(data) // 3
        return array.array("d", (int.from_bytes(data[3 * i:3 * i + 3], "little", signed=True) / 8388608.0
                                 for i in range(count)))
    return None


class WavLayout:
    def __init__(self, tag, channels, rate, bits, data_offset, data_size):
        self.tag = tag
        self.channels = channels
        self.rate = rate
        self.bits = bits
        self.data_offset = data_offset
        self.data_size = data_size

    @property
    def frames(self):
        return self.data_size // (self.channels * max(1, self.bits // 8))


def read_layout(path):
    """The format and the place of the audio data, read from the chunk headers only."""
    try:
        with open(path, "rb") as f:
            total = os.fstat(f.fileno()).st_size
            head = f.read(12)
            if len(head) < 12 or head[0:4] != b"RIFF" or head[8:12] != b"WAVE":
                raise _unreadable(path, "it is not a WAV file")
            pos = 12
            fmt = None
            while pos + 8 <= total:
                f.seek(pos)
                chunk_id, size = struct.unpack("<4sI", f.read(8))
                if chunk_id == b"fmt " and size >= 16:
                    body = f.read(min(size, 64))
                    fmt = struct.unpack_from("<HHIIHH", body, 0)
                    if fmt[0] == _EXTENSIBLE and len(body) >= 26:
                        fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
                elif chunk_id == b"data":
                    if fmt is None:
                        break
                    tag, channels, rate, _, _, bits = fmt
                    if channels < 1 or rate < 1:
                        raise _unreadable(path, "its header is damaged")
                    # A size past the end of the file is cut to what is there.
                    return WavLayout(tag, channels, rate, bits, pos + 8, min(size, total - pos - 8))
                pos += 8 + size + (size & 1)
    except OSError as error:
        raise _unreadable(path, error.strerror or str(error))
    raise _unreadable(path, "it has no format or no audio data")


def read_wav(path):
    layout = read_layout(path)
    try:
        with open(path, "rb") as f:
            f.seek(layout.data_offset)
            data = f.read(layout.data_size)
    except OSError as error:
        raise _unreadable(path, error.strerror or str(error))
    samples = _decode(data, layout.tag, layout.bits)
    if samples is None:
        raise _unreadable(path, "its sample format is not supported")
    whole = len(samples) - len(samples) % layout.channels
    return Audio(layout.rate, layout.channels, samples[:whole])


def _pcm16(samples):
    out = array.array("h", (32767 if s >= 1.0 else -32768 if s <= -1.0 else int(round(s * 32767.0))
                            for s in samples))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def wav_bytes(audio):
    data = _pcm16(audio.samples)
    block = 2 * audio.channels
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, _PCM, audio.channels, audio.rate,
                                   audio.rate * block, block, 16)
    header += b"data" + struct.pack("<I", len(data))
    return header + data


def temporary_name(path):
    folder, name = os.path.split(path)
    return os.path.join(folder, "." + name + "." + str(os.getpid()) + ".tmp")


def write_wav(path, audio):
    """Writes 16-bit PCM under a temporary name beside `path` and renames it when whole, so a
    cancel or a failure never leaves a half-written file under the real name."""
    temp = temporary_name(path)
    try:
        with open(temp, "wb") as f:
            f.write(wav_bytes(audio))
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def facts(path):
    """Length in seconds, sample rate and SHA-256 of a written WAV."""
    layout = read_layout(path)
    return layout.frames / layout.rate, layout.rate, sha256_of(path)
