#pragma once

#include "profiles_public/profiles_env.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QStringList>
#include <functional>
#include <optional>

// The centre square of a picture, upright, at most 640 on a side, as JPEG at quality 85; none
// when the bytes are no picture (or one Qt's allocation limit refuses). Pure; any thread.
std::optional<QByteArray> squareProfilePhoto(const QByteArray& file);

// What changing the photo needs beyond the client.
struct PhotoChange {
    // The chosen file's path, none when cancelled; the app's file dialog when unset.
    std::function<QCoro::Task<std::optional<QString>>()> pick;
    // Forget one picture address, and every picture, in the image cache.
    std::function<void(const QString& address)> dropCached;
    std::function<void()> clearCache;
};

// Lets the owner pick a picture, squares it off the UI thread and uploads it as the acting
// profile's photo; true when one was stored.
QCoro::Task<bool> changeProfilePhoto(ProfilesEnv env, std::optional<QString> currentPhoto,
                                     PhotoChange change = {});
