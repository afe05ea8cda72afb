"""The real back end, on the packages the dubbing runtime installs: torch and torchaudio,
Demucs for separation, the multilingual Chatterbox model for speech, and the Perth
watermarker that marks every take.

Loading it imports the packages first, so a runtime that lacks one (or has a broken one)
fails the start with a sentence naming it. Models load lazily from the --models folder only,
never from the network, and the unload operations free them again."""

import contextlib
import gc
import importlib
import json
import os
import random

from .. import audio
from ..failures import BackendLoadError, EngineFailure, OutOfMemory
from .base import Backend

REQUIRED_PACKAGES = ("torch", "torchaudio", "demucs", "chatterbox", "perth")
OPS = ["health", "separate", "tts.generate", "separate.unload", "tts.unload", "shutdown"]
ENGINE = "chatterbox"
WORKER_NAME = "quillora-dubbing-engine 1"

# The model files, relative to the --models folder.
SPEECH_FOLDER = "chatterbox-mtl"
SPEECH_FILES = ("ve.pt", "t3_mtl23ls_v3.safetensors", "s3gen.pt", "grapheme_mtl_merged_expanded_v1.json",
                "conds.pt", "Cangjie5_TC.json")
SEPARATION_FOLDER = "demucs"
SEPARATION_RECIPE = "htdemucs_ft.yaml"
DIALOGUE_SOURCE = "vocals"

# Separation runs in pieces of this length, each with a margin of context on both sides that
# is dropped afterwards, so progress and cancels are seen between pieces.
PIECE_SECONDS = 30.0
MARGIN_SECONDS = 1.0

VOICE_SETTINGS = ("exaggeration", "cfg_weight", "temperature")


def import_required(importer=importlib.import_module):
    modules = {}
    for name in REQUIRED_PACKAGES:
        try:
            modules[name] = importer(name)
        except Exception as error:  # an ImportError, or a package that breaks while loading
            raise BackendLoadError(
                "The dubbing engine could not load the package " + name + " ("
                + (str(error) or type(error).__name__) + "); install the dubbing runtime again.")
    return modules


def load_real_backend(models_dir, importer=importlib.import_module):
    return RealBackend(import_required(importer), models_dir, importer)


def pieces(total, piece, margin):
    """(kept start, kept end, read start, read end) of each piece of `total` frames."""
    spans = []
    start = 0
    while start < total:
        end = min(total, start + piece)
        spans.append((start, end, max(0, start - margin), min(total, end + margin)))
        start = end
    return spans


def language_id(language):
    """The model's language id: the primary tag of the request's language, in lower case."""
    return (language or "").strip().replace("_", "-").split("-")[0].lower()


