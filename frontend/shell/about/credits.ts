// The credits of the About screen: the external tools the program installs and runs, and the
// libraries it is built with.

export interface ThirdPartyTool {
  name: string;
  description: string;
  license: string;
  url: string;
}

export interface OpenSourceLibrary {
  name: string;
  purpose: string;
  license: string;
  url: string;
}

export const THIRD_PARTY_TOOLS: readonly ThirdPartyTool[] = [
  { name: "FFmpeg", description: "Audio/video processing, subtitle extraction, format conversion.", license: "LGPL-2.1-or-later / GPL-2.0-or-later", url: "https://ffmpeg.org/" },
  { name: "whisper.cpp", description: "Speech-to-text transcription (OpenAI Whisper port).", license: "MIT", url: "https://github.com/ggml-org/whisper.cpp" },
  {
    name: "sherpa-onnx",
    description: "Runtime for the Qwen3-ASR and Parakeet speech engines and for speaker detection (with Silero voice detection).",
    license: "Apache-2.0",
    url: "https://github.com/k2-fsa/sherpa-onnx",
  },
  { name: "Qwen3-ASR", description: "Speech recognition model from Alibaba Cloud's Qwen team.", license: "Apache-2.0", url: "https://github.com/QwenLM" },
  {
    name: "NVIDIA Parakeet TDT 0.6B v3",
    description: "Speech recognition model by NVIDIA, used unmodified (int8 build by the sherpa-onnx project).",
    license: "CC-BY-4.0",
    url: "https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3",
  },
  {
    name: "pyannote segmentation-3.0",
    description: "Speaker segmentation model for speaker detection (ONNX conversion by the sherpa-onnx project).",
    license: "MIT",
    url: "https://huggingface.co/pyannote/segmentation-3.0",
  },
  {
    name: "3D-Speaker CAM++",
    description: "Voice-print model for speaker detection (ONNX conversion by the sherpa-onnx project).",
    license: "Apache-2.0",
    url: "https://github.com/modelscope/3D-Speaker",
  },
  {
    name: "Chatterbox Multilingual",
    description:
      "Speech synthesis and voice cloning for local dubbing, published by Resemble AI. Every clip it makes carries its inaudible Perth watermark, which the app leaves in place.",
    license: "MIT",
    url: "https://github.com/resemble-ai/chatterbox",
  },
  { name: "Perth", description: "The audio watermarker Chatterbox applies to its output.", license: "MIT", url: "https://github.com/resemble-ai/Perth" },
  {
    name: "Demucs",
    description: "Separates dialogue from music and effects for local dubbing (htdemucs_ft models), by Meta AI.",
    license: "MIT",
    url: "https://github.com/facebookresearch/demucs",
  },
  { name: "PyTorch", description: "Machine-learning runtime of the dubbing runtime (torch and torchaudio).", license: "BSD-3-Clause", url: "https://pytorch.org/" },
  {
    name: "Python (python-build-standalone) and uv",
    description: "The private Python environment the dubbing runtime is installed into, and the installer that fills it.",
    license: "PSF-2.0 / MIT or Apache-2.0",
    url: "https://github.com/astral-sh/uv",
  },
  { name: "FFsubsync", description: "Subtitle synchronization using audio alignment.", license: "MIT", url: "https://github.com/smacke/ffsubsync" },
  { name: "MKVToolNix", description: "mkvextract for extracting subtitle tracks from MKV files.", license: "GPL-2.0-or-later", url: "https://mkvtoolnix.download/" },
];

export const OPEN_SOURCE_LIBRARIES: readonly OpenSourceLibrary[] = [
  { name: "GTK", purpose: "Window, menu and dialogs of the desktop program", license: "LGPL-2.1-or-later", url: "https://www.gtk.org/" },
  { name: "WebKitGTK", purpose: "Renders the user interface", license: "LGPL-2.1 / BSD-2-Clause", url: "https://webkitgtk.org/" },
  { name: "libsoup", purpose: "Local media server for playback", license: "LGPL-2.0-or-later", url: "https://libsoup.org/" },
  { name: "libsecret", purpose: "Credential store access", license: "LGPL-2.1-or-later", url: "https://gnome.pages.gitlab.gnome.org/libsecret/" },
  { name: "libcurl", purpose: "Downloads and HTTP requests", license: "curl", url: "https://curl.se/" },
  { name: "OpenSSL", purpose: "SHA-256 digests and TLS", license: "Apache-2.0", url: "https://www.openssl.org/" },
  { name: "libarchive", purpose: "Unpacking tool archives and writing voice packs", license: "BSD-2-Clause", url: "https://www.libarchive.org/" },
  { name: "PCRE2", purpose: "Regular expressions", license: "BSD-3-Clause", url: "https://www.pcre.org/" },
  { name: "ICU", purpose: "Unicode text handling in subtitle clean-up", license: "Unicode-3.0", url: "https://icu.unicode.org/" },
  { name: "uchardet", purpose: "Text encoding detection of subtitle files", license: "MPL-1.1 / GPL-2.0-or-later / LGPL-2.1-or-later", url: "https://www.freedesktop.org/wiki/Software/uchardet/" },
  { name: "JSON for Modern C++", purpose: "JSON reading and writing", license: "MIT", url: "https://github.com/nlohmann/json" },
  { name: "{fmt}", purpose: "Text formatting", license: "MIT", url: "https://fmt.dev/" },
  { name: "React", purpose: "User interface library", license: "MIT", url: "https://react.dev/" },
  { name: "React Router", purpose: "Screen navigation", license: "MIT", url: "https://reactrouter.com/" },
  { name: "Tailwind CSS", purpose: "Styling", license: "MIT", url: "https://tailwindcss.com/" },
  { name: "Material Symbols", purpose: "Icons", license: "Apache-2.0", url: "https://github.com/marella/material-symbols" },
  { name: "Vite", purpose: "Front-end build tool", license: "MIT", url: "https://vite.dev/" },
];

/** The address as a link shows it: without "http://" or "https://" and without a trailing "/". */
export function shortUrl(url: string): string {
  return url.replace(/^https?:\/\//, "").replace(/\/$/, "");
}
