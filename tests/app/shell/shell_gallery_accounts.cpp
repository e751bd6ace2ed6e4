// The accounts sheet, its sign-out question and settings row, the own profile editor and the
// profile card, each over a plain page in a real window, for screenshots.

#include "shell_gallery_accounts.h"

#include "accounts/phone_accounts.h"
#include "kit/first_frame.h"
#include "l10n/shell/shell_l10n.h"
#include "media/open_file_request.h"
#include "platform/clock.h"
#include "profile/edit_profile_model.h"
#include "profile/photo.h"
#include "profile/profile.h"
#include "profile/profile_card_model.h"
#include "profile/profile_source.h"
#include "shell/accounts_sheet.h"
#include "storage/secure_values.h"
#include "theme/text_styles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>

// Named, not anonymous: the galleries share compile batches.
namespace shell_gallery_accounts {

// Builds one in-memory set of account and profile models, picks the one the state name calls for,
// and hands it to a small QML page compiled from a string. Every run makes all the models, but
// only the chosen one reaches the page, through its required property. Storage reads come back
// empty and writes are dropped, so the accounts last no longer than the run. The models and the
// QML engine are locals of the function that runs the event loop, so they outlive the page, which
// is deleted by hand before they unwind.
class NothingStored final : public SecureValues {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Its account id "a" matches the entry in slot "0" and the id given to the profile editor, so all
// the pages speak of one account.
class OwnProfile final : public ProfileSource {
public:
    std::optional<Profile> profile;
    QString accountId() const override { return QStringLiteral("a"); }
    std::optional<Profile> ownProfile() const override { return profile; }
    std::optional<QString> username() const override { return QStringLiteral("alice"); }
};

// A drawn portrait: soft rings on a warm ground, prepared like a chosen photo.
Bytes portrait() {
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xB8, 0x8F));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6B, 0x3E, 0x2E));
    p.drawEllipse(QPointF(300, 250), 130, 150);
    p.setBrush(QColor(0x3A, 0x25, 0x60));
    // Centred below the bottom edge: it spans y 420 to 860, so only its top 180 rows land on the
    // 600-pixel image, as shoulders under the head.
    p.drawEllipse(QPointF(300, 640), 260, 220);
    p.end();
    Bytes jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return preparePhoto(jpeg).value_or(Bytes());
}

// A constant, so the profiles carry the same time in every run, unlike the slots, which take the
// clock's. The LL suffixes keep the product, about 1.77e15, in 64 bits.
const Time kGalleryAt{1767225600LL * 1000000LL, true};

// The caller checks a state against this list before showing it. A name added here without a
// branch of its own below gets the profile editor over two accounts.
const QStringList& accountGalleryStates() {
    static const QStringList states = {
        "accounts-sheet-one", "accounts-sheet-two", "accounts-sheet-three",
        "sign-out-confirm",   "account-row",        "edit-profile-empty",
        "edit-profile-photo", "edit-profile-error", "profile-card"};
    return states;
}

