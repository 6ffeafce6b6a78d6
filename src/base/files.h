#pragma once
// Files on disk as every part of the program keeps them: replaced whole or not at all, read
// whole, and named with the extension their kind asks for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

// Replaces the file at `path` with `bytes`: writes a temporary file in the same folder,
// flushes and closes it, checking each step, then renames it over `path`. On any failure the
// temporary file is removed, an old file at `path` stays exactly as it was, and the result is
// false.
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// A write past the process's file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, which ends the
// process before write_file_replacing can remove its temporary file and report the failure.
// Ignored, the write fails with EFBIG instead. The programs call this once at start-up.
void ignore_file_size_signal();

// Whether write_file_replacing could replace `path` now: nothing but a regular file stands
// there, and its folder takes a new file (tried with a temporary file, removed at once). The
// file at `path`, if any, is neither created nor touched.
bool file_replaceable(const std::filesystem::path& path);

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// `name` with its extension replaced by `ext` (which carries its dot, ".ART"). The extension
// is the text from the last "." provided no path delimiter ("\", ":" or "/") follows it; a
// name without one gets `ext` appended; an empty `ext` just removes the extension.
std::string replace_extension(const std::string& name, const std::string& ext);

// The chosen name as the messages show it: its UTF-8 form in code page 1251.
std::string file_name_text(const std::filesystem::path& name);

// The chosen name with its extension replaced by ext (the table's default_ext, code page
// 1251): the extension rule of replace_extension on the name's UTF-8 form.
std::filesystem::path with_default_extension(const std::filesystem::path& name,
                                             const std::string& ext);

} // namespace kaltrix
