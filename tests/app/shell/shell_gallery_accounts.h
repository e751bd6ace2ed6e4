#pragma once

#include <QGuiApplication>
#include <QString>
#include <QStringList>

namespace shell_gallery_accounts {

// The states of the accounts and profile screens the shell gallery shows.
const QStringList& accountGalleryStates();
// Shows one of them until the window is closed; the exit code.
int showAccountGallery(QGuiApplication& app, const QString& state, bool rightToLeft);

} // namespace shell_gallery_accounts
