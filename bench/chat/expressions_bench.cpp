// The expression store, panel and sticker editor against plain baselines timed in the same loop:
// a save of full lists against sealing the same index and listing the folder (and against that
// plus writing the sealed index); the emoji tab's rows against copying their strings; a sticker
// drawn from a large photo against one smooth scale of it (and that plus its PNG encoding); and
// reading kept pictures against opening the same sealed blobs from memory.
// The store's benchmarks need the native library: VARNOK_MLS_LIBRARY_DIR names its folder.
#include "chat/expression/emoji_table.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_editor.h"
#include "crypto/mls_vault.h"
#include "crypto/vault_labels.h"
#include "kit/await.h"
#include "l10n/media/media_l10n.h"
#include "native_ready.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using benchchat::nativeReady;
using namespace std::chrono_literals;

// A string_view need not end in a zero byte, so its length is passed along with the pointer.
QString labelOf(std::string_view label) {
    return QString::fromLatin1(label.data(), qsizetype(label.size()));
}

// The fill byte repeats every 256 numbers, so the decimal number in front keeps pictures apart: 1
// and 257 share a fill byte but start with "1" and "257". The result is longer than size by those
// digits.
Bytes pictureOf(int n, qsizetype size) {
    Bytes b(size, char(n));
    b.prepend(Bytes::number(n));
    return b;
}

// The order of the members matters. Each one is built from those above it, and destruction runs
// the other way, so the store is gone before the vault and the temporary folder is deleted last.
struct FullStore {
    QTemporaryDir dir;
    std::shared_ptr<FileLocalStore> root = FileLocalStore::create(dir.path());
    std::shared_ptr<LocalStore> history = root->sub(QStringLiteral("history"));
    std::shared_ptr<MlsVault> vault = std::make_shared<MlsVault>(nullptr, root, Bytes(32, 'b'));
    ExpressionStore store{history, vault};

    // Adds as many entries to each list as its cap names, so the benchmarks work on full lists.
    // Loading is awaited before the first change.
    explicit FullStore(qsizetype pictureSize) {
        kit::await(store.load());
        for (int i = 0; i < ExpressionStore::kEmojiCap; ++i)
            store.useEmoji(QStringLiteral("e") + QString::number(i));
        // The counter runs on through all three loops, so a sticker or favourite never reuses the
        // number, and so the bytes, of an earlier picture.
        int n = 0;
        for (int i = 0; i < ExpressionStore::kGifCap; ++i)
            kit::await(store.usedGif(pictureOf(n++, pictureSize), "image/gif"));
        for (int i = 0; i < ExpressionStore::kStickerCap; ++i)
            kit::await(store.usedSticker(pictureOf(n++, pictureSize), "image/png"));
        for (int i = 0; i < ExpressionStore::kFavouriteCap; ++i)
            kit::await(store.addFavourite(pictureOf(n++, pictureSize), "image/png"));
        // Comes after the last change, so that work left from filling the lists doesn't run into a
        // benchmark's first timed span.
        kit::await(store.settled());
        FileLocalStore::drain();
    }
};

// Target: ratio at most 1.3.
void expression_save(benchmark::State& state) {
    // Checked before FullStore is built, because its constructor already puts pictures through the
    // store and vault.
    if (!nativeReady()) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    FullStore full(64);
    // Takes the index the store itself wrote and opens it with the store's label, so the baseline
    // seals real index bytes. This copy is made once and doesn't follow the changes made in the
    // loop.
    const Bytes sealedIndex = *kit::await(full.history->read(ExpressionStore::kIndexKey));
    const Bytes index =
        kit::await(full.vault->openData(labelOf(vaultLabels::expressions), sealedIndex));
    double saveMs = 0, baseMs = 0, writeMs = 0;
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // A change of an emoji already at the front still writes the whole state.
        full.store.useEmoji(QStringLiteral("e") + QString::number(turn++ % 2));
        // useEmoji hands back nothing to wait on, so the save counts as done only once settled()
        // completes. Stopping the timer earlier would leave out work still in progress.
        kit::await(full.store.settled());
        saveMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const Bytes sealed =
            kit::await(full.vault->sealData(labelOf(vaultLabels::expressions), index));
        benchmark::DoNotOptimize(sealed.constData());
        const QStringList names = kit::await(full.history->list(ExpressionStore::kItemFolder));
        benchmark::DoNotOptimize(names.size());
        baseMs += double(t.nsecsElapsed()) / 1e6;
        // The same bytes written as the store writes any file (atomically, to disk), which a
        // save cannot avoid and the plain baseline leaves out.
        t.restart();
        // The name is fixed, so each pass replaces the last file instead of adding one.
        kit::await(full.history->write(QStringLiteral("baseline.bin"), sealed));
        writeMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = saveMs / baseMs;
    // With a save of 12 ms, a baseline of 3 ms and a write of 7 ms, the plain ratio is 4 and this
    // one is 1.2.
    state.counters["ratio with write"] = saveMs / (baseMs + writeMs);
    state.counters["save ms"] = saveMs / double(state.iterations());
    state.counters["baseline ms"] = baseMs / double(state.iterations());
    state.counters["write ms"] = writeMs / double(state.iterations());
}

