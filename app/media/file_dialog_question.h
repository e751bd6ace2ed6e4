#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

// The answer of one file-dialog question; it outlives the question, so a waiter always wakes.
class FileDialogAnswer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QStringList files;
signals:
    void ready();
};

// What every file-dialog request of the app root shares (open one, open many, save): one
// question open at a time; a new question, or the request going, cancels the open one; the
// waiter wakes with the local files the dialog gave, none when cancelled.
class FileDialogQuestion {
public:
    // changed runs whenever a question opens or ends, before its waiter wakes.
    explicit FileDialogQuestion(std::function<void()> changed);
    ~FileDialogQuestion();
    FileDialogQuestion(const FileDialogQuestion&) = delete;
    FileDialogQuestion& operator=(const FileDialogQuestion&) = delete;

    bool asking() const { return bool(pending_); }

    // Cancels the open question and opens a new one. The caller sets what the dialog shows, then
    // calls changed itself and awaits wait().
    std::shared_ptr<FileDialogAnswer> open();
    void finish(QStringList files);
    static QCoro::Task<QStringList> wait(std::shared_ptr<FileDialogAnswer> answer);

    // The local paths among the dialog's answer, in its order; anything else is dropped.
    static QStringList localFiles(const QList<QUrl>& urls);

private:
    std::function<void()> changed_;
    std::shared_ptr<FileDialogAnswer> pending_;
};
