#pragma once
// The installers of the tool manager and the removal of tools and models: FFmpeg,
// whisper.cpp, the Whisper model files.
#include "installers/ffmpeg.h"
#include "installers/fetch.h"
#include "installers/removal.h"
#include "installers/whisper.h"
#include "installers/whisper_models.h"