// Target: ratio at most 1.2.
void bytes_of_grid(benchmark::State& state) {
    if (!nativeReady()) {
        state.SkipWithError("native library not found (set VARNOK_MLS_LIBRARY_DIR)");
        return;
    }
    // Each picture is 204,800 bytes plus the digits of its number, so opening the contents weighs
    // more than the fixed cost per call.
    FullStore full(200 * 1024);
    const QList<ExpressionItem> items = full.store.recentGifs();
    // Filled in the order of items, so sealed[i] belongs to items[i]. The blobs are read before
    // the loop, which keeps the disk out of the baseline.
    QList<Bytes> sealed;
    for (const ExpressionItem& item : items)
        sealed << *kit::await(full.history->read(ExpressionStore::itemKey(item.id)));
    double readMs = 0, baseMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Pictures are awaited one after another here and in the baseline, so neither side gains
        // from overlapping work.
        for (const ExpressionItem& item : items) {
            const Bytes b = kit::await(full.store.bytesOf(item));
            benchmark::DoNotOptimize(b.constData());
        }
        readMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The label includes the item's id, so a blob has to be opened with the id of its own
            // item; a shifted index would pair it with the wrong label.
            const Bytes b = kit::await(full.vault->openData(
                labelOf(vaultLabels::expressionItem) + items[i].id, sealed[i]));
            benchmark::DoNotOptimize(b.constData());
        }
        baseMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = readMs / baseMs;
    state.counters["bytesOf ms"] = readMs / double(state.iterations());
    state.counters["open ms"] = baseMs / double(state.iterations());
}

// Target: ratio at most 4.
void emoji_rows(benchmark::State& state) {
    // Declared before rows, which is built from it, so the texts are destroyed after the model.
    const std::unique_ptr<MediaL10n> texts = lookupMediaL10n(Locale(QStringLiteral("en")));
    QStringList recent;
    // Takes ten emoji from each of the first six categories: i = 13 picks entry 13 of category 1.
    // The table must have six categories, with at least 55 entries in the first and 60 in the
    // sixth, since i = 54 and i = 59 land there.
    for (int i = 0; i < 60; ++i)
        recent << emojiTable()[i % 6].emoji()[i];
    // The recent emoji come first and appear again in their categories, so the baseline copies
    // those strings twice.
    QStringList all = recent;
    for (const EmojiCategory& c : emojiTable())
        all += c.emoji();
    EmojiRowsModel rows(*texts);
    double rowsMs = 0, copyMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The same model is rebuilt in each pass, so its construction isn't timed.
        rows.rebuild(1280, recent);
        benchmark::DoNotOptimize(rows.rows().size());
        rowsMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QStringList copy;
        // Building each string from its characters forces a real copy. Assigning the list or its
        // strings would only share their data and raise a reference count.
        for (const QString& e : all)
            copy.append(QString(e.constData(), e.size()));
        benchmark::DoNotOptimize(copy.size());
        copyMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = rowsMs / copyMs;
    state.counters["rows ms"] = rowsMs / double(state.iterations());
    state.counters["copy ms"] = copyMs / double(state.iterations());
}

// Target: ratio at most 1.5.
void render_sticker(benchmark::State& state) {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
        // The braces end the painter before the photo is used; a QPainter should be finished with
        // an image before others read it.
        QPainter p(&photo);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, Qt::red);
        g.setColorAt(1, Qt::blue);
        p.fillRect(photo.rect(), g);
    }
    StickerTransform transform;
    transform.scale = 1.4;
    transform.offset = QPointF(-30, 12);
    double renderMs = 0, scaleMs = 0, encodeMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Returns finished PNG bytes, so this span covers the drawing, the caption and the
        // encoding together.
        const Bytes png = renderSticker(photo, transform, QStringLiteral("on my way"), 400);
        benchmark::DoNotOptimize(png.constData());
        renderMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        // Ignoring the aspect ratio gives exactly 512 x 512 pixels. Keeping it would turn this 4:3
        // photo into 512 x 384 and make the baseline a quarter smaller.
        const QImage scaled =
            photo.scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        scaleMs += double(t.nsecsElapsed()) / 1e6;
        // The PNG that any sticker must become, at the same level, which a scale leaves out.
        t.restart();
        Bytes encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(12);
        // The photo is RGB32, so the scaled image is converted to a format with alpha before it is
        // written. The conversion counts toward the encoding time.
        writer.write(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        benchmark::DoNotOptimize(encoded.constData());
        encodeMs += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ratio"] = renderMs / scaleMs;
    // With 30 ms to render, 20 ms to scale and 10 ms to encode, the plain ratio is 1.5 and this
    // one is 1.
    state.counters["ratio with encode"] = renderMs / (scaleMs + encodeMs);
    state.counters["render ms"] = renderMs / double(state.iterations());
    state.counters["scale ms"] = scaleMs / double(state.iterations());
    state.counters["encode ms"] = encodeMs / double(state.iterations());
}

// A fixed count replaces the library's own search for one, which would repeat the slow filling of
// the store for each trial. Real time also counts the waits that the main thread's CPU time
// misses.
BENCHMARK(expression_save)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(emoji_rows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(render_sticker)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(bytes_of_grid)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Qt needs a QGuiApplication before fonts can be used, and the sticker benchmark passes a
    // caption to draw; a QCoreApplication would not be enough.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
