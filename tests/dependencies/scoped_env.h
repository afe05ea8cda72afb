#pragma once
// Kept for the suites that include it by this path; the helper lives in tools/testsupport.
#include "testsupport/scoped_env.h"
