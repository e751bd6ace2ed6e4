#pragma once

#include "discover/profile_records.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class DiscoverApi;
class DiscoverL10n;
class ReelSheetHost;

// What the create and studio entries reach of the window they run in.
struct EntryContext {
    // The screen that started the entry; once it has gone, nothing more opens.
    QPointer<QObject> screen;
    // Where the create sheet shows; none shows no sheet.
    ReelSheetHost* sheets = nullptr;
    std::function<void(const QString&)> say;
    // Pushes the page of `kind` ("reelCamera", "newReel", "goLive", "studio" or
    // "publicProfileForm") for the account record given and completes once it has closed, with
    // the page's answer: true when the profile form saved a profile.
    std::function<QCoro::Task<bool>(QString kind, DiscoverMe me)> open;
};

// The create words in the order the sheet lists them: "record", "upload", "live".
const QStringList& createWords();

// What to make. This desktop cannot record, so without the harness flag it only says where
// to post from; with it, a sheet offers recording, uploading and going live.
QCoro::Task<void> openCreate(EntryContext context, DiscoverApi& client, const DiscoverL10n& texts);

// The camera (`record`) or the new-reel form, after the account may post and has a profile.
// Every failure is said; none reaches the caller.
QCoro::Task<void> openNewReel(EntryContext context, DiscoverApi& client, const DiscoverL10n& texts,
                              bool record);

// The studio of the account's public profile, made first through the form when there is none.
// An account that may not post opens nothing. Failures reach the caller.
QCoro::Task<void> openStudio(EntryContext context, DiscoverApi& client,
                             std::optional<DiscoverMe> me = std::nullopt);
