"""Small stand-ins for the dubbing runtime's packages (torch, torchaudio, demucs, chatterbox,
perth, safetensors, yaml), which cannot be installed here: just enough of their documented
surface for the real back end's own logic, recording how they were called."""

import contextlib
import json
import types
import wave
import array


def _shape(data):
    shape = []
    while isinstance(data, list):
        shape.append(len(data))
        data = data[0] if data else None
    return tuple(shape)


def _map(data, f):
    return [_map(x, f) for x in data] if isinstance(data, list) else f(data)


def _zip(a, b, f):
    return [_zip(x, y, f) for x, y in zip(a, b)] if isinstance(a, list) else f(a, b)


def _flat(data):
    if not isinstance(data, list):
        return [data]
    return [v for x in data for v in _flat(x)]


def _slice_last(data, key):
    if data and isinstance(data[0], list):
        return [_slice_last(x, key) for x in data]
    return data[key]


class Tensor:
    def __init__(self, data):
        self.data = data

    @property
    def shape(self):
        return _shape(self.data)

    def __getitem__(self, key):
        if isinstance(key, tuple) and len(key) == 2 and key[0] is Ellipsis:
            return Tensor(_slice_last(self.data, key[1]))
        return Tensor(self.data[key])

    def _op(self, other, f):
        if isinstance(other, Tensor):
            return Tensor(_zip(self.data, other.data, f))
        return Tensor(_map(self.data, lambda x: f(x, other)))

    def __add__(self, other):
        return self._op(other, lambda x, y: x + y)

    __radd__ = __add__

    def __sub__(self, other):
        return self._op(other, lambda x, y: x - y)

    def __mul__(self, other):
        return self._op(other, lambda x, y: x * y)

    def __truediv__(self, other):
        return self._op(other, lambda x, y: x / y)

    def mean(self, dim=None):
        if dim is None:
            values = _flat(self.data)
            return sum(values) / len(values)
        rows = self.data
        return Tensor([sum(column) / len(rows) for column in zip(*rows)])

    def std(self):
        values = _flat(self.data)
        centre = sum(values) / len(values)
        return (sum((v - centre) ** 2 for v in values) / max(1, len(values) - 1)) ** 0.5

    def unsqueeze(self, dim):
        assert dim == 0
        return Tensor([self.data])

    def squeeze(self, dim):
        assert dim == 0 and len(self.data) == 1
        return Tensor(self.data[0])

    def to(self, device):
        return self

    def cpu(self):
        return self

    def tolist(self):
        return _map(self.data, lambda x: x)

    def numpy(self):
        return self.tolist()


class OutOfMemoryError(RuntimeError):
    pass


def make_torch(cuda=False, calls=None):
    calls = calls if calls is not None else []
    torch = types.ModuleType("torch")
    torch.__version__ = "2.6.0+double"
    torch.calls = calls
    cuda_module = types.SimpleNamespace(
        is_available=lambda: cuda,
        device_count=lambda: 1 if cuda else 0,
        get_device_name=lambda index: "Double GPU 8GB",
        get_device_properties=lambda index: types.SimpleNamespace(total_memory=8 * 1024 * 1024 * 1024),
        empty_cache=lambda: calls.append(("empty_cache",)),
        manual_seed_all=lambda seed: calls.append(("cuda_seed", seed)),
        OutOfMemoryError=OutOfMemoryError,
    )
    torch.cuda = cuda_module
    torch.set_num_threads = lambda n: calls.append(("threads", n))
    torch.manual_seed = lambda seed: calls.append(("seed", seed))
    torch.inference_mode = contextlib.nullcontext

    def cat(parts, dim=0):
        if dim == 0:
            return Tensor([row for part in parts for row in part.data])

        def join(datas):
            if datas[0] and isinstance(datas[0][0], list):
                return [join([d[i] for d in datas]) for i in range(len(datas[0]))]
            return [v for d in datas for v in d]
        return Tensor(join([part.data for part in parts]))

    torch.cat = cat
    torch.from_numpy = lambda values: Tensor(list(values))
    return torch


def read_wav_tensor(path):
    with wave.open(path, "rb") as source:
        channels, rate = source.getnchannels(), source.getframerate()
        values = array.array("h")
        values.frombytes(source.readframes(source.getnframes()))
    samples = [v / 32768.0 for v in values]
    return Tensor([samples[c::channels] for c in range(channels)]), rate


def make_torchaudio(calls):
    torchaudio = types.ModuleType("torchaudio")
    torchaudio.load = read_wav_tensor

    def resample(tensor, source_rate, target_rate):
        calls.append(("resample", source_rate, target_rate))
        return tensor
    torchaudio.functional = types.SimpleNamespace(resample=resample)
    return torchaudio


