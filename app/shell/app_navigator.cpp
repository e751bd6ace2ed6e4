#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>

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

AppNavigator::~AppNavigator() = default;

void AppNavigator::push(const QString& kind, QObject* model, bool owned) {
    if (!model || holds(model))
        return;
    pages_.append(Page{kind, model});
    if (owned) {
        model->setParent(this);
        owned_.append(model);
    }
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
        emit popped(model);
        close(i);
        return;
    }
}

void AppNavigator::popToHome() {
    if (pages_.isEmpty())
        return;
    emit poppedAll();
    close(0);
}

void AppNavigator::close(qsizetype from) {
    const QList<Page> gone = pages_.mid(from);
    pages_.resize(from);
    emit changed();
    QList<std::coroutine_handle<>> resume;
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
    for (std::coroutine_handle<> handle : resume)
        handle.resume();
}

void AppNavigator::removed(QObject* model) {
    onScreen_.removeAll(model);
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        if (pages_[i].model == model) {
            close(i);
            return;
        }
    }
    release(model);
}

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
