#pragma once
// The tool update check: the newest versions of the installed tools, looked up on the web
// and kept in the update cache.
#include "updates/check.h"
#include "updates/lookup.h"