SOURCES = ["drums", "bass", "other", "vocals"]
SHARES = {"drums": 0.1, "bass": 0.2, "other": 0.3, "vocals": 0.4}


class Separation:
    """demucs.apply and demucs.htdemucs: each source is its share of the mix."""

    def __init__(self, samplerate):
        self.samplerate = samplerate
        self.parts_built = []
        self.applied = []       # (shifts, frames) of each call
        self.fail_next = []     # exceptions raised by the next calls
        self.after_call = None  # called after each call

    def modules(self):
        separation = self

        class HTDemucs:
            def __init__(self, sources, **kwargs):
                self.sources = sources
                self.kwargs = kwargs
                separation.parts_built.append(kwargs)

            def load_state_dict(self, state):
                self.state = state

        class BagOfModels:
            def __init__(self, models, weights=None, segment=None):
                self.models = models
                self.sources = models[0].sources
                self.samplerate = separation.samplerate
                self.weights = weights

            def to(self, device):
                self.device = device
                return self

            def eval(self):
                return self

        def apply_model(model, mix, shifts=1, split=True, overlap=0.25, progress=False, device=None, **rest):
            if separation.fail_next:
                raise separation.fail_next.pop(0)
            separation.applied.append((shifts, mix.shape[-1]))
            item = mix.data[0]
            out = Tensor([[_map(item, lambda x, s=SHARES[name]: x * s) for name in model.sources]])
            if separation.after_call:
                separation.after_call()
            return out

        apply = types.ModuleType("demucs.apply")
        apply.BagOfModels, apply.apply_model = BagOfModels, apply_model
        htdemucs = types.ModuleType("demucs.htdemucs")
        htdemucs.HTDemucs = HTDemucs
        return {"demucs": types.ModuleType("demucs"), "demucs.apply": apply, "demucs.htdemucs": htdemucs}


class Speech:
    """chatterbox.mtl_tts: a quiet tone; `own_watermarker` gives the model a watermarker of its own."""

    def __init__(self, own_watermarker=None):
        self.loads = []
        self.generated = []
        self.fail_next = []
        self.own_watermarker = own_watermarker

    def modules(self):
        speech = self

        class ChatterboxMultilingualTTS:
            sr = 24000

            def __init__(self):
                self.watermarker = speech.own_watermarker

            @classmethod
            def from_local(cls, folder, device):
                speech.loads.append((folder, device))
                return cls()

            def generate(self, text, language_id=None, audio_prompt_path=None, **options):
                if speech.fail_next:
                    raise speech.fail_next.pop(0)
                speech.generated.append({"text": text, "language_id": language_id,
                                         "audio_prompt_path": audio_prompt_path, "options": options})
                samples = [0.2] * 240
                if self.watermarker is not None:
                    samples = self.watermarker.apply_watermark(samples, sample_rate=self.sr)
                return Tensor([samples])

        mtl = types.ModuleType("chatterbox.mtl_tts")
        mtl.ChatterboxMultilingualTTS = ChatterboxMultilingualTTS
        return {"chatterbox": types.ModuleType("chatterbox"), "chatterbox.mtl_tts": mtl}


class Watermarker:
    """perth's implicit watermarker: halves the samples, so a marked take can be told apart."""

    def __init__(self):
        self.marked = []

    def apply_watermark(self, wav, sample_rate):
        self.marked.append(sample_rate)
        return [s * 0.5 for s in wav]


def make_perth(watermarker):
    perth = types.ModuleType("perth")
    perth.PerthImplicitWatermarker = lambda: watermarker
    return perth


def make_safetensors():
    """Weight files of the tests are JSON: {"metadata": {...}, "tensors": {...}}."""
    safetensors = types.ModuleType("safetensors")

    @contextlib.contextmanager
    def safe_open(path, framework):
        with open(path, encoding="utf-8") as handle:
            content = json.load(handle)

        class Handle:
            def metadata(self):
                return content.get("metadata")

            def keys(self):
                return list(content.get("tensors", {}))

            def get_tensor(self, key):
                return content["tensors"][key]
        yield Handle()
    safetensors.safe_open = safe_open
    return safetensors


def make_yaml():
    yaml = types.ModuleType("yaml")
    yaml.safe_load = json.load  # the tests' recipes are JSON, which is YAML too
    return yaml


def importer_of(modules):
    def importer(name):
        if name in modules:
            return modules[name]
        raise ImportError("No module named '" + name + "'")
    return importer
