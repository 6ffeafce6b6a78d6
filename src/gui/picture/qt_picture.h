#pragma once
// The picture port over QImage: Qt6::Gui only, so it needs no display and the command line
// links it too.
#include "logo/picture.h"

namespace kaltrix {

class qt_picture final : public picture_codec {
public:
    std::optional<rgb_picture> decode(std::string_view bytes) const override;
    std::string encode_bmp(const logo_dots& dots) const override;
};

} // namespace kaltrix
