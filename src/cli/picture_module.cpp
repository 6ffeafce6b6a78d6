/*
 * Finds the shared module that holds the picture codec, loads it and hands out the codec its
 * exported function returns. The first candidate path that exists decides: if it cannot be loaded,
 * the next one is not tried. The outcome, a codec or a reason, is kept for the rest of the
 * process, so after a failure each later call throws again without another attempt.
 */
#include "cli/picture_module.h"
#include "cli/picture_module_dir.h"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <vector>

namespace kaltrix::cli {

namespace {

namespace fs = std::filesystem;

using codec_function = const picture_codec* (*)();

// Only the program's own folder counts, never the current folder or the environment: the
// module runs with the program's rights.
std::vector<fs::path> module_candidates() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // Without the program's folder there is no candidate, which load() reports with a reason of
    // its own.
    if (ec) {
        return {};
    }
    const fs::path folder = program.parent_path();
    return {folder / picture_module_name,
            (folder / installed_picture_module_dir / picture_module_name).lexically_normal()};
}

const picture_codec* load(std::string& why) {
    const std::vector<fs::path> candidates = module_candidates();
    if (candidates.empty()) {
        why = "the program's own folder is unknown";
        return nullptr;
    }
    why.clear();
    for (const fs::path& path : candidates) {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            continue;
        }
        // Never unloaded: the codec lives until the process ends.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = ::dlerror();
            why = path.string() + ": " + (reason != nullptr ? reason : "cannot be loaded");
            return nullptr;
        }
        void* symbol = ::dlsym(module, "kaltrix_picture_codec");
        if (symbol == nullptr) {
            why = path.string() + ": not the picture module";
            return nullptr;
        }
        const auto make = reinterpret_cast<codec_function>(symbol);
        return make();
    }
    why = "no " + std::string(picture_module_name) + " in " +
          candidates.front().parent_path().string() + " or " +
          candidates.back().parent_path().string();
    return nullptr;
}

} // namespace

const picture_codec& loaded_picture_codec() {
    // Must stand before codec, whose initialiser fills it. The language runs that initialiser
    // once, even when several threads arrive together.
    static std::string why;
    static const picture_codec* const codec = load(why);
    if (codec == nullptr) {
        throw picture_module_error("cannot load the picture codec: " + why);
    }
    return *codec;
}

} // namespace kaltrix::cli
