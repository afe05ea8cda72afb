"""The real back end's own logic, on stand-ins for the runtime's packages (runtime_doubles):
model files from --models, threads, out of memory, unload, cancel between pieces, the
stems, the watermark."""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "worker"))

import runtime_doubles as doubles  # noqa: E402
from dubbing_engine.backends import real  # noqa: E402
from dubbing_engine.backends.base import Work  # noqa: E402
from dubbing_engine.cancel import CancelToken  # noqa: E402
from dubbing_engine.failures import BackendLoadError, EngineFailure  # noqa: E402
from wav_fixtures import read_pcm16, write_pcm16  # noqa: E402

RATE = 400  # the separation double's model rate; the test files use it too


class Setup:
    """A models folder with every file, the doubles, and the back end on them."""

    def __init__(self, root, cuda=False, own_watermarker=None):
        self.root = root
        self.models = os.path.join(root, "models")
        os.makedirs(os.path.join(self.models, "chatterbox-mtl"))
        os.makedirs(os.path.join(self.models, "demucs"))
        for name in real.SPEECH_FILES:
            open(os.path.join(self.models, "chatterbox-mtl", name), "w").close()
        names = ["f7e0c4bc", "d12395a8", "92cfc3b6", "04573f0d"]
        with open(os.path.join(self.models, "demucs", "htdemucs_ft.yaml"), "w") as handle:
            json.dump({"models": names, "weights": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}, handle)
        for name in names:
            with open(os.path.join(self.models, "demucs", name + ".safetensors"), "w") as handle:
                json.dump({"metadata": {"kwargs": json.dumps({"segment": 7.8})}, "tensors": {"w": [1.0]}}, handle)
        self.calls = []
        self.torch = doubles.make_torch(cuda, self.calls)
        self.separation = doubles.Separation(RATE)
        self.speech = doubles.Speech(own_watermarker)
        self.watermarker = doubles.Watermarker()
        modules = {"torch": self.torch, "torchaudio": doubles.make_torchaudio(self.calls),
                   "perth": doubles.make_perth(self.watermarker), "safetensors": doubles.make_safetensors(),
                   "yaml": doubles.make_yaml()}
        modules.update(self.separation.modules())
        modules.update(self.speech.modules())
        self.backend = real.load_real_backend(self.models, doubles.importer_of(modules))
        self.progress = []

    def work(self, threads=None, token=None):
        return Work(lambda fraction=None, stage=None: self.progress.append((fraction, stage)),
                    token or CancelToken(), threads)

    def path(self, name):
        return os.path.join(self.root, name)

    def mix(self, seconds, channels=2):
        frames = int(seconds * RATE)
        samples = [((i % 50) - 24.5) / 100.0 * (1 if c == 0 else -0.5) for i in range(frames) for c in range(channels)]
        write_pcm16(self.path("mix.wav"), RATE, channels, samples)
        return samples

    def separate(self, work=None, shifts=1):
        self.backend.separate(work or self.work(), self.path("mix.wav"), self.path("dialogue.wav"),
                              self.path("background.wav"), shifts)

    def generate(self, work=None, settings=None, language="en"):
        write_pcm16(self.path("voice.wav"), 16000, 1, [0.0] * 160)
        self.backend.generate(work or self.work(), "chatterbox", "Hello there.", language, self.path("voice.wav"),
                              self.path("take.wav"), settings or {})


class RealBackendTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)

    def setup(self, **options):
        return Setup(os.path.realpath(self.temp.name), **options)

    def test_a_missing_package_is_named(self):
        modules = {"torchaudio": object()}
        with self.assertRaises(BackendLoadError) as caught:
            real.load_real_backend(self.temp.name, doubles.importer_of(modules))
        self.assertIn("the package torch", str(caught.exception))
        self.assertIn("install the dubbing runtime again", str(caught.exception))

    def test_device_and_memory_are_reported(self):
        cases = [
            ("cpu", False, {"device": "cpu"}),
            ("cuda", True, {"device": "Double GPU 8GB", "cuda_memory_mb": 8192.0}),
        ]
        for name, cuda, expected in cases:
            with self.subTest(name):
                info = Setup(tempfile.mkdtemp(dir=self.temp.name), cuda=cuda).backend.info()
                self.assertEqual(["worker", "torch", "device", "engines", "ops"] + (["cuda_memory_mb"] if cuda else []),
                                 list(info))
                self.assertEqual(expected, {key: info[key] for key in expected})
                self.assertEqual(["chatterbox"], info["engines"])

    def test_model_files_come_from_the_models_folder_and_a_missing_one_is_named_first(self):
        cases = [
            ("speech", "chatterbox-mtl/s3gen.pt", lambda s: s.generate(), lambda s: s.speech.loads),
            ("separation", "demucs/92cfc3b6.safetensors", lambda s: (s.mix(1), s.separate()), lambda s: s.separation.parts_built),
            ("recipe", "demucs/htdemucs_ft.yaml", lambda s: (s.mix(1), s.separate()), lambda s: s.separation.parts_built),
        ]
        for name, missing, run, loaded in cases:
            with self.subTest(name):
                s = Setup(tempfile.mkdtemp(dir=self.temp.name))
                os.remove(os.path.join(s.models, missing))
                with self.assertRaises(EngineFailure) as caught:
                    run(s)
                self.assertEqual("not_found", caught.exception.code)
                self.assertIn("\"" + missing + "\"", caught.exception.message)
                self.assertIn("install the dubbing runtime again", caught.exception.message)
                self.assertEqual([], loaded(s), "something loaded before the missing file was found")
        s = self.setup()
        s.generate()
        self.assertEqual([(os.path.join(s.models, "chatterbox-mtl"), "cpu")], s.speech.loads)
        self.assertIn((None, "loading the speech model"), s.progress)

    def test_threads_apply_on_the_cpu_only(self):
        for name, cuda, expected in [("cpu", False, [("threads", 3)]), ("cuda", True, [])]:
            with self.subTest(name):
                s = Setup(tempfile.mkdtemp(dir=self.temp.name), cuda=cuda)
                s.generate(work=s.work(threads=3))
                self.assertEqual(expected, [call for call in s.calls if call[0] == "threads"])

    def test_out_of_memory_is_answered_and_the_next_request_served(self):
        cases = [
            ("cuda error", doubles.OutOfMemoryError("CUDA out of memory. Tried to allocate 2.00 GiB"), True),
            ("cpu allocator", RuntimeError("DefaultCPUAllocator: can't allocate memory: you tried to allocate 1 bytes"), False),
        ]
        for name, error, cuda in cases:
            with self.subTest(name):
                s = Setup(tempfile.mkdtemp(dir=self.temp.name), cuda=cuda)
                s.speech.fail_next.append(error)
                with self.assertRaises(EngineFailure) as caught:
                    s.generate()
                self.assertEqual("out_of_memory", caught.exception.code)
                s.generate()
                self.assertEqual(1, len(s.speech.loads), "the model should stay loaded")
                self.assertEqual(1, len(s.speech.generated))
                self.assertEqual(cuda, ("empty_cache",) in s.calls)
        s = self.setup()
        s.speech.fail_next.append(RuntimeError("shape mismatch"))
        with self.assertRaises(RuntimeError):
            s.generate()

    def test_unload_frees_the_models_and_the_next_use_loads_again(self):
        s = self.setup()
        s.generate()
        s.backend.unload_tts("chatterbox")
        s.generate()
        self.assertEqual(2, len(s.speech.loads))
        s.mix(1)
        s.separate()
        s.backend.unload_separation()
        s.separate()
        self.assertEqual(8, len(s.separation.parts_built))
        with self.assertRaises(EngineFailure):
            s.backend.unload_tts("other")

    def test_a_cancel_between_pieces_leaves_no_output(self):
        s = self.setup()
        s.backend.piece_seconds, s.backend.margin_seconds = 0.5, 0.1
        s.mix(2)
        token = CancelToken()
        s.separation.after_call = token.cancel
        with self.assertRaises(EngineFailure) as caught:
            s.separate(work=s.work(token=token))
        self.assertEqual("cancelled", caught.exception.code)
        self.assertEqual(1, len(s.separation.applied))
        self.assertEqual(["mix.wav", "models"], sorted(os.listdir(s.root)))

    def test_stems_are_vocals_and_the_sum_of_the_rest_over_every_piece(self):
        s = self.setup()
        s.backend.piece_seconds, s.backend.margin_seconds = 0.5, 0.1
        mix = s.mix(2)
        s.separate(shifts=2)
        self.assertEqual([(2, 240), (2, 280), (2, 280), (2, 240)], s.separation.applied)
        self.assertEqual([(0.25, "separating"), (0.5, "separating"), (0.75, "separating"), (1.0, "separating")],
                         [p for p in s.progress if p[1] == "separating"])
        for name, share in (("dialogue.wav", 0.4), ("background.wav", 0.1 + 0.2 + 0.3)):
            rate, channels, samples = read_pcm16(s.path(name))
            self.assertEqual((RATE, 2, len(mix)), (rate, channels, len(samples)))
            worst = max(abs(got - want * share) for got, want in zip(samples, mix))
            self.assertLess(worst, 2e-4, name)

    def test_a_mono_input_is_separated_as_stereo(self):
        s = self.setup()
        s.mix(1, channels=1)
        s.separate()
        rate, channels, samples = read_pcm16(s.path("dialogue.wav"))
        self.assertEqual((RATE, 2, 2 * RATE), (rate, channels, len(samples)))

    def test_every_take_carries_the_watermark(self):
        for name, own in (("applied here", None), ("the model's own", doubles.Watermarker())):
            with self.subTest(name):
                s = Setup(tempfile.mkdtemp(dir=self.temp.name), own_watermarker=own)
                marker = own or s.watermarker
                for _ in range(2):
                    s.generate()
                    _, _, samples = read_pcm16(s.path("take.wav"))
                    self.assertAlmostEqual(0.1, samples[0], places=3)  # the double's 0.2, halved by the mark
                self.assertEqual([24000, 24000], marker.marked)

    def test_settings_present_are_passed_and_the_seed_seeds(self):
        s = self.setup()
        s.generate(settings={"exaggeration": 0.7, "temperature": None, "seed": 42}, language="pt-BR")
        generated = s.speech.generated[0]
        self.assertEqual({"exaggeration": 0.7}, generated["options"])
        self.assertEqual("pt", generated["language_id"])
        self.assertEqual(s.path("voice.wav"), generated["audio_prompt_path"])
        self.assertIn(("seed", 42), s.calls)


if __name__ == "__main__":
    unittest.main()
