/*
 * Keeps a stack of closable models, the last one on top, and suspends each show() call until its
 * own model ends. An answer is stored in the model before finish() emits closed(); the host passes
 * that signal on as changed(), which wakes the waiting coroutines. Each then removes its entry
 * through drop(), and the caller can read the answer from the model if it still exists.
 */
#include "discover/ui/reel_sheets.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QVariantMap>

ChoiceSheetModel::ChoiceSheetModel(QString title, QList<Row> rows, QObject* parent)
    : SheetModel(parent)
    , title_(std::move(title))
    , rows_(std::move(rows)) {}

QVariantList ChoiceSheetModel::rowList() const {
    QVariantList out;
    for (const Row& r : rows_) {
        out << QVariantMap{{QStringLiteral("word"), r.word},
                           {QStringLiteral("key"), r.key},
                           {QStringLiteral("icon"), r.icon},
                           {QStringLiteral("label"), r.label},
                           {QStringLiteral("warning"), r.warning}};
    }
    return out;
}

void ChoiceSheetModel::choose(const QString& word) {
    // finish() ignores a second close by itself, but without this check a late tap would still
    // overwrite answer_.
    if (isClosed())
        return;
    for (const Row& r : rows_)
        if (r.word == word)
            answer_ = word;
    finish();
}

InfoDialogModel::InfoDialogModel(QString title, QString text, QString ok, QObject* parent)
    : SheetModel(parent)
    , title_(std::move(title))
    , text_(std::move(text))
    , ok_(std::move(ok)) {}

ConfirmDialogModel::ConfirmDialogModel(QString text, QString cancelText, QString confirmText,
                                       bool danger, QObject* parent)
    : SheetModel(parent)
    , text_(std::move(text))
    , cancelText_(std::move(cancelText))
    , confirmText_(std::move(confirmText))
    , danger_(danger) {}

void ConfirmDialogModel::answer(bool yes) {
    if (isClosed())
        return;
    // Set before finish(), because listeners of closed() may run inside that call and read
    // confirmed().
    confirmed_ = yes;
    finish();
}

ReelSheetHost::ReelSheetHost(QObject* parent)
    : QObject(parent) {}

ReelSheetHost::~ReelSheetHost() = default;

QString ReelSheetHost::kind() const {
    return shown_.isEmpty() ? QString() : shown_.last().kind;
}

QObject* ReelSheetHost::model() const {
    return shown_.isEmpty() ? nullptr : shown_.last().model.data();
}

void ReelSheetHost::drop(const SheetModel* model) {
    const qsizetype before = shown_.size();
    // A destroyed model has left a null pointer in its entry, so whichever waiter runs first
    // removes it. The argument may dangle by then and is only compared, never dereferenced.
    shown_.removeIf([model](const Shown& s) { return !s.model || s.model == model; });
    if (shown_.size() != before)
        emit changed();
}

QCoro::Task<void> ReelSheetHost::show(QString kind, SheetModel* model) {
    if (!model || model->isClosed())
        co_return;
    QPointer<ReelSheetHost> self(this);
    QPointer<SheetModel> shown(model);
    shown_.append({kind, model});
    // Both a close and a destroyed model wake the waiter below.
    auto closing = connect(model, &SheetModel::closed, this, &ReelSheetHost::changed);
    auto going = connect(model, &QObject::destroyed, this, &ReelSheetHost::changed);
    emit changed();
    // changed() wakes every waiter, so each tests its own model again: with A under B, closing B
    // leaves A waiting. Testing before the first wait also catches a model closed during the emit
    // above.
    while (self && shown && !shown->isClosed())
        co_await qCoro(this, &ReelSheetHost::changed);
    if (!self)
        co_return;
    disconnect(closing);
    disconnect(going);
    drop(model);
}