class RealBackend(Backend):
    def __init__(self, modules, models_dir, importer=importlib.import_module):
        self._torch = modules["torch"]
        self._torchaudio = modules["torchaudio"]
        self._perth = modules["perth"]
        self._import = importer
        self._models_dir = models_dir
        self._cuda = self._cuda_usable()
        self._device = "cuda" if self._cuda else "cpu"
        self._separator = None
        self._speech = None
        self._watermarker = None
        self.piece_seconds = PIECE_SECONDS
        self.margin_seconds = MARGIN_SECONDS

    # ----- device --------------------------------------------------------------------------

    def _cuda_usable(self):
        try:
            return bool(self._torch.cuda.is_available()) and self._torch.cuda.device_count() > 0
        except Exception:
            return False

    def info(self):
        result = {"worker": WORKER_NAME, "torch": str(self._torch.__version__), "device": "cpu",
                  "engines": [ENGINE], "ops": list(OPS)}
        if self._cuda:
            result["device"] = str(self._torch.cuda.get_device_name(0))
            memory = self._torch.cuda.get_device_properties(0).total_memory
            result["cuda_memory_mb"] = float(memory) / (1024.0 * 1024.0)
        return result

    def _use_threads(self, work):
        if not self._cuda and work.threads:
            self._torch.set_num_threads(work.threads)

    def _free_memory(self):
        gc.collect()
        if self._cuda:
            self._torch.cuda.empty_cache()

    def _is_out_of_memory(self, error):
        kinds = tuple(kind for kind in (getattr(self._torch.cuda, "OutOfMemoryError", None),
                                        getattr(self._torch, "OutOfMemoryError", None)) if isinstance(kind, type))
        if kinds and isinstance(error, kinds):
            return True
        text = str(error).lower()
        return isinstance(error, RuntimeError) and ("out of memory" in text or "can't allocate memory" in text)

    @contextlib.contextmanager
    def _memory_guard(self):
        """An out-of-memory error of torch becomes "out_of_memory"; the loaded models stay."""
        try:
            yield
        except EngineFailure:
            raise
        except Exception as error:
            if not self._is_out_of_memory(error):
                raise
            self._free_memory()
            raise OutOfMemory()

    # ----- model files ---------------------------------------------------------------------

    def _model_file(self, relative):
        path = os.path.join(self._models_dir, relative)
        if not os.path.isfile(path):
            raise EngineFailure("not_found", "The dubbing model file \"" + relative
                                + "\" is missing; install the dubbing runtime again.")
        return path

    # ----- separation ----------------------------------------------------------------------

    def _separation_files(self):
        recipe_path = self._model_file(SEPARATION_FOLDER + "/" + SEPARATION_RECIPE)
        with open(recipe_path, encoding="utf-8") as handle:
            recipe = self._import("yaml").safe_load(handle) or {}
        names = recipe.get("models") or []
        if not names:
            raise EngineFailure("not_found", "The dubbing model file \"" + SEPARATION_FOLDER + "/" + SEPARATION_RECIPE
                                + "\" names no models; install the dubbing runtime again.")
        weights = [self._model_file(SEPARATION_FOLDER + "/" + str(name) + ".safetensors") for name in names]
        return recipe, weights

    def _load_part(self, path):
        """One model of the bag from its weight file: the hybrid transformer model with the
        settings the file's metadata records, its tensors as its state."""
        safetensors = self._import("safetensors")
        with safetensors.safe_open(path, framework="pt") as weights:
            metadata = weights.metadata() or {}
            state = {key: weights.get_tensor(key) for key in weights.keys()}
        kwargs = json.loads(metadata.get("kwargs", "{}"))
        sources = json.loads(metadata.get("sources", '["drums", "bass", "other", "vocals"]'))
        model = self._import("demucs.htdemucs").HTDemucs(sources=sources, **kwargs)
        model.load_state_dict(state)
        return model

    def _separator_model(self, work):
        if self._separator is None:
            recipe, weights = self._separation_files()  # every file named before anything loads
            work.progress(None, "loading the separation model")
            with self._memory_guard():
                parts = [self._load_part(path) for path in weights]
                bag = self._import("demucs.apply").BagOfModels(parts, recipe.get("weights"), recipe.get("segment"))
                bag.to(self._device)
                bag.eval()
            self._separator = bag
        return self._separator

    def separate(self, work, input_wav, out_dialogue, out_background, shifts):
        self._use_threads(work)
        bag = self._separator_model(work)
        torch, functional = self._torch, self._torchaudio.functional
        with self._memory_guard(), torch.inference_mode():
            mix, rate = self._torchaudio.load(input_wav)
            frames = mix.shape[-1]
            if mix.shape[0] == 1:
                mix = torch.cat([mix, mix], dim=0)
            if rate != bag.samplerate:
                mix = functional.resample(mix, rate, bag.samplerate)
            stems = self._separate_in_pieces(work, bag, mix, shifts)
            vocals = list(bag.sources).index(DIALOGUE_SOURCE)
            dialogue = stems[vocals]
            background = None
            for index in range(len(bag.sources)):
                if index != vocals:
                    background = stems[index] if background is None else background + stems[index]
            if rate != bag.samplerate:
                dialogue = functional.resample(dialogue, bag.samplerate, rate)
                background = functional.resample(background, bag.samplerate, rate)
            dialogue, background = dialogue[..., :frames], background[..., :frames]
        work.token.check()
        audio.write_wav(out_dialogue, _as_audio(dialogue, rate))
        audio.write_wav(out_background, _as_audio(background, rate))

    def _separate_in_pieces(self, work, bag, mix, shifts):
        apply_model = self._import("demucs.apply").apply_model
        reference = mix.mean(0)
        centre, spread = float(reference.mean()), float(reference.std()) or 1.0
        normalised = (mix - centre) / spread
        spans = pieces(mix.shape[-1], max(1, int(self.piece_seconds * bag.samplerate)),
                       int(self.margin_seconds * bag.samplerate))
        kept = []
        for index, (start, end, read_start, read_end) in enumerate(spans):
            work.token.check()
            out = apply_model(bag, normalised[..., read_start:read_end].unsqueeze(0), shifts=shifts, split=True,
                              overlap=0.25, progress=False, device=self._device)[0]
            kept.append(out[..., start - read_start:end - read_start])
            work.progress((index + 1) / len(spans), "separating")
        return self._torch.cat(kept, dim=-1) * spread + centre

    def unload_separation(self):
        self._separator = None
        self._free_memory()

    # ----- speech ----------------------------------------------------------------------------

    def _speech_model(self, work):
        if self._speech is None:
            for name in SPEECH_FILES:  # every file named before anything loads
                self._model_file(SPEECH_FOLDER + "/" + name)
            work.progress(None, "loading the speech model")
            with self._memory_guard():
                tts = self._import("chatterbox.mtl_tts").ChatterboxMultilingualTTS
                self._speech = tts.from_local(os.path.join(self._models_dir, SPEECH_FOLDER), self._device)
        return self._speech

    def _seed(self, seed):
        random.seed(seed)
        self._torch.manual_seed(seed)
        if self._cuda:
            self._torch.cuda.manual_seed_all(seed)
        try:
            self._import("numpy").random.seed(seed % (2 ** 32))
        except ImportError:
            pass

    def _watermarked(self, model, wav):
        """The take with the Perth watermark. The model marks what it generates when it carries
        a watermarker of its own; otherwise the mark is applied here."""
        if getattr(model, "watermarker", None) is not None:
            return wav
        if self._watermarker is None:
            self._watermarker = self._perth.PerthImplicitWatermarker()
        marked = self._watermarker.apply_watermark(wav.squeeze(0).cpu().numpy(), sample_rate=model.sr)
        return self._torch.from_numpy(marked).unsqueeze(0)

    def generate(self, work, engine, text, language, reference_wav, out_wav, settings):
        if engine != ENGINE:
            raise EngineFailure("unknown_engine", "The dubbing engine has no speech engine named \"" + engine + "\".")
        self._use_threads(work)
        model = self._speech_model(work)
        options = {key: settings[key] for key in VOICE_SETTINGS if settings.get(key) is not None}
        if settings.get("seed") is not None:
            self._seed(settings["seed"])
        work.token.check()
        work.progress(None, "speaking")
        with self._memory_guard(), self._torch.inference_mode():
            wav = model.generate(text, language_id=language_id(language), audio_prompt_path=reference_wav, **options)
            wav = self._watermarked(model, wav)
        work.token.check()
        audio.write_wav(out_wav, _as_audio(wav, model.sr))

    def unload_tts(self, engine):
        if engine not in ("", ENGINE):
            raise EngineFailure("unknown_engine", "The dubbing engine has no speech engine named \"" + engine + "\".")
        self._speech = None
        self._free_memory()


def _as_audio(tensor, rate):
    """A [channels, frames] tensor as interleaved samples."""
    rows = tensor.cpu().tolist()
    if rows and not isinstance(rows[0], list):
        rows = [rows]
    return audio.Audio(int(rate), len(rows), [sample for frame in zip(*rows) for sample in frame])
