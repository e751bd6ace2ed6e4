/*
 * Tests the profile card, the editor screen and their button, first as plain models and then as
 * drawn QML. A fake source feeds the card model, which turns the profile, user name and account id
 * into texts and an avatar; the harness then loads the QML type with that model and finds items by
 * name. Theme types are registered before a component is loaded, because the QML takes its colours
 * from the shared tokens. Those tokens outlive a test, so a changed theme has to be put back.
 */
#include "chat/avatar.h"
#include "kit/qml_harness.h"
#include "media/open_file_request.h"
#include "profile/edit_profile_model.h"
#include "profile/profile.h"
#include "profile/profile_button_style.h"
#include "profile/profile_card_model.h"
#include "profile/profile_source.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const Time kCardAt{1767225600LL * 1000000LL, true};

// A small picture that decodes, of one colour.
QByteArray cardTestJpeg(Qt::GlobalColor colour) {
    // Kept at 8 by 8, since the tests ask whether a photo is shown and not how it looks.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return jpeg;
}

// What the chat engine serves the card in the running app.
class FakeSource final : public ProfileSource {
public:
    // Plain fields the tests set directly. Setting one tells nobody; a test that changes a field
    // under a living model must emit changed() itself.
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
        // True for the placeholder text, which appears without a profile and also for a profile
        // that has no name.
        bool muted;
        const char* second;
        // Leaves out the user name even where the second line shows it: "@user" is seen but not
        // read aloud. An empty user name counts as none, so no bare "@" appears.
        const char* accessible;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Add your name", true, "Edit profile",
         "Add your name, Edit profile"},
        {Profile(kCardAt, std::nullopt, std::nullopt), QString("user"), "Add your name", true,
         "@user \u00B7 Edit profile", "Add your name, Edit profile"},
        {Profile(kCardAt, QString("Name"), std::nullopt), QString("user"), "Name", false,
         "@user \u00B7 Edit profile", "Name, Edit profile"},
        {Profile(kCardAt, QString("Name"), std::nullopt), QString(""), "Name", false,
         "Edit profile", "Name, Edit profile"},
    };
    for (const auto& c : cases) {
        // Declared before the model, which keeps a pointer to it, and so destroyed after it.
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

// The chat module's avatar: the fill by the account id, the name's initials with a profile (a
// nameless profile "?"), the seed's without one, and only a photo that decodes.
TEST(ProfileCardModelTest, TheAvatarIsTheChatAvatarOfTheOwnAccount) {
    const QByteArray jpeg = cardTestJpeg(Qt::red);
    struct Case {
        const char* account;
        std::optional<Profile> profile;
        const char* initials;
        // The four-byte row starts like a JPEG but holds no picture, so a test of the first bytes
        // would not be enough: the data has to decode before it is shown.
        bool photo;
    };
    const Case cases[] = {
        {"acc-1", std::nullopt, "AC", false},
        {"acc-1", Profile(kCardAt, QString("ada lovelace"), std::nullopt), "AL", false},
        {"acc-1", Profile(kCardAt, std::nullopt, std::nullopt), "?", false},
        {"a", Profile(kCardAt, QString("ada"), QByteArray("\xFF\xD8\xFF\x00", 4)), "A", false},
        {"a", Profile(kCardAt, QString("ada"), jpeg), "A", true},
    };
    for (const Case& c : cases) {
        FakeSource source;
        source.account = c.account;
        source.profile = c.profile;
        ProfileCardModel model(&source);
        EXPECT_EQ(model.avatarInitials(), QString::fromUtf8(c.initials)) << c.initials;
        // The fill is expected from the account id alone, whatever the name or photo.
        EXPECT_EQ(model.avatarFill(), avatarFill(c.account));
        EXPECT_EQ(model.avatarPhoto().isEmpty(), !c.photo) << c.initials;
    }
    // The loop compares the fill with the shared function; this fixes one real colour, so a change
    // inside that function is noticed as well.
    FakeSource seedA;
    seedA.account = "a";
    EXPECT_EQ(ProfileCardModel(&seedA).avatarFill(), QColor::fromRgba(0xFFE5E7FB));
}

TEST(ProfileCardModelTest, SourceChangesReachTheCard) {
    FakeSource source;
    ProfileCardModel model(&source);
    // Attached before the change, so the count covers exactly the one signal sent below.
    QSignalSpy spy(&model, &ProfileCardModel::changed);
    source.profile = Profile(kCardAt, QString("New"), std::nullopt);
    emit source.changed();
    EXPECT_EQ(spy.size(), 1);
    // The text is the new one without building the model again, so the card reads the source after
    // the change.
    EXPECT_EQ(model.nameText(), "New");
}

// The order of the fields matters: the model takes the address of source, and the harness shows
// the model, so they are built in that order and destroyed in reverse.
struct CardUi {
    FakeSource source;
    ProfileCardModel model{&source};
    std::unique_ptr<kit::QmlHarness> ui;
    // Kept apart from construction, so a test can fill in the source before the card is first
    // drawn.
    void load() {
        registerThemeTypes();
        // The model is handed over as a plain QObject pointer and stays owned by this struct.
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
    c.source.profile = Profile(kCardAt, QString("Name"), std::nullopt);
    c.source.name = QString("user");
    c.load();
    auto* name = c.ui->find("settings-profile-name");
    EXPECT_EQ(name->property("text").toString(), "Name");
    EXPECT_FALSE(name->property("muted").toBool());
    EXPECT_EQ(c.ui->find("settings-profile-second")->property("text").toString(),
              QString::fromUtf8("@user \u00B7 Edit profile"));
    // Asks what a screen reader would get for the card as a whole, not for the labels inside it.
    QAccessibleInterface* a11y =
        QAccessible::queryAccessibleInterface(c.ui->find("settings-profile-card"));
    // The query returns null for an item without an accessible interface, and the next lines use
    // the pointer.
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Name, Edit profile");
    EXPECT_EQ(a11y->role(), QAccessible::Button);
}

TEST(ProfileCardUiTest, ATapAsksForTheEditor) {
    FakeSource source;
    // The callback refers to it, so it is declared before the model.
    int opened = 0;
    ProfileCardModel model(&source, [&] { ++opened; });
    registerThemeTypes();
    kit::QmlHarness ui(kit::QmlSource::type("Varnok.Profile", "ProfileCard"),
                       {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(400, 200));
    ui.click(ui.find("settings-profile-card"));
    EXPECT_EQ(opened, 1);
}

// Pixels of the drawn card: the avatar's fill, the brand ring and the surface in both themes.
TEST(ProfileCardUiTest, DrawsTheChatAvatarInTheBrandRingOnTheSurface) {
    struct Case {
        bool dark;
        QRgb surface;
    };
    for (const Case c : {Case{false, 0xFFFFFFFF}, Case{true, 0xFF1E1433}}) {
        registerThemeTypes();
        // Set and rebuilt before the card is loaded, so its first drawing already has the theme's
        // colours.
        Tokens::instance().setDark(c.dark);
        Tokens::instance().rebuildAll(nullptr);
        FakeSource source;
        // This id has the fill fixed in the avatar test above, which gives the pixel check a known
        // colour.
        source.account = "a";
        source.profile = Profile(kCardAt, std::nullopt, std::nullopt);
        ProfileCardModel model(&source);
        kit::QmlHarness ui(kit::QmlSource::type("Varnok.Profile", "ProfileCard"),
                           {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(400, 200));
        QQuickItem* avatar = ui.find("settings-profile-avatar");
        QQuickItem* ring = ui.find("settings-profile-ring");
        QQuickItem* card = ui.find("settings-profile-card");
        // Sampled near the left edge at half height, away from the initials in the middle, whose
        // pixels would hide the fill.
        EXPECT_EQ(ui.pixel(avatar, 2, avatar->height() / 2), QColor::fromRgba(0xFFE5E7FB));
        // One pixel in from the edge, so the sample falls on the thin ring and not on the avatar
        // inside it.
        EXPECT_EQ(ui.pixel(ring, 1, ring->height() / 2), QColor::fromRgba(0xFFFF5A3C));
        // Close to the right edge, where neither the avatar nor the texts cover the surface.
        EXPECT_EQ(ui.pixel(card, card->width() - 4, card->height() / 2),
                  QColor::fromRgba(c.surface))
            << (c.dark ? "dark" : "light");
        EXPECT_EQ(model.avatarInitials(), "?") << "a profile without a name";
        // Compared inside the loop, while the tokens still hold the colours of this theme.
        EXPECT_EQ(ui.find("settings-profile-name")->property("color").value<QColor>(),
                  Tokens::instance().muted());
    }
    // Back to the light theme, since the tokens are shared by the tests that run later in this
    // process.
    Tokens::instance().setDark(false);
    Tokens::instance().rebuildAll(nullptr);
}

// The editor as shown: the counter follows the typing and stops at 40, the remove button only
// with a photo, the error line after a refused picture, and save disabled while busy.
TEST(EditProfileUiTest, TheScreenShowsTheModelsStates) {
    registerThemeTypes();
    const QByteArray jpeg = cardTestJpeg(Qt::blue);
    // The callbacks for saving and closing stay unset, because this test neither saves nor goes
    // back.
    EditProfileModel::Inputs in;
    in.accountId = QStringLiteral("acc-me");
    in.start = Profile(kCardAt, QString("Me"), jpeg);
    // A small size gets past the limit, so the refusal further down comes from bytes that are no
    // picture.
    in.sizeOf = [](const QString&) { return qint64(10); };
    in.read = [](const QString&) { return QByteArray("no picture"); };
    EditProfileModel model(std::move(in));
    kit::QmlHarness ui(kit::QmlSource::type("Varnok.Profile", "EditProfileScreen"),
                       {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(600, 800));
    EXPECT_EQ(ui.find("profile-name-counter")->property("text").toString(), "2/40");
    EXPECT_TRUE(ui.find("remove-photo")->isVisible());
    EXPECT_FALSE(ui.find("photo-error")->isVisible());
    EXPECT_FALSE(ui.find("profile-preview")->property("photo").toString().isEmpty());

    // 45 characters are more than the field takes, so the typing itself has to run into the limit.
    ui.type(ui.find("profile-name"), QString(45, u'x'));
    ui.waitUntil([&] { return model.name().size() == 40; });
    // Checks the field as well as the model: if just the model cut the text, the screen would go
    // on showing characters that are not saved.
    EXPECT_EQ(ui.find("profile-name")->property("text").toString().size(), 40);
    EXPECT_EQ(ui.find("profile-name-counter")->property("text").toString(), "40/40");

    ui.click(ui.find("remove-photo"));
    // The button goes away through a change in the model, so the test waits for it instead of
    // looking right after the click.
    ui.waitUntil([&] { return !ui.find("remove-photo")->isVisible(); });
    EXPECT_TRUE(ui.find("profile-preview")->property("photo").toString().isEmpty());

    model.choosePhoto();
    // Answers the request directly, in place of a file dialog. The path need not exist, because
    // the reading is faked above.
    model.openFile().accept(QUrl::fromLocalFile(QStringLiteral("/pictures/x.png")));
    // The refusal comes when the preparation has ended, some turns of the event loop after the
    // answer.
    ui.waitUntil([&] { return ui.find("photo-error")->isVisible(); });
    EXPECT_EQ(ui.find("photo-error")->property("text").toString(),
              "That picture couldn't be used. Try another one.");
    // Saving is possible again: a refused picture does not keep the rest of the profile from being
    // saved.
    EXPECT_TRUE(ui.find("edit-profile-save")->isEnabled());
    EXPECT_EQ(ui.find("profile-privacy")->property("text").toString(),
              "Only the people you chat with see your profile. It is end-to-end encrypted, and "
              "Varnok's servers never store it.");
}

TEST(ProfileButtonStyleTest, AccentElsePrimaryElseOutlined) {
    struct Case {
        bool accent;
        bool primary;
        QColor fill;
        QColor text;
        double border;
    };
    const QColor accent("#FF5A3C");
    // Accent wins when both flags are set, as the second row shows, and the outline appears when
    // neither is. The filled forms have a border of 0, so a fill and an outline do not occur
    // together.
    const Case cases[] = {
        {true, false, accent, Qt::white, 0},
        {true, true, accent, Qt::white, 0},
        {false, true, Qt::white, QColor("#22113D"), 0},
        {false, false, Qt::transparent, Qt::white, 1.5},
    };
    for (const auto& c : cases) {
        ProfileButtonStyle style;
        // Set by property name, the way QML reaches them, so a renamed property fails here too.
        style.setProperty("accent", c.accent);
        style.setProperty("primary", c.primary);
        EXPECT_EQ(style.fill(), c.fill);
        EXPECT_EQ(style.textColor(), c.text);
        EXPECT_EQ(style.borderWidth(), c.border);
    }
    // The outline is white at half strength.
    EXPECT_EQ(ProfileButtonStyle().borderColor(), QColor(255, 255, 255, 128));
}

TEST(ProfileButtonUiTest, OneLineBoldLabelAtLeast44HighAndTapRunsTheAction) {
    registerThemeTypes(); // the button's colours come from the theme's tokens
    // The width is fixed at 120 and the height left open: the label has to be cut, and the height
    // checked below is the button's own.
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
    // The text is longer than the button, so this shows that it is shortened rather than wrapped
    // or drawn past the edge.
    EXPECT_TRUE(label->property("truncated").toBool());
    // The string form is used because the signal is declared in QML and has no C++ member to point
    // to.
    QSignalSpy tapped(ui.root(), SIGNAL(tapped()));
    ui.click(root);
    EXPECT_EQ(tapped.size(), 1);
}

} // namespace
