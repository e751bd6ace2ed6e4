/*
 * Calls DBusLinkSource from a second connection on a private message bus, through the Open and
 * Activate methods of org.freedesktop.Application, and counts the links it emits and the times it
 * raises the window. The other tests check that one bus has one source at a time and that a dead
 * connection gives none. Tests that need a bus skip themselves when no dbus-daemon is up.
 */
#include "kit/await.h"
#include "kit/private_bus.h"
#include "platform/dbus_link_source.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using kit::PrivateBus;
using kit::spinBus;

} // namespace

TEST(DBusLinks, OpenHandsOverAtMostEightStrictHttpsLinksAndRaisesTheWindow) {
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon";
    int raised = 0;
    auto source = DBusLinkSource::create([&] { ++raised; }, bus.connect("app"));
    ASSERT_NE(source, nullptr);
    QStringList links;
    QObject::connect(source.get(), &LinkSource::link,
                     [&](const QUrl& url) { links << url.toString(); });

    // Fifteen entries go in. The first is good, the next four must be dropped (plain http, another
    // scheme, a space in the host, over 2048 characters), and of the ten good ones after them p0
    // to p6 fill the seven places left.
    QStringList uris = {QStringLiteral("https://web.varnok.invalid/u/bob"),
                        QStringLiteral("http://web.varnok.invalid/u/bob"),
                        QStringLiteral("varnok:x"), QStringLiteral("https://bad host/u/bob"),
                        "https://web.varnok.invalid/u/" + QString(2048, u'a')};
    for (int i = 0; i < 10; ++i)
        uris << QStringLiteral("https://web.varnok.invalid/r/p%1xx").arg(i);
    QDBusConnection caller = bus.connect("caller");
    QDBusMessage open = QDBusMessage::createMethodCall(
        QString::fromLatin1(DBusLinkSource::kService), QString::fromLatin1(DBusLinkSource::kPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    open << uris << QVariantMap();
    // The source lives in this same thread, so the wait has to keep the event loop running or the
    // call could never be answered.
    const QDBusMessage reply = caller.call(open, QDBus::BlockWithGui, 5000);
    spinBus();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(links.size(), 8);
    EXPECT_EQ(links.first(), "https://web.varnok.invalid/u/bob");
    EXPECT_EQ(links.last(), "https://web.varnok.invalid/r/p6xx");
    // One raise for the whole call, not one per link.
    EXPECT_EQ(raised, 1);

    QDBusMessage activate = QDBusMessage::createMethodCall(
        QString::fromLatin1(DBusLinkSource::kService), QString::fromLatin1(DBusLinkSource::kPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    caller.call(activate, QDBus::BlockWithGui, 5000);
    spinBus();
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(links.size(), 8);
    EXPECT_EQ(kit::await(source->initialLink()), std::nullopt) << "no link ever starts the app";
}

TEST(DBusLinks, ASecondInstanceOnTheSameBusGetsNoSource) {
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon";
    auto first = DBusLinkSource::create({}, bus.connect("first"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DBusLinkSource::create({}, bus.connect("second")), nullptr);
    // The first gives the name back when it goes; the next instance then gets it.
    first.reset();
    spinBus();
    EXPECT_NE(DBusLinkSource::create({}, bus.connect("third")), nullptr);
}

TEST(DBusLinks, NoBusGivesNoSource) {
    EXPECT_EQ(DBusLinkSource::create(
                  {}, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                    QStringLiteral("nowhere"))),
              nullptr);
    // Qt keeps a connection under its name for the whole process until it is disconnected, even
    // one that never opened.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}
