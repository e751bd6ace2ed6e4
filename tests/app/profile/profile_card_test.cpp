#include "kit/qml_harness.h"
#include "profile/profile.h"
#include "profile/profile_button_style.h"
#include "profile/profile_card_model.h"
#include "profile/profile_source.h"

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const Time kAt{1767225600LL * 1000000LL, true};

// What the chat engine serves the card in the running app.
class FakeSource final : public ProfileSource {
public:
    QString account = QStringLiteral("acc-1");
    std::optional<Profile> profile;
    std::optional<QString> name;

    QString accountId() const override { return account; }
    std::optional<Profile> ownProfile() const override { return profile; }
    std::optional<QString> username() const override { return name; }
};

TEST(ProfileCardModelTest, TextsFollowTheProfileAndTheUsername) {
    struct Case {
        std::optional<Profile> profile;
        std::optional<QString> username;
        const char* name;
        bool muted;
        const char* second;
        const char* accessible;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Add your name", true, "Edit profile",
         "Add your name, Edit profile"},
        {Profile(kAt, std::nullopt, std::nullopt), QString("user"), "Add your name", true,
         "@user \u00B7 Edit profile", "Add your name, Edit profile"},
        {Profile(kAt, QString("Name"), std::nullopt), QString("user"), "Name", false,
         "@user \u00B7 Edit profile", "Name, Edit profile"},
        {Profile(kAt, QString("Name"), std::nullopt), QString(""), "Name", false, "Edit profile",
         "Name, Edit profile"},
    };
    for (const auto& c : cases) {
        FakeSource source;
        source.profile = c.profile;
        source.name = c.username;
        ProfileCardModel model(&source);
        EXPECT_EQ(model.nameText(), QString::fromUtf8(c.name));
        EXPECT_EQ(model.nameMuted(), c.muted) << c.name;
        EXPECT_EQ(model.secondLine(), QString::fromUtf8(c.second));
        EXPECT_EQ(model.accessibleName(), QString::fromUtf8(c.accessible));
    }
}

TEST(ProfileCardModelTest, AvatarShowsThePhotoElseInitialsOnAFillFromTheAccount) {
    FakeSource source;
    source.profile = Profile(kAt, QString("ada lovelace"), std::nullopt);
    ProfileCardModel model(&source);
    EXPECT_EQ(model.avatarInitials(), "AL");
    EXPECT_TRUE(model.avatarPhoto().isEmpty());
    const QColor fill = model.avatarFill();
    source.profile = Profile(kAt, QString("ada"), QByteArray("\xFF\xD8\xFF\x00", 4));
    EXPECT_EQ(model.avatarPhoto(), "data:image/jpeg;base64,/9j/AA==");
    EXPECT_EQ(model.avatarFill(), fill);
    FakeSource other;
    other.account = "acc-2";
    bool differs = false;
    for (const char* account : {"a", "b", "c", "d", "e", "f", "g"}) {
        other.account = account;
        differs |= ProfileCardModel(&other).avatarFill() != fill;
    }
    EXPECT_TRUE(differs);
}

TEST(ProfileCardModelTest, SourceChangesReachTheCard) {
    FakeSource source;
    ProfileCardModel model(&source);
    QSignalSpy spy(&model, &ProfileCardModel::changed);
    source.profile = Profile(kAt, QString("New"), std::nullopt);
    emit source.changed();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(model.nameText(), "New");
}

struct CardUi {
    FakeSource source;
    ProfileCardModel model{&source};
    std::unique_ptr<kit::QmlHarness> ui;
    void load() {
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::type("Varnok.Profile", "ProfileCard"),
            QVariantMap{{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(400, 480));
    }
};

TEST(ProfileCardUiTest, ShowsAddYourNameMutedWithoutAProfile) {
    CardUi c;
    c.load();
    auto* name = c.ui->find("settings-profile-name");
    EXPECT_EQ(name->property("text").toString(), "Add your name");
    EXPECT_TRUE(name->property("muted").toBool());
    EXPECT_EQ(c.ui->find("settings-profile-second")->property("text").toString(), "Edit profile");
}

TEST(ProfileCardUiTest, ShowsNameAndHandleAndReadsAsOneButton) {
    CardUi c;
    c.source.profile = Profile(kAt, QString("Name"), std::nullopt);
    c.source.name = QString("user");
    c.load();
    auto* name = c.ui->find("settings-profile-name");
    EXPECT_EQ(name->property("text").toString(), "Name");
    EXPECT_FALSE(name->property("muted").toBool());
    EXPECT_EQ(c.ui->find("settings-profile-second")->property("text").toString(),
              QString::fromUtf8("@user \u00B7 Edit profile"));
    QAccessibleInterface* a11y =
        QAccessible::queryAccessibleInterface(c.ui->find("settings-profile-card"));
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Name, Edit profile");
    EXPECT_EQ(a11y->role(), QAccessible::Button);
}

TEST(ProfileCardUiTest, TapOpensTheEditorAndBackClosesIt) {
    CardUi c;
    c.load();
    EXPECT_TRUE(c.ui->findAll("edit-profile-screen").isEmpty());
    c.ui->click(c.ui->find("settings-profile-card"));
    c.ui->waitUntil([&] { return !c.ui->findAll("edit-profile-screen").isEmpty(); });
    EXPECT_TRUE(c.model.editorOpen());
    c.ui->click(c.ui->find("edit-profile-back"));
    c.ui->waitUntil([&] { return c.ui->findAll("edit-profile-screen").isEmpty(); });
}

TEST(ProfileButtonStyleTest, AccentElsePrimaryElseOutlined) {
    struct Case {
        bool accent;
        bool primary;
        QColor fill;
        QColor text;
        int border;
    };
    const QColor accent("#5B6CFF");
    const Case cases[] = {
        {true, false, accent, Qt::white, 0},
        {true, true, accent, Qt::white, 0},
        {false, true, Qt::white, QColor("#111111"), 0},
        {false, false, Qt::transparent, Qt::white, 1},
    };
    for (const auto& c : cases) {
        ProfileButtonStyle style;
        style.setProperty("accent", c.accent);
        style.setProperty("primary", c.primary);
        EXPECT_EQ(style.fill(), c.fill);
        EXPECT_EQ(style.textColor(), c.text);
        EXPECT_EQ(style.borderWidth(), c.border);
    }
}

TEST(ProfileButtonUiTest, OneLineBoldLabelAtLeast44HighAndTapRunsTheAction) {
    kit::QmlHarness ui(kit::QmlSource::type("Varnok.Profile", "ProfileButton"),
                       {{"label", QString("A very long label that cannot fit in the button")},
                        {"width", 120},
                        {"accent", true}},
                       QSize(300, 200));
    auto* root = qobject_cast<QQuickItem*>(ui.root());
    ASSERT_NE(root, nullptr);
    EXPECT_GE(root->height(), 44);
    auto* label = ui.find("profile-button-label");
    EXPECT_EQ(label->property("maximumLineCount").toInt(), 1);
    EXPECT_TRUE(label->property("truncated").toBool());
    QSignalSpy tapped(ui.root(), SIGNAL(tapped()));
    ui.click(root);
    EXPECT_EQ(tapped.size(), 1);
}

} // namespace
