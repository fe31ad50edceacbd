#pragma once

#include "window/picture.h"

#include <QByteArray>
#include <stdexcept>

namespace window {

class GifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes the first frame, without transparency, over the logical screen. Tolerates a missing
// trailer and truncated pixel data (the picture shows what decoded); throws GifError otherwise.
Picture LoadGif(const QByteArray& bytes);

} // namespace window
