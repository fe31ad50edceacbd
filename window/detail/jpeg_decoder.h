#pragma once

#include "window/picture.h"

#include <QByteArray>
#include <atomic>
#include <stdexcept>

namespace window {

// A fault of the JPEG decoder; code is its message number.
class JpegError : public std::runtime_error {
public:
    explicit JpegError(int code);
    int Code() const { return code_; }

private:
    int code_;
};

// Header faults are thrown; pixel faults (and empty input, which the header stage never sees)
// ride along in the picture. Recoverable damage such as truncated data is passed over. Once
// `cancel` is set the decoding ends at its next piece of work, with a fault of no meaning: the
// caller that cancelled it throws the result away.
Picture LoadJpeg(const QByteArray& bytes, const std::atomic<bool>* cancel = nullptr);

} // namespace window
