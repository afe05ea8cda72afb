#pragma once
// What an install folder tells about the installed tool: the version line a program prints
// and the whisper.cpp build variant named by the marker files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// Runs `program` with `flag` as its one argument (no input, output captured) and answers
// the trimmed first line of its standard output; none when it cannot start, does not end
// with exit code 0 within the time limit, or the line is empty. Standard error is ignored.
std::optional<std::string> probe_tool_version(const std::filesystem::path& program, std::string_view flag);

// The first line of program output as the version probe reads it: up to the first "\n"
// (a "\r" before it dropped), invalid UTF-8 replaced, trimmed; none when empty.
std::optional<std::string> first_output_line(std::string_view output);

// The build variant of a whisper.cpp install folder: "variant.txt" trimmed and lower-cased
// when not empty, else guessed from "version.txt" ("cuda", "vulkan", "metal" or "cpu");
// none when neither file can be read.
std::optional<std::string> read_whisper_variant(const std::filesystem::path& install_folder);

}  // namespace quillora
