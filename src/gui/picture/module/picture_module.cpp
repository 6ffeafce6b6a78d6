// The picture codec as a module that kaltrix-cli loads only when a command handles a
// picture: a table transfer then never pays for loading Qt's libraries at start-up.
#include "gui/picture/qt_picture.h"

extern "C" __attribute__((visibility("default"))) const kaltrix::picture_codec*
kaltrix_picture_codec() {
    static const kaltrix::qt_picture codec;
    return &codec;
}
