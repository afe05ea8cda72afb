#pragma once
// The tool, model and update manager: the tool table with its install locations, scratch
// files, the probes of installed tools, the install swap with its start-up repair, and the
// status of what is installed.
#include "dependencies/install_step.h"
#include "dependencies/install_swap.h"
#include "dependencies/models.h"
#include "dependencies/status.h"
#include "dependencies/temp_file.h"
#include "dependencies/tool_probe.h"
#include "dependencies/tool_table.h"
#include "dependencies/update_cache.h"
#include "dependencies/voice_models.h"
