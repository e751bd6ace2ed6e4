// Shows the emoji, GIF and sticker panel, the sticker editor and sticker messages in a real
// 1280 x 720 window, for screenshots: expressions_gallery <state> [light|dark] [language]. The
// store is real (sealed by the native library) over a temporary folder. Runs until the window
// is closed.

#include "bridge/native_lib.h"
#include "chat/chat_qml.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_pickers.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_editor.h"
#include "chat/expression/sticker_message_view.h"
#include "crypto/mls_vault.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/gif_bytes.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "l10n/locale_scope.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"
#include "shell/app_mount.h"
#include "storage/local_store.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace expressions_gallery {

// The names accepted as the first argument. A new state needs its name here and, unless the plain
// panel will do, a branch in the entry below. panel-emoji has no branch: it shows the panel on the
// tab it starts with.
const QStringList& galleryStates() {
    static const QStringList all = {"panel-emoji",    "panel-gif",    "panel-stickers-empty",
                                    "panel-stickers", "remove-sheet", "editor",
                                    "messages",       "keep-sheet"};
    return all;
}

// A photo to make stickers of: a sunset of bands and a round sun.
QImage samplePhoto(int hue) {
    // A QImage made by size starts with undefined pixels, so the sky has to fill the whole
    // rectangle before the sun is drawn on it.
    QImage photo(QSize(800, 600), QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor::fromHsv(hue, 160, 250));
    // The modulo keeps the lower hue within the 0 to 359 that fromHsv takes: hue 340 would give
    // 20, while 250, the largest passed here, gives 290. The upper colour uses hue as it is, so
    // callers must stay below 360.
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 120));
    p.fillRect(photo.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(400, 320), 150, 150);
    return photo;
}

