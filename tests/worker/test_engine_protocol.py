"""The dubbing engine script driven as a child over its line protocol, stand-in back end."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_child import EngineChild  # noqa: E402
import wav_fixtures as wav  # noqa: E402

STANDIN = {"QUILLORA_DUBBING_BACKEND": "standin"}


def sha256sum(path):
    """The digest as the system's sha256sum prints it."""
    return subprocess.run(["sha256sum", path], check=True, capture_output=True, text=True).stdout.split()[0]


class EngineCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="engine-test-")
        self.root = os.path.realpath(self.temp.name)
        self.models = os.path.join(self.root, "models")
        self.project = os.path.join(self.root, "project")
        self.outside = os.path.join(self.root, "outside")
        for folder in (self.models, self.project, self.outside):
            os.makedirs(folder)
        self.engines = []

    def tearDown(self):
        for engine in self.engines:
            engine.stop()
        self.temp.cleanup()

    def start(self, env=STANDIN):
        engine = EngineChild(self.models, [self.models, self.project], env)
        self.engines.append(engine)
        return engine

    def stereo_fixture(self, name="mix.wav"):
        """A voice in both channels and a 1 kHz tone in antiphase; returns (path, voice, tone)."""
        rate, _, voice = wav.espeak_voice(os.path.join(self.root, "voice.wav"), "Hello there, this is a test.")
        tone = wav.tone(rate, len(voice) / rate, 1000.0, 0.2)[: len(voice)]
        interleaved = []
        for v, t in zip(voice, tone):
            interleaved.extend((0.5 * v + t, 0.5 * v - t))
        path = os.path.join(self.project, name)
        wav.write_pcm16(path, rate, 2, interleaved)
        return path, [0.5 * v for v in voice], tone


class StartAndShutdown(EngineCase):
    def test_ready_health_shutdown_and_every_line_is_protocol_json(self):
        engine = self.start()
        ready = engine.ready()
        self.assertEqual(["v", "type", "worker", "torch", "device", "engines", "ops"], list(ready))
        self.assertIn("stand-in", ready["worker"])
        self.assertEqual("cpu", ready["device"])
        self.assertEqual(["chatterbox"], ready["engines"])
        engine.request("h1", "health")
        health = engine.result("h1")
        self.assertTrue(health["ok"])
        self.assertEqual({k: ready[k] for k in ("worker", "torch", "device", "engines", "ops")}, health["output"])
        engine.request("shutdown-3", "shutdown")
        self.assertTrue(engine.result("shutdown-3")["ok"])
        started = time.monotonic()
        self.assertEqual(0, engine.wait(timeout=5))
        self.assertLess(time.monotonic() - started, 2.0)
        for raw in engine.raw:
            self.assertTrue(raw.endswith("\n") and raw.count("\n") == 1, raw)
            line = json.loads(raw)
            self.assertEqual(2, line["v"])
            self.assertNotIn(": ", raw.split('"worker"')[0])  # compact

    def test_back_end_choice_is_never_silent(self):
        cases = [
            ({"QUILLORA_DUBBING_BACKEND": "fast"}, "does not know the back end \"fast\""),
            # The real back end needs the runtime's packages, which this machine does not have.
            ({"QUILLORA_DUBBING_BACKEND": ""}, "could not load the package torch"),
        ]
        for env, sentence in cases:
            with self.subTest(env=env):
                engine = self.start(env)
                self.assertNotEqual(0, engine.wait())
                self.assertIsNone(engine.next(), "nothing may reach the protocol stream")
                self.assertIn(sentence, "".join(engine.stderr))

    def test_end_of_input_ends_the_engine(self):
        engine = self.start()
        engine.ready()
        engine.close_input()
        self.assertEqual(0, engine.wait(timeout=5))