// Returns 1 when the page fails to load or to create, otherwise the event loop's exit code.
int showAccountGallery(QGuiApplication& app, const QString& state, bool rightToLeft) {
    NothingStored values;
    SystemClock clock;
    PhoneAccounts phones(values, clock);
    // Two accounts is the default; the sign-out question relies on it, since it asks about "s1",
    // the second entry.
    const int slotCount = state == u"accounts-sheet-one"     ? 1
                          : state == u"accounts-sheet-three" ? 3
                                                             : 2;
    // The third entry has neither the name nor the number of the others, so the three-account
    // sheet also shows a row without them.
    const AccountSlot entries[] = {
        {"0", "a", "Alice", QStringLiteral("+46701234567"), clock.now()},
        {"s1", "b", "Bakery", QStringLiteral("+971501234567"), clock.now()},
        {"s2", "c", {}, std::nullopt, clock.now()},
    };
    for (int i = 0; i < slotCount; ++i)
        QCoro::waitFor(phones.put(entries[i]));
    QCoro::waitFor(phones.activate(QStringLiteral("0")));
    phones.setUnread(QStringLiteral("s1"), 3);
    phones.setUnread(QStringLiteral("s2"), 120);
    // Only the direction changes: the texts stay English even when the layout is mirrored.
    TextStyles::instance().setRightToLeft(rightToLeft);
    const std::unique_ptr<ShellL10n> texts = lookupShellL10n(Locale(QStringLiteral("en")));

    AccountsSheetModel sheet(phones, *texts, rightToLeft);
    // Asked before the page exists, so the question is already in the model when the page binds to
    // it.
    if (state == u"sign-out-confirm")
        sheet.signOut(QStringLiteral("s1"));
    AccountRowModel row(phones, *texts, rightToLeft, [] {});
    OwnProfile own;
    own.profile = Profile(kGalleryAt, QStringLiteral("Alice Liddell"), portrait());
    ProfileCardModel card(
        &own, [] {}, texts.get());
    EditProfileModel::Inputs in;
    in.accountId = QStringLiteral("a");
    in.texts = texts.get();
    // In the other states the editor starts without a profile, which is what edit-profile-empty
    // shows.
    if (state == u"edit-profile-photo" || state == u"edit-profile-error")
        in.start = Profile(kGalleryAt, QStringLiteral("Alice Liddell"), portrait(),
                           QStringLiteral("Tea at four, always."));
    // These replace the file system: every path gives a small size and bytes that are no image, so
    // the path accepted below need not exist.
    in.sizeOf = [](const QString&) { return qint64(12); };
    in.read = [](const QString&) { return QByteArray("not a picture"); };
    EditProfileModel editor(std::move(in));

    QString body;
    QObject* model = nullptr;
    if (state.startsWith(u"accounts-sheet") || state == u"sign-out-confirm") {
        body = "AccountsSheet { anchors.fill: parent; model: gallery.shown }";
        model = &sheet;
    } else if (state == u"account-row") {
        body = "AccountRow { x: 24; y: 24; width: 560; model: gallery.shown }";
        model = &row;
    } else if (state == u"profile-card") {
        body = "ProfileCard { x: 24; y: 24; width: 560; model: gallery.shown }";
        model = &card;
    } else {
        body = "EditProfileScreen { anchors.fill: parent; model: gallery.shown }";
        model = &editor;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QString source =
        QStringLiteral("import QtQuick\nimport Varnok\nimport Varnok.Profile\n"
                       "import \"qrc:/varnok/shell\"\n"
                       "Rectangle {\n  id: gallery\n  color: Tokens.page\n"
                       "  required property QtObject shown\n"
                       "  LayoutMirroring.enabled: %1\n  LayoutMirroring.childrenInherit: true\n"
                       "  %2\n}\n")
            .arg(rightToLeft ? "true" : "false", body);
    QQmlComponent component(&engine);
    // The address is only the base for resolving the page's references; the source comes from the
    // string.
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/varnok/shell/gallery.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // A required property has to be set during creation, so the model is passed here and not
    // assigned afterwards.
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("shown"), QVariant::fromValue(model)}});
    auto* root = qobject_cast<QQuickItem*>(made);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        delete made;
        return 1;
    }
    if (state == u"edit-profile-error") {
        // A refused picture: the error line under the photo.
        editor.choosePhoto();
        // Answers the request that choosePhoto has just raised, so the two calls must keep this
        // order.
        editor.openFile().accept(QUrl::fromLocalFile(QStringLiteral("/pictures/broken.jpg")));
    }
    QQuickWindow window;
    window.setTitle(QStringLiteral("Varnok"));
    window.setGeometry(10, 10, 1280, 720);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    kit::announceFirstFrame(window);
    window.show();
    const int code = app.exec();
    // The window is only the visual parent and does not own the page. Deleting it here ends its
    // bindings while the model and engine still exist.
    delete root;
    return code;
}

} // namespace shell_gallery_accounts
