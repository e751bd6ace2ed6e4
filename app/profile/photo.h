#pragma once

#include "platform/bytes.h"

#include <QFuture>
#include <optional>

// A profile photo from any picture the image codec reads: upright, the largest centred square,
// at most 256 x 256, no metadata, JPEG of at most 36,864 bytes (quality 85 down to 35). None
// when the bytes are no picture or even quality 35 is too large. Pure: safe on a worker.
std::optional<Bytes> preparePhoto(Bytes bytes);

// The same on a background worker; bytes in and out by value.
QFuture<std::optional<Bytes>> preparePhotoInBackground(Bytes bytes);
