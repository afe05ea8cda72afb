"""The stand-in back end: standard library only, for tests and for machines without the
runtime's packages. It never claims to be the real one: its `worker` name says stand-in.

Separation: a stereo input is split by mid and side (dialogue (L+R)/2, background (L-R)/2 on
the left and its negative on the right, so the two stems add up to the input); a mono input by
a 300-3400 Hz band-pass, the rest being the background. Speech: espeak-ng in the request's
language with the text on its standard input; without espeak-ng a tone of about one second per
14 characters. The voice sample is read (it must be a WAV) but not imitated.

It logs on standard error its process id when it starts and each separate and speech request
as it begins ("[stand-in] ..."), so a test can tell which lines a run asked to speak and which
process served them."""

import math
import os
import shutil
import subprocess
import tempfile

from .. import audio
from ..diagnostics import log
from ..failures import EngineFailure
from .base import Backend

# Test setting: seconds every separate or generate request waits (cancellably) before working.
DELAY_SETTING = "QUILLORA_DUBBING_STANDIN_DELAY"

OPS = ["health", "separate", "tts.generate", "separate.unload", "tts.unload", "shutdown"]
ENGINES = ["chatterbox"]
CHUNK_FRAMES = 1 << 15


def _delay_of(environ):
    text = environ.get(DELAY_SETTING, "")
    try:
        value = float(text) if text else 0.0
    except ValueError:
        value = 0.0
    return value if math.isfinite(value) and value > 0 else 0.0


class _Biquad:
    """A second-order section (RBJ cookbook) for the mono band-pass."""

    def __init__(self, kind, rate, freq, q=0.7071):
        w0 = 2 * math.pi * min(freq, rate * 0.45) / rate
        alpha = math.sin(w0) / (2 * q)
        cos = math.cos(w0)
        if kind == "highpass":
            b = ((1 + cos) / 2, -(1 + cos), (1 + cos) / 2)
        else:
            b = ((1 - cos) / 2, 1 - cos, (1 - cos) / 2)
        a0 = 1 + alpha
        self.b0, self.b1, self.b2 = (x / a0 for x in b)
        self.a1, self.a2 = -2 * cos / a0, (1 - alpha) / a0
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def run(self, samples):
        b0, b1, b2, a1, a2 = self.b0, self.b1, self.b2, self.a1, self.a2
        x1, x2, y1, y2 = self.x1, self.x2, self.y1, self.y2
        out = []
        append = out.append
        for x in samples:
            y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, x, y1, y
            append(y)
        self.x1, self.x2, self.y1, self.y2 = x1, x2, y1, y2
        return out


class StandInBackend(Backend):
    def __init__(self, environ):
        self._delay = _delay_of(environ)
        self._espeak = shutil.which("espeak-ng", path=environ.get("PATH"))
        log("process " + str(os.getpid()), "stand-in")

    def info(self):
        return {"worker": "quillora-dubbing-engine 1 (stand-in back end)", "torch": "none",
                "device": "cpu", "engines": list(ENGINES), "ops": list(OPS)}

    def _wait_delay(self, work):
        if self._delay:
            work.progress(0.0, "waiting (test delay)")
            work.token.sleep(self._delay)

    def separate(self, work, input_wav, out_dialogue, out_background, shifts):
        log("separate " + input_wav, "stand-in")
        self._wait_delay(work)
        source = audio.read_wav(input_wav)
        frames = source.frames
        if source.channels >= 2:
            dialogue, background = self._split_mid_side(work, source)
        else:
            dialogue, background = self._split_band(work, source)
        work.token.check()
        work.progress(0.95, "writing")
        audio.write_wav(out_dialogue, dialogue)
        work.token.check()
        audio.write_wav(out_background, background)
        work.progress(1.0, "done")
        return frames / source.rate if source.rate else 0.0

    def _split_mid_side(self, work, source):
        channels = source.channels
        samples = source.samples
        dialogue = []
        background = []
        for start in range(0, source.frames, CHUNK_FRAMES):
            work.token.check()
            work.progress(start / max(1, source.frames) * 0.9, "separating")
            for i in range(start, min(source.frames, start + CHUNK_FRAMES)):
                left = samples[i * channels]
                right = samples[i * channels + 1]
                mid = (left + right) / 2
                side = (left - right) / 2
                dialogue.extend((mid, mid))
                background.extend((side, -side))
        return audio.Audio(source.rate, 2, dialogue), audio.Audio(source.rate, 2, background)

    def _split_band(self, work, source):
        """Zero-phase band-pass (the two sections run forward, then backward over the whole
        signal), so the background, the input minus the speech band, holds no phase-shifted
        copy of the speech."""
        samples = source.samples
        total = max(1, len(samples))
        voice = list(samples)
        for direction in (0, 1):
            sections = (_Biquad("highpass", source.rate, 300.0), _Biquad("lowpass", source.rate, 3400.0))
            voice.reverse()
            filtered = []
            for start in range(0, len(voice), CHUNK_FRAMES):
                work.token.check()
                work.progress((direction + start / total) * 0.45, "separating")
                chunk = voice[start:start + CHUNK_FRAMES]
                for section in sections:
                    chunk = section.run(chunk)
                filtered.extend(chunk)
            voice = filtered
        # Two reversals: the voice is in time order again.
        background = [x - v for x, v in zip(samples, voice)]
        return audio.Audio(source.rate, 1, voice), audio.Audio(source.rate, 1, background)

    def generate(self, work, engine, text, language, reference_wav, out_wav, settings):
        if engine not in ENGINES:
            raise EngineFailure("unknown_engine", "The dubbing engine has no speech engine named \"" + engine + "\".")
        log("tts.generate " + out_wav, "stand-in")
        self._wait_delay(work)
        audio.read_layout(reference_wav)  # the sample must be a readable WAV
        work.progress(0.1, "speaking")
        speech = self._speak(work, text, language) if self._espeak else self._tone(text)
        work.token.check()
        audio.write_wav(out_wav, speech)
        work.progress(1.0, "done")
        return speech.frames / speech.rate

    def _speak(self, work, text, language):
        with tempfile.TemporaryDirectory(prefix="standin-speech-") as folder:
            target = os.path.join(folder, "speech.wav")
            for voice in _voices_for(language):
                work.token.check()
                done = subprocess.run([self._espeak, "-v", voice, "-w", target, "--stdin"],
                                      input=text.encode("utf-8"), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=120)
                if done.returncode == 0 and os.path.exists(target):
                    return audio.read_wav(target)
            raise EngineFailure("speech_failed", "espeak-ng could not speak the line: "
                                + done.stderr.decode("utf-8", "replace").strip())

    @staticmethod
    def _tone(text):
        rate = 24000
        frames = max(1, int(rate * len(text) / 14))
        samples = [0.3 * math.sin(2 * math.pi * 220 * i / rate) for i in range(frames)]
        return audio.Audio(rate, 1, samples)

    def unload_separation(self):
        pass  # nothing is kept loaded

    def unload_tts(self, engine):
        pass


def _voices_for(language):
    """espeak-ng voice names to try: the language as given, its primary tag, then English."""
    tag = (language or "").strip().lower().replace("_", "-")
    voices = []
    for voice in (tag, tag.split("-")[0], "en"):
        if voice and voice not in voices:
            voices.append(voice)
    return voices