Bytes pngBytes(const QImage& image) {
    Bytes png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Keeps a message in its loading state. Awaiting a running timer resumes at its next timeout, here
// an hour off, far longer than a screenshot takes. The timer lives in the coroutine's frame and so
// lasts through the wait.
QCoro::Task<Bytes> answerAfterEver() {
    QTimer never;
    never.start(std::chrono::hours(1));
    co_await never;
    co_return Bytes();
}

// Since this is a coroutine, the exception is not thrown at the call. It is kept in the task and
// comes out where the task is awaited, as a failed download would.
QCoro::Task<Bytes> answerNow(std::optional<Bytes> bytes) {
    if (!bytes)
        throw std::runtime_error("media gone");
    co_return *bytes;
}

// Waits for a task while the event loop runs, before the window shows.
template <typename T> void settle(QCoro::Task<T> task) {
    bool done = false;
    // The lambda captures nothing and takes the task and the flag as parameters, because
    // parameters are moved into the coroutine's frame while captures stay in the lambda object.
    // The catch lets a failed task end the wait too; otherwise the loop below would spin for ever.
    auto waiter = [](QCoro::Task<T> t, bool* d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *d = true;
    };
    detach(nullptr, waiter(std::move(task), &done), QStringLiteral("gallery seed"));
    // The coroutine writes to done through a pointer into this stack frame, so the function must
    // not return before the flag is set. Each pass handles events for at most about 20 ms, then
    // looks at the flag again.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// All the messages can share one media id, because the gallery's loaders ignore the attachment and
// answer with bytes of their own.
Attachment attachmentOf(AttachmentKind kind) {
    Attachment a;
    a.mediaId = QStringLiteral("m");
    a.kind = kind;
    a.mime =
        kind == AttachmentKind::gif ? QStringLiteral("image/gif") : QStringLiteral("image/png");
    return a;
}

// Seeds the store first, then sets up the panel or the messages for the chosen state, and opens
// the window last. Everything the window shows lives on this function's stack, which stays in
// place until runGalleryWindow returns.
const kit::Gallery entry("expressions_gallery", [](QGuiApplication& app,
                                                   const QStringList& arguments) {
    const std::optional<kit::GalleryArgs> chosen =
        kit::readGalleryArgs(arguments, "expressions_gallery", galleryStates());
    if (!chosen)
        return 2;
    const QString state = chosen->state;
    LocaleScope scope(appDelegates());
    kit::prepareGallery(*chosen, scope);
    const BuildContext ctx = contextOf(scope);
    const MediaL10n& texts = L10nContext::mediaL10n(ctx);

    // The store's sealing is the native library's, from the build's own folder.
    if (!qEnvironmentVariableIsSet("VARNOK_MLS_LIBRARY_DIR"))
        qputenv("VARNOK_MLS_LIBRARY_DIR",
                (QCoreApplication::applicationDirPath() + "/../../bin").toUtf8());
    qputenv("VARNOK_TEST_HARNESS", "");
    // Comes after the library folder is set in the environment and before the vault and store are
    // made, as the store's sealing relies on the library.
    settle(NativeLib::sharedStart());
    // Declared ahead of root, vault and store, so it is destroyed after them and the folder
    // outlasts everything that writes in it.
    QTemporaryDir dir;
    auto root = FileLocalStore::create(dir.path());
    auto vault = std::make_shared<MlsVault>(nullptr, root, Bytes(32, 'g'));
    ExpressionStore store(root->sub(QStringLiteral("history")), vault);
    settle(store.load());

    const QList<QColor> gifColours[] = {{QColor(240, 90, 60), QColor(250, 200, 60)},
                                        {QColor(60, 140, 240), QColor(120, 220, 200)},
                                        {QColor(170, 90, 220), QColor(240, 120, 190)}};
    // The one state that needs empty lists skips the seeding. The others all get the same
    // contents, whichever tab they show.
    if (state != QLatin1String("panel-stickers-empty")) {
        for (const char* e : {"😂", "❤️", "👍", "🎉", "🙏", "😍", "🔥", "🥳"})
            store.useEmoji(QString::fromUtf8(e));
        for (const auto& colours : gifColours)
            settle(store.usedGif(kit::gifOfFrames(QSize(48, 32), colours), "image/gif"));
        const QStringList captions = {"hi", "LOL", "", "on my way", "yes!", ""};
        for (int i = 0; i < captions.size(); ++i) {
            const Bytes png = renderSticker(samplePhoto(i * 50), {}, captions[i], 300);
            // Indexes 0 to 3 become favourites and 4 and 5 recently used stickers. The two without
            // a caption, 2 and 5, still differ as pictures, with hues 100 and 250, so they do not
            // share an id, which is made from the bytes.
            settle(i < 4 ? store.addFavourite(png, "image/png")
                         : store.usedSticker(png, "image/png"));
        }
        settle(store.settled());
    }

    ExpressionPanelModel::Actions actions;
    ExpressionPanelModel panel(store, actions, &texts);
    QVariantList messages;
    std::unique_ptr<StickerEditorModel> editorKeeper;
    // The step that needs the window's content in place. It stays empty except for remove-sheet,
    // editor and keep-sheet.
    std::function<void()> open;
    QString kind = QStringLiteral("panel");
    if (state == QLatin1String("panel-gif"))
        panel.setTab(ExpressionPanelModel::gif);
    else if (state.startsWith(QLatin1String("panel-stickers")) ||
             state == QLatin1String("remove-sheet"))
        panel.setTab(ExpressionPanelModel::stickers);
    if (state == QLatin1String("remove-sheet")) {
        // front() needs a list that is not empty, which holds because this state was seeded with
        // four favourites above.
        const QString id = store.favourites().front().id;
        panel.cell(id);
        open = [&panel, id] { panel.longPressFavourite(id); };
    }
    if (state == QLatin1String("editor")) {
        panel.setTab(ExpressionPanelModel::stickers);
        const Bytes photo = pngBytes(samplePhoto(20));
        // Replaces the system's photo picker, so the editor opens on the sample photo without a
        // dialog.
        ExpressionPickers::photo = [photo]() -> QCoro::Task<std::shared_ptr<PickedFile>> {
            // The file belongs to the application and not to this call, since a QTemporaryFile
            // deletes its file when destroyed and the path is read after the coroutine has
            // returned.
            QTemporaryFile* file = new QTemporaryFile(qApp);
            file->open();
            file->write(photo);
            // The file stays open, so the buffered bytes must be pushed out before anyone reads it
            // by name.
            file->flush();
            co_return PickedFile::atPath(file->fileName());
        };
        open = [&panel] {
            panel.createSticker();
            // The editor only appears once the picked photo has been dealt with, so the caption is
            // set a little later. If there is no editor by then, the caption is left out.
            QTimer::singleShot(100, &panel, [&panel] {
                if (StickerEditorModel* e = panel.editor())
                    e->setCaption(QStringLiteral("on my way"));
            });
        };
    }
    if (state == QLatin1String("messages") || state == QLatin1String("keep-sheet")) {
        kind = QStringLiteral("messages");
        const Bytes sticker = renderSticker(samplePhoto(200), {}, QStringLiteral("hello"), 300);
        const Bytes gif = kit::gifOfFrames(QSize(60, 40), gifColours[0]);
        struct Shown {
            AttachmentKind kind;
            int how; // 0 loaded, 1 loading, 2 gone, 3 not a picture
            Bytes bytes;
        };
        // The order matters: keep-sheet long-presses the first entry, which has to be a picture
        // that loads.
        const QList<Shown> shown = {{AttachmentKind::sticker, 0, sticker},
                                    {AttachmentKind::gif, 0, gif},
                                    {AttachmentKind::sticker, 1, {}},
                                    {AttachmentKind::gif, 2, {}},
                                    {AttachmentKind::sticker, 3, Bytes("not a picture")}};
        for (const Shown& s : shown) {
            StickerMessageModel::Loader loader;
            if (s.how == 1)
                loader = [](Attachment) { return answerAfterEver(); };
            else {
                // Cases 0 and 3 both answer with bytes and differ only in whether those can be
                // decoded. No value makes answerNow throw, which gives the unavailable message.
                const std::optional<Bytes> answer =
                    s.how == 2 ? std::nullopt : std::optional<Bytes>(s.bytes);
                loader = [answer](Attachment) { return answerNow(answer); };
            }
            ExpressionStore* storePtr = &store;
            auto* m = new StickerMessageModel(
                loader, attachmentOf(s.kind), [storePtr] { return storePtr; }, {}, &texts, &app);
            // The variant holds a bare pointer and does not own the model.
            messages.append(QVariant::fromValue<QObject*>(m));
        }
        if (state == QLatin1String("keep-sheet")) {
            auto* first = qobject_cast<StickerMessageModel*>(messages.front().value<QObject*>());
            open = [first] { first->longPress(); };
        }
    }

    // Declared after the panel and the store, so the engine and its bindings are destroyed before
    // the objects they read.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installLocaleScope(engine, scope);
    return kit::runGalleryWindow(
        engine, QUrl(QStringLiteral("qrc:/varnok/expressions_gallery/Gallery.qml")),
        {{QStringLiteral("kind"), kind},
         {QStringLiteral("panel"), QVariant::fromValue<QObject*>(&panel)},
         {QStringLiteral("messages"), messages}},
        QStringLiteral("Expressions gallery"), open);
});

} // namespace expressions_gallery
