/*
 * Keeps the stack of pages above the home view and a separate list of overlays, and reports
 * changes to both by signal. Closing takes a page out of the stack at once, but an owned model
 * lives on until the QML side reports through removed() that the page has left the screen.
 * Coroutines in untilClosed() are parked in a list and resumed once their page is gone. Since
 * slots and resumed coroutines may call back in, the lists are updated before such code runs.
 */
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <utility>

// The awaiter behind untilClosed(). It does not suspend at all if the page is not on the stack;
// otherwise it parks the handle for close() or the destructor to resume.
struct AppNavigator::Closing {
    AppNavigator* navigator;
    QObject* model;
    bool await_ready() const { return !navigator->holds(model); }
    void await_suspend(std::coroutine_handle<> handle) {
        navigator->waiters_.append(Waiter{model, handle});
    }
    void await_resume() const {}
};

AppNavigator::AppNavigator(QObject* parent)
    : QObject(parent) {}

AppNavigator::~AppNavigator() {
    // Its pages go with it, so whoever waits for one hears it has closed; what they push on the
    // way out is not shown, so no wait is left behind.
    going_ = true;
    // With the stack empty, holds() is false for any model, so a resumed coroutine that waits
    // again carries straight on.
    pages_.clear();
    while (!waiters_.isEmpty()) {
        // Swapped out first, because resumed code may touch the waiter list while this loop walks
        // it.
        const QList<Waiter> waiting = std::exchange(waiters_, {});
        for (const Waiter& waiter : waiting)
            waiter.handle.resume();
    }
    const QList<Overlay> left = std::exchange(overlays_, {});
    for (const Overlay& overlay : left) {
        if (!overlay.model)
            continue;
        // Otherwise the delete below would run the handler from present() on a navigator that is
        // half gone.
        disconnect(overlay.model, &QObject::destroyed, this, nullptr);
        // Listed overlay models have no parent set here, unlike owned page models, which go as
        // children of the navigator.
        if (overlay.owned)
            delete overlay.model.data();
    }
}

void AppNavigator::push(const QString& kind, QObject* model, bool owned) {
    // A model can be on the stack once; pushing it again changes nothing.
    if (!model || holds(model))
        return;
    if (going_) {
        // The page is not shown, but ownership was still handed over: as a child, the model is
        // deleted with the navigator.
        if (owned)
            model->setParent(this);
        return;
    }
    pages_.append(Page{kind, model});
    if (owned) {
        model->setParent(this);
        owned_.append(model);
    }
    // Noted before the signal, so a slot that pops the page at once does not get the model deleted
    // under the screen.
    onScreen_.append(model);
    emit pushed(kind, model);
    emit changed();
}

bool AppNavigator::holds(const QObject* model) const {
    for (const Page& page : pages_)
        if (page.model == model)
            return true;
    return false;
}

void AppNavigator::pop(QObject* model) {
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        if (pages_[i].model != model)
            continue;
        // Sent while the page is still in the list. With pages A, B and C, popping B sends this
        // once and close() then removes C and B.
        emit popped(model);
        close(i);
        return;
    }
}

void AppNavigator::replace(QObject* model, const QString& kind, QObject* next, bool owned) {
    if (!holds(model) || !next)
        return;
    // Whoever waits for the old page is resumed inside this call, before the next page is pushed.
    pop(model);
    push(kind, next, owned);
}

void AppNavigator::popToHome() {
    if (pages_.isEmpty())
        return;
    emit poppedAll();
    close(0);
}

void AppNavigator::close(qsizetype from) {
    const QList<Page> gone = pages_.mid(from);
    // The stack is cut before any signal, so slots already see its new depth.
    pages_.resize(from);
    emit changed();
    QList<std::coroutine_handle<>> resume;
    // Goes from the top page down, so the uppermost reports closed first.
    for (qsizetype i = gone.size() - 1; i >= 0; --i) {
        QObject* model = gone[i].model;
        for (qsizetype w = 0; w < waiters_.size();) {
            if (waiters_[w].model == model && !holds(model))
                resume << waiters_.takeAt(w).handle;
            else
                ++w;
        }
        if (!model)
            continue;
        emit closed(model);
        release(model);
    }
    // Resumed last, when every closed page has been signalled and released, since a coroutine may
    // push or pop right away.
    for (std::coroutine_handle<> handle : resume)
        handle.resume();
}

void AppNavigator::removed(QObject* model) {
    // Cleared first, or release() would still take the model as shown. After a pop the page is no
    // longer listed and the last line frees the model; after a back gesture it still is, and
    // close() does that.
    onScreen_.removeAll(model);
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        if (pages_[i].model == model) {
            close(i);
            return;
        }
    }
    release(model);
}

// Called both when a page leaves the stack and when it leaves the screen; the later of the two
// does the deleting. Models that are not owned are left alone.
void AppNavigator::release(QObject* model) {
    // The screen may still read the model while its page slides out.
    if (onScreen_.contains(model) || holds(model))
        return;
    for (qsizetype i = 0; i < owned_.size(); ++i) {
        if (owned_[i] == model) {
            owned_.removeAt(i);
            model->deleteLater();
            return;
        }
    }
}

QCoro::Task<void> AppNavigator::untilClosed(QObject* model) {
    co_await Closing{this, model};
}

void AppNavigator::present(const QString& kind, QObject* model, bool owned) {
    if (!model || presents(model))
        return;
    if (going_) {
        if (owned)
            model->setParent(this);
        return;
    }
    overlays_.append(Overlay{kind, model, owned});
    // A model that goes on its own leaves the screen with it.
    connect(model, &QObject::destroyed, this, [this, model] {
        // Qt clears QPointers before it emits destroyed, so the entry is found by its null
        // pointer.
        for (qsizetype i = 0; i < overlays_.size(); ++i)
            if (overlays_[i].model.isNull() || overlays_[i].model == model) {
                overlays_.removeAt(i);
                emit overlaysChanged();
                return;
            }
    });
    emit overlaysChanged();
}

void AppNavigator::dismiss(QObject* model) {
    for (qsizetype i = 0; i < overlays_.size(); ++i) {
        if (overlays_[i].model != model)
            continue;
        const Overlay gone = overlays_.takeAt(i);
        // The entry is already gone, so the model's later destruction must not remove another one.
        disconnect(model, &QObject::destroyed, this, nullptr);
        // The screen drops its item first; the model goes after it, on a later turn.
        emit overlaysChanged();
        if (gone.owned && gone.model)
            gone.model->deleteLater();
        return;
    }
}

bool AppNavigator::presents(const QObject* model) const {
    for (const Overlay& overlay : overlays_)
        if (overlay.model == model)
            return true;
    return false;
}

QVariantList AppNavigator::overlays() const {
    QVariantList list;
    for (const Overlay& overlay : overlays_)
        if (overlay.model)
            list << QVariantMap{{"kind", overlay.kind},
                                {"model", QVariant::fromValue(overlay.model.data())}};
    return list;
}
