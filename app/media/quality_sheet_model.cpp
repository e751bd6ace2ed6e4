/*
 * Supplies the rows of the quality sheet and carries the choice back to a coroutine. choose and
 * dismiss both end in finish, which stores the first answer and emits closed once. askQuality
 * builds the sheet from QML, waits for that signal and returns the stored answer. The sheet is
 * bound to the model, so the model has to live as long as the sheet does.
 */
#include "media/quality_sheet_model.h"

#include "l10n/chat/chat_l10n.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace {
// The order must match the four row lists below: choose(1) answers hd, which is also entry 1 of
// the keys, titles, subtitles and icons.
const SendQuality kRows[] = {SendQuality::standard, SendQuality::hd, SendQuality::original};
} // namespace

QualitySheetModel::QualitySheetModel(bool isVideo, const ChatL10n* texts, QObject* parent)
    : QObject(parent)
    , isVideo_(isVideo)
    , texts_(texts ? *texts : L10nContext::chatL10n(BuildContext{})) {}

QString QualitySheetModel::title() const {
    return texts_.qualityTitle();
}

QStringList QualitySheetModel::rowKeys() const {
    return {QStringLiteral("quality-standard"), QStringLiteral("quality-hd"),
            QStringLiteral("quality-original")};
}

QStringList QualitySheetModel::rowTitles() const {
    return {texts_.qualityStandard(), texts_.qualityHd(), texts_.qualityOriginal()};
}

QStringList QualitySheetModel::rowSubtitles() const {
    if (isVideo_)
        return {texts_.qualityStandardVideo(), texts_.qualityHdVideo(),
                texts_.qualityOriginalHint()};
    return {texts_.qualityStandardPhoto(), texts_.qualityHdPhoto(), texts_.qualityOriginalHint()};
}

QStringList QualitySheetModel::rowIcons() const {
    // Glyphs of a flash, the HD mark and a page.
    return {QStringLiteral("\u26A1"), QStringLiteral("HD"), QStringLiteral("\u2398")};
}

void QualitySheetModel::choose(int row) {
    // A row outside 0 to 2 is ignored and the sheet stays open.
    if (row < 0 || row >= int(std::size(kRows)))
        return;
    finish(kRows[row]);
}

void QualitySheetModel::dismiss() {
    finish(std::nullopt);
}

void QualitySheetModel::finish(std::optional<SendQuality> answer) {
    // The first answer wins. The sheet's destruction calls dismiss even after a choice, and must
    // not replace it with none.
    if (answered_)
        return;
    answered_ = true;
    answer_ = answer;
    emit closed();
}

QCoro::Task<std::optional<SendQuality>> askQuality(QQuickItem* context, bool isVideo) {
    if (!context || !context->window())
        co_return std::nullopt;
    QQmlEngine* engine = qmlEngine(context);
    if (!engine)
        co_return std::nullopt;
    // The model lives in this frame, so the answer is there whatever happens to the sheet.
    auto model = std::make_unique<QualitySheetModel>(
        isVideo, &L10nContext::chatL10n(BuildContext::of(context)));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/varnok/media/QualitySheet.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}});
    QPointer<QQuickItem> sheet = qobject_cast<QQuickItem*>(made);
    // The component failed to load or its root is not an item; in the second case the object
    // exists and has to be deleted here.
    if (!sheet) {
        delete made;
        co_return std::nullopt;
    }
    sheet->setParentItem(context->window()->contentItem());
    sheet->forceActiveFocus();
    // A window that closes takes the sheet down: that counts as dismissing it.
    QualitySheetModel* raw = model.get();
    // With the model as context, the connection ends when the model is deleted.
    QObject::connect(sheet, &QObject::destroyed, raw, [raw] { raw->dismiss(); });
    // closed may have been emitted already, and waiting for it now would never end.
    if (!model->answered()) {
        auto waiting = qCoro(raw, &QualitySheetModel::closed);
        co_await std::move(waiting);
    }
    const std::optional<SendQuality> result = model->answer();
    if (sheet) {
        // Still bound to the model while it goes: both leave together after this event.
        model.release()->setParent(sheet);
        sheet->setVisible(false);
        // Deletion waits for the event loop, hence the hiding first. destroyed is emitted before
        // the children are deleted, so dismiss still finds a live model and returns at once.
        sheet->deleteLater();
    }
    co_return result;
}
