#pragma once
// Speaker diarization: finding who speaks when with the sherpa-onnx speaker-diarization
// program, and the layout of its install.
#include "diarization/install_layout.h"