class Requests(EngineCase):
    def test_unreadable_requests_are_answered_with_their_id_and_the_next_is_served(self):
        engine = self.start()
        engine.ready()
        engine.request("u1", "transmogrify")
        engine.request("b1", "separate", {"input_wav": 5})
        engine.request("b2", "tts.generate", [1, 2])
        engine.send({"v": 2, "type": "request", "id": "b3"})
        engine.send({"v": 1, "type": "request", "id": "old", "op": "health", "params": {}})
        engine.request("h", "health")
        expected = {"u1": "unknown_op", "b1": "bad_request", "b2": "bad_request", "b3": "bad_request"}
        for request_id, code in expected.items():
            result = engine.result(request_id)
            self.assertFalse(result["ok"], request_id)
            self.assertEqual(code, result["error"]["code"], request_id)
            self.assertTrue(result["error"]["message"].endswith("."), result["error"]["message"])
        self.assertTrue(engine.result("h")["ok"])

    def test_paths_outside_the_allowed_folders_are_refused(self):
        engine = self.start()
        engine.ready()
        source, _, _ = self.stereo_fixture()
        os.symlink(self.outside, os.path.join(self.project, "link"))
        outside_file = os.path.join(self.outside, "x.wav")
        wav.write_pcm16(outside_file, 8000, 1, [0.0] * 800)
        cases = {
            "outside": {"input_wav": outside_file},
            "through-link": {"input_wav": os.path.join(self.project, "link", "x.wav")},
            "climbing": {"input_wav": os.path.join(self.project, "..", "outside", "x.wav")},
            "relative": {"input_wav": "x.wav"},
            "output-through-link": {"input_wav": source, "out_background": os.path.join(self.project, "link", "bg.wav")},
        }
        for request_id, params in cases.items():
            full = {"input_wav": source, "out_dialogue": os.path.join(self.project, "d.wav"),
                    "out_background": os.path.join(self.project, "b.wav")}
            full.update(params)
            engine.request(request_id, "separate", full)
            result = engine.result(request_id)
            self.assertFalse(result["ok"], request_id)
            self.assertEqual("path_not_allowed", result["error"]["code"], request_id)
        self.assertEqual(["x.wav"], os.listdir(self.outside))
        self.assertFalse(os.path.exists(os.path.join(self.project, "d.wav")))

    def test_a_cancel_during_a_long_separation_ends_it_without_output(self):
        engine = self.start()
        engine.ready()
        short, _, _ = self.stereo_fixture()
        source = os.path.join(self.project, "long.wav")
        wav.write_repeated(source, short, seconds=45)
        out_dialogue = os.path.join(self.project, "stems", "dialogue.wav")
        out_background = os.path.join(self.project, "stems", "background.wav")
        engine.request("s1", "separate", {"input_wav": source, "out_dialogue": out_dialogue,
                                          "out_background": out_background, "threads": 2})
        progress = engine.next()
        self.assertEqual(("progress", "s1"), (progress["type"], progress["id"]))
        engine.cancel("s1")
        sent = time.monotonic()
        result = engine.result("s1", timeout=10)
        self.assertLess(time.monotonic() - sent, 5.0)
        self.assertEqual("cancelled", result["error"]["code"])
        self.assertEqual([], os.listdir(os.path.join(self.project, "stems")))
        engine.request("h", "health")
        self.assertTrue(engine.result("h")["ok"])

    def test_a_cancel_that_comes_before_its_request_is_served_cancels_it(self):
        engine = self.start({**STANDIN, "QUILLORA_DUBBING_STANDIN_DELAY": "30"})
        engine.ready()
        source, _, _ = self.stereo_fixture()
        params = {"input_wav": source, "out_dialogue": os.path.join(self.project, "d.wav"),
                  "out_background": os.path.join(self.project, "b.wav")}
        engine.request("first", "separate", params)
        engine.request("second", "separate", params)
        engine.cancel("second")
        engine.cancel("first")
        self.assertEqual("cancelled", engine.result("first", timeout=10)["error"]["code"])
        self.assertEqual("cancelled", engine.result("second", timeout=10)["error"]["code"])


