#pragma once
// The picture codec of the command line, loaded at first use from the module installed with
// the program, so that commands without pictures start without Qt.
#include "logo/picture.h"

#include <filesystem>
#include <stdexcept>

namespace kaltrix::cli {

// The module's file name, and where it is looked for: beside the program (the build tree),
// then in the private folder it is installed in (../lib/x86_64-linux-gnu/kaltrix/ from
// /usr/bin; picture_module_dir.h).
inline constexpr const char* picture_module_name = "kaltrix-picture.so";

class picture_module_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The codec; picture_module_error naming the file and the loader's reason when the module
// cannot be loaded. Loaded once per process, safe to call from several threads.
const picture_codec& loaded_picture_codec();

} // namespace kaltrix::cli
