// The command line's picture codec for the harnesses that run its commands in their own
// process: the program loads the same codec from its module, which a harness does not have.
#include "cli/picture_module.h"
#include "gui/picture/qt_picture.h"

namespace kaltrix::cli {

const picture_codec& loaded_picture_codec() {
    static const qt_picture codec;
    return codec;
}

} // namespace kaltrix::cli
