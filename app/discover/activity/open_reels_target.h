#pragma once

#include "discover/ui/shared_reel.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <functional>

class DiscoverApi;
class DiscoverL10n;
class ReelsActivity;
struct ReelsTarget;

// The screens a notice target may open, each pushed as a full page and yielding once it has
// closed. An opener left empty opens nothing.
struct ReelsTargetScreens {
    // The screen that asks; the studio opens only while it is still there.
    QPointer<QObject> context;
    const DiscoverL10n* texts = nullptr;
    // The snack bar; none says nothing.
    std::function<void(const QString&)> say;
    std::function<QCoro::Task<void>(QString liveId, QString hostHandle)> live;
    // The viewer over this one reel, its views counted as from a link.
    std::function<QCoro::Task<void>(SharedReelPtr reel)> reel;
    std::function<QCoro::Task<void>(QString handle)> profile;
    std::function<QCoro::Task<void>()> requests;
    // May fail (the studio's own reads); that is said as a load failure.
    std::function<QCoro::Task<void>()> studio;
    std::function<QCoro::Task<void>()> wallet;
    std::function<QCoro::Task<void>(ReelsActivity* activity)> activity;
};

// Opens what a notice is about and yields once that screen has closed, or at once when nothing
// opens. A live, reel or profile target without an id opens the activity list. It never raises
// and never switches the acting profile; a reel that cannot be read or a failing studio says
// the load failure and opens nothing.
QCoro::Task<void> openReelsTarget(ReelsTargetScreens screens, DiscoverApi& client,
                                  ReelsTarget target, ReelsActivity* activity);