class StandInWork(EngineCase):
    def test_stereo_separation_puts_voice_and_antiphase_tone_in_their_stems(self):
        engine = self.start()
        engine.ready()
        source, voice, tone = self.stereo_fixture()
        out_dialogue = os.path.join(self.project, "dialogue.wav")
        out_background = os.path.join(self.project, "background.wav")
        progress = []
        engine.request("s", "separate", {"input_wav": source, "out_dialogue": out_dialogue,
                                         "out_background": out_background, "shifts": 2})
        result = engine.result("s", progress=progress)
        self.assertTrue(result["ok"], result)
        output = result["output"]
        self.assertEqual(["out_dialogue", "out_background", "duration_s", "sample_rate",
                          "sha256_dialogue", "sha256_background"], list(output))
        self.assertEqual(sha256sum(out_dialogue), output["sha256_dialogue"])
        self.assertEqual(sha256sum(out_background), output["sha256_background"])
        self.assertEqual(22050, output["sample_rate"])
        self.assertAlmostEqual(len(voice) / 22050, output["duration_s"], places=3)
        self.assertTrue(progress)
        _, _, dialogue = wav.read_pcm16(out_dialogue)
        _, _, background = wav.read_pcm16(out_background)
        dialogue_left, background_left = dialogue[0::2], background[0::2]
        tone_in_dialogue = wav.rms([d - v for d, v in zip(dialogue_left, voice)])
        voice_in_background = wav.rms([b - t for b, t in zip(background_left, tone)])
        self.assertGreater(wav.db(wav.rms(background_left) / tone_in_dialogue), 30)
        self.assertGreater(wav.db(wav.rms(dialogue_left) / voice_in_background), 30)

    def test_mono_separation_keeps_the_speech_band_in_the_dialogue(self):
        engine = self.start()
        engine.ready()
        rate = 16000
        low = wav.tone(rate, 1.0, 100.0, 0.3)
        high = wav.tone(rate, 1.0, 1000.0, 0.3)
        source = os.path.join(self.project, "mono.wav")
        wav.write_pcm16(source, rate, 1, [a + b for a, b in zip(low, high)])
        dialogue = os.path.join(self.project, "d.wav")
        background = os.path.join(self.project, "b.wav")
        engine.request("m", "separate", {"input_wav": source, "out_dialogue": dialogue, "out_background": background})
        self.assertTrue(engine.result("m")["ok"])
        _, channels, speech = wav.read_pcm16(dialogue)
        _, _, rest = wav.read_pcm16(background)
        self.assertEqual(1, channels)
        settled = slice(rate // 10, None)
        self.assertGreater(wav.db(wav.rms(speech[settled]) / wav.rms(rest[settled])), 0)
        residual_low = wav.rms([s - h for s, h in zip(speech[settled], high[settled])])
        self.assertLess(wav.db(residual_low / wav.rms(low)), -10)

    def test_speech_of_each_text_in_the_requested_language(self):
        engine = self.start()
        engine.ready()
        reference = os.path.join(self.project, "ref.wav")
        wav.write_pcm16(reference, 16000, 1, wav.tone(16000, 1.0, 200.0, 0.2))
        texts = {"plain": ("Hello there.", "en"), "dash": ("-n leading dash", "en"), "spanish": ("Hola, ¿qué tal?", "es")}
        for request_id, (text, language) in texts.items():
            out = os.path.join(self.project, "takes", request_id + ".wav")
            engine.request(request_id, "tts.generate", {"engine": "chatterbox", "text": text, "language": language,
                                                        "reference_wav": reference, "out_wav": out,
                                                        "settings": {"seed": 3}, "threads": 1})
            result = engine.result(request_id)
            self.assertTrue(result["ok"], result)
            self.assertEqual(["out_wav", "duration_s", "sample_rate", "sha256"], list(result["output"]))
            self.assertEqual(sha256sum(out), result["output"]["sha256"])
            self.assertGreater(result["output"]["duration_s"], 0.3)
            _, _, samples = wav.read_pcm16(out)
            self.assertGreater(wav.rms(samples), 0.01, request_id + " is silent")
        self.assertEqual(["dash.wav", "plain.wav", "spanish.wav"], sorted(os.listdir(os.path.join(self.project, "takes"))))

    def test_a_reference_that_is_no_wav_and_an_unknown_engine_fail(self):
        engine = self.start()
        engine.ready()
        reference = os.path.join(self.project, "ref.wav")
        with open(reference, "w") as f:
            f.write("not audio")
        base = {"engine": "chatterbox", "text": "Hi.", "language": "en", "reference_wav": reference,
                "out_wav": os.path.join(self.project, "out.wav")}
        engine.request("r", "tts.generate", base)
        self.assertEqual("bad_audio", engine.result("r")["error"]["code"])
        engine.request("e", "tts.generate", {**base, "engine": "other"})
        self.assertEqual("unknown_engine", engine.result("e")["error"]["code"])
        self.assertFalse(os.path.exists(base["out_wav"]))
        for op, params in (("tts.unload", {"engine": "chatterbox"}), ("separate.unload", {})):
            engine.request(op, op, params)
            self.assertEqual({}, engine.result(op)["output"])

    def test_the_stand_in_logs_its_process_and_each_request_it_serves(self):
        engine = self.start()
        engine.ready()
        reference = os.path.join(self.project, "ref.wav")
        wav.write_pcm16(reference, 16000, 1, wav.tone(16000, 1.0, 200.0, 0.2))
        source, _, _ = self.stereo_fixture()
        takes = [os.path.join(self.project, "takes", name) for name in ("a.wav", "b.wav")]
        requests = [("s", "separate", {"input_wav": source, "out_dialogue": os.path.join(self.project, "d.wav"),
                                       "out_background": os.path.join(self.project, "b.wav")})]
        requests += [(take, "tts.generate", {"engine": "chatterbox", "text": "Hola.", "language": "es",
                                             "reference_wav": reference, "out_wav": take}) for take in takes]
        requests.append(("h", "health", {}))
        for request_id, op, params in requests:
            engine.request(request_id, op, params)
            self.assertTrue(engine.result(request_id)["ok"])
        expected = ["[stand-in] process %d" % engine.proc.pid, "[stand-in] separate " + source]
        expected += ["[stand-in] tts.generate " + take for take in takes]
        deadline = time.monotonic() + 30
        logged = []
        while time.monotonic() < deadline:
            logged = [line.rstrip("\n") for line in list(engine.stderr) if line.startswith("[stand-in] ")]
            if len(logged) >= len(expected):
                break
            time.sleep(0.05)
        self.assertEqual(expected, logged)


if __name__ == "__main__":
    unittest.main()
