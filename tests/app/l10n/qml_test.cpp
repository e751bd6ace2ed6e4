/*
 * Checks that QML reads texts, locale name and direction through L10n and follows a change of
 * language by its bindings. The fixture registers the QML types, collects warnings from the engine
 * and from Qt's logging, and fails in TearDown if there were any. Tests with a LocaleScope install
 * it on the engine before loading the QML, then compare what the root object shows with catalogues
 * looked up directly.
 */
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "l10n/probe/probe_l10n.h"
#include "l10n/toolkit/toolkit_l10n.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

// The ltrBox item sets a direction of its own and plain does not, so the two can be compared
// inside one screen. The test finds inner and plain by their object names.
const char* const kQml = R"(
import QtQuick
import Varnok.L10n
Item {
    property string bound: L10n.probe.someText
    property string called: L10n.probe.someArgs("x")
    property string reserved: L10n.probe.delete_
    property string cancel: L10n.toolkit.cancel
    property bool rtl: L10n.rightToLeft
    property string lang: L10n.localeName
    Item { objectName: "ltrBox"; L10n.direction: Qt.LeftToRight; Item { objectName: "inner" } }
    Item { objectName: "plain" }
}
)";

const char* const kEnglishOnly = R"(
import QtQuick
import Varnok.L10n
Item {
    property string cancel: L10n.toolkit.cancel
    property bool rtl: L10n.rightToLeft
    property string lang: L10n.localeName
}
)";

// A Qt message handler is a plain function and cannot carry the fixture, so it reaches the list
// through this global, which is null outside a test.
QStringList* gCategoryWarnings = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    const QByteArray category(ctx.category ? ctx.category : "");
    if (gCategoryWarnings && type >= QtWarningMsg &&
        (category.startsWith("qt.qml") || category.startsWith("qt.quick")))
        *gCategoryWarnings << QString::fromLatin1(category) + ": " + msg;
    if (gPreviousHandler)
        gPreviousHandler(type, ctx, msg);
}

// Loads QML offscreen and fails on any warning the engine or the QML logging categories report.
class QmlFixture : public ::testing::Test {
protected:
    // The list and the handler are set before registration, so warnings raised while registering
    // the types count as well.
    void SetUp() override {
        gCategoryWarnings = &warnings_;
        gPreviousHandler = qInstallMessageHandler(collectQmlWarnings);
        registerL10nQml();
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& w) {
            for (const QQmlError& e : w)
                warnings_ << e.toString();
        });
    }
    // The handler is put back before the list is judged, so later messages no longer reach this
    // fixture.
    void TearDown() override {
        qInstallMessageHandler(gPreviousHandler);
        gCategoryWarnings = nullptr;
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join("\n").toStdString();
    }

    // The caller owns the root object. Errors are reported here with the component's text, but a
    // null result is still returned, so a test needs its own ASSERT_TRUE(root) before it reads
    // properties.
    std::unique_ptr<QObject> load(const char* qml) {
        QQmlComponent c(&engine_);
        c.setData(qml, QUrl(QStringLiteral("qrc:/l10n_test.qml")));
        std::unique_ptr<QObject> o(c.create());
        EXPECT_TRUE(o) << c.errorString().toStdString();
        return o;
    }

    QQmlEngine engine_;
    QStringList warnings_;
};

// The app's own list does not hold the probe delegate, and L10n.probe in kQml needs it.
std::vector<const LocalizationDelegate*> withProbe() {
    auto d = appDelegates();
    d.push_back(&probeL10nDelegate());
    return d;
}

TEST_F(QmlFixture, BoundTextsAndDirectionFollowALanguageChange) {
    LocaleScope scope(withProbe());
    scope.setFixedLocale(Locale("en"));
    installLocaleScope(engine_, scope);
    const auto root = load(kQml);
    ASSERT_TRUE(root);
    const auto en = lookupProbeL10n(Locale("en"));
    EXPECT_EQ(root->property("bound").toString(), en->someText());
    EXPECT_EQ(root->property("called").toString(), en->someArgs("x"));
    EXPECT_EQ(root->property("reserved").toString(), en->delete_());
    EXPECT_EQ(root->property("cancel").toString(), "Cancel");
    EXPECT_FALSE(root->property("rtl").toBool());

    // The same root object is read again without a reload, so the checks pass only if the
    // bindings, including the call someArgs("x"), were evaluated anew.
    scope.setFixedLocale(Locale("fa"));
    const auto fa = lookupProbeL10n(Locale("fa"));
    EXPECT_EQ(root->property("bound").toString(), fa->someText());
    EXPECT_EQ(root->property("called").toString(), fa->someArgs("x"));
    EXPECT_EQ(root->property("reserved").toString(), fa->delete_());
    EXPECT_TRUE(root->property("rtl").toBool());
    EXPECT_EQ(root->property("lang").toString(), "fa");
}

TEST_F(QmlFixture, KurdishReadsBorrowedToolkitLabelsInQml) {
    LocaleScope scope(withProbe());
    scope.setFixedLocale(Locale("ckb"));
    installLocaleScope(engine_, scope);
    const auto root = load(kQml);
    ASSERT_TRUE(root);
    // The toolkit label comes from the Arabic catalogue, the probe text from the Kurdish one:
    // borrowing does not reach the app's own texts.
    EXPECT_EQ(root->property("cancel").toString(), lookupToolkitL10n(Locale("ar"))->cancel());
    EXPECT_EQ(root->property("bound").toString(), lookupProbeL10n(Locale("ckb"))->someText());
    EXPECT_TRUE(root->property("rtl").toBool());
}

TEST_F(QmlFixture, AnExplicitLeftToRightSubtreeGetsNoIsolatesInsideAnArabicScreen) {
    LocaleScope scope(withProbe());
    scope.setFixedLocale(Locale("ar"));
    installLocaleScope(engine_, scope);
    const auto root = load(kQml);
    ASSERT_TRUE(root);
    auto* inner = root->findChild<QQuickItem*>("inner");
    auto* plain = root->findChild<QQuickItem*>("plain");
    ASSERT_TRUE(inner && plain);
    const BuildContext innerCtx = BuildContext::of(inner);
    const BuildContext plainCtx = BuildContext::of(plain);
    EXPECT_EQ(innerCtx.scope, &scope);
    // inner sets no direction itself but takes it from its parent ltrBox, while plain gets the
    // scope's right-to-left.
    EXPECT_EQ(innerCtx.direction, Qt::LeftToRight);
    EXPECT_EQ(L10nContext::handle(innerCtx, "sam"), "@sam");
    EXPECT_EQ(plainCtx.direction, Qt::RightToLeft);
    EXPECT_EQ(L10nContext::handle(plainCtx, "sam"), QStringLiteral("\u2066@sam\u2069"));
    EXPECT_EQ(L10nContext::chatL10n(plainCtx).localeName(), "ar");
}

TEST_F(QmlFixture, WithoutAnInstalledScopeQmlServesEnglish) {
    const auto root = load(kEnglishOnly);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->property("cancel").toString(), "Cancel");
    EXPECT_FALSE(root->property("rtl").toBool());
    EXPECT_EQ(root->property("lang").toString(), "en");
    auto* item = qobject_cast<QQuickItem*>(root.get());
    const BuildContext ctx = BuildContext::of(item);
    // QML shows English here, yet the context reports neither scope nor direction, so C++ callers
    // must expect both to be absent.
    EXPECT_EQ(ctx.scope, nullptr);
    EXPECT_EQ(ctx.direction, std::nullopt);
}

} // namespace
