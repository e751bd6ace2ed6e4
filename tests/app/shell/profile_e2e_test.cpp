// The own profile editor over a real engine: what Alice saves reaches Bob end to end.
#include "chat/avatar.h"
#include "chat/chat_engine.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "media/open_file_request.h"
#include "profile/edit_profile_model.h"
#include "profile/profile.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A 2,000 x 1,500 photo with detail enough that the first JPEG quality does not fit.
QByteArray largeCameraPhoto() {
    // Draws 80 by 60 tiles of 25 px, each with a colour from its position: the tile at x 25, y 0
    // gets hue 175 and value 115. The value stays between 90 and 245, within the range QColor
    // accepts.
    QImage image(2000, 1500, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < 1500; y += 25)
        for (int x = 0; x < 2000; x += 25)
            p.fillRect(x, y, 25, 25,
                       QColor::fromHsv((x * 7 + y * 13) % 360, 180, 90 + (x + y) % 160));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return jpeg;
}

TEST(ProfileRoundTrip, WhatTheEditorSavesReachesTheContactWithASmallSquarePhoto) {
    kit::ChatWorld world;
    if (!world.ready())
        GTEST_SKIP() << world.skipReason().toStdString();
    const QString alice = world.account();
    const QString bob = world.account();
    kit::ChatDevice& a = world.device(alice, QStringLiteral("A1"), kit::EngineKind::full);
    kit::ChatDevice& b = world.device(bob, QStringLiteral("B1"), kit::EngineKind::full);
    // The two are contacts with a direct chat, and Bob has synced, before Alice changes anything.
    world.befriend(a, b);
    world.direct(a, bob);
    world.sync({&b});

    const QByteArray camera = largeCameraPhoto();
    int closed = 0;
    EditProfileModel::Inputs in;
    in.accountId = a.accountId;
    in.start = a.chat().profileOf(a.accountId);
    ChatEngine* engine = &a.chat();
    // The engine pointer is read before the first suspension, because a lambda's captures live in
    // the closure and not in the coroutine frame.
    in.setMyProfile = [engine](Profile profile) -> QCoro::Task<void> {
        auto saving = engine->setMyProfile(std::move(profile));
        co_await std::move(saving);
    };
    in.close = [&] { ++closed; };
    in.clock = &a.clock;
    // Both readers ignore the path and serve the picture in memory, so the file chosen below need
    // not exist. They hold camera by reference, which works because it is declared before the
    // editor and outlives it.
    in.sizeOf = [&](const QString&) { return qint64(camera.size()); };
    in.read = [&](const QString&) { return camera; };
    EditProfileModel editor(std::move(in));
    editor.setName(QStringLiteral("Alice Liddell"));
    editor.setAbout(QStringLiteral("Down the rabbit hole"));
    editor.choosePhoto();
    editor.openFile().accept(QUrl::fromLocalFile(QStringLiteral("/pictures/garden.jpg")));
    // The photo is prepared in the background; saving waits until it is there and the editor is
    // idle.
    ASSERT_TRUE(kit::eventually([&] { return editor.hasPhoto() && !editor.busy(); }, 30s));
    editor.save();
    // The editor closes at once, without waiting for the engine to finish saving.
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(kit::eventually([&] { return a.chat().profileOf(a.accountId).has_value(); }, 30s));

    ASSERT_TRUE(kit::eventually(
        [&] {
            // Bob syncs again on each poll, since the profile may not have arrived by the first
            // one.
            world.sync({&b});
            return b.chat().profileOf(alice).has_value();
        },
        60s));
    const Profile got = *b.chat().profileOf(alice);
    EXPECT_EQ(got.displayName(), QString("Alice Liddell"));
    EXPECT_EQ(got.about(), QString("Down the rabbit hole"));
    ASSERT_TRUE(got.photo());
    EXPECT_LE(got.photo()->size(), Profile::kMaxPhotoBytes);
    // The 2000 by 1500 picture arrives as a 256 px square.
    EXPECT_EQ(QImage::fromData(*got.photo()).size(), QSize(256, 256));
    // What Bob's chat list row draws for her.
    EXPECT_FALSE(avatarPhoto(&got).isEmpty());
}

} // namespace
