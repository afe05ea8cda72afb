#pragma once
// The tool, model and update manager: the tool table with its install locations, scratch
// files and the probes of installed tools.
#include "dependencies/temp_file.h"
#include "dependencies/tool_probe.h"
#include "dependencies/tool_table.h"
