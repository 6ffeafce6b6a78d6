// The command line's picture codec for tests that run its commands in their own process:
// the program loads the same codec from its module beside it, which a test binary does not
// have beside it.
#include "cli/picture_module.h"
#include "gui/picture/qt_picture.h"

namespace kaltrix::cli {

const picture_codec& loaded_picture_codec() {
    static const qt_picture codec;
    return codec;
}

} // namespace kaltrix::cli
