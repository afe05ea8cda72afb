#pragma once
// The back end's shape rules as code: each check reads a source tree (src/ of the checkout, or
// a small tree a test writes) and answers one line per place that breaks the rule, nothing
// when the tree keeps it.
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::testing {

// Every `#include "a/b.h"` of a module's file that reaches into another module's own folder.
// A module is a folder src/<m>/ with its header src/<m>.h beside it (a sub-folder with its own
// header beside it, such as dependencies/installers/, is a module of its own). A file may
// include core's headers, any module's header (src/<m>.h, src/<m>/<sub>.h beside a sub-module
// folder) and the headers inside its own module's folder. src/main.cpp is the program, not a
// module, and may include anything. Lines read "<file> includes <header>".
std::vector<std::string> inner_header_includes(const std::filesystem::path& src);

// The fixed sentences a cancelled or stopped command answers ("Sync cancelled", "Preview
// cancelled.", "Live transcription stopped"): each is written once, in `home` (relative to
// src). Lines read "<file>:<line> writes <sentence>" for a sentence outside `home`, and
// "<sentence> is written <n> times" for one written more than once.
std::vector<std::string> misplaced_cancel_sentences(const std::filesystem::path& src,
                                                    const std::filesystem::path& home = "commands/answer.h");

}  // namespace quillora::testing
