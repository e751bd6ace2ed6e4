#pragma once

#include "media/file_dialog_question.h"

#include <QString>

// The one "open files" question the app root shows as a file dialog: `asking` opens it with
// its name filters; the dialog answers with `accept` (the chosen files) or `cancel`. A new
// question while one is open cancels the open one.
class FilePickRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool many READ many NOTIFY changed)
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY changed)

public:
    explicit FilePickRequest(QObject* parent = nullptr);
    ~FilePickRequest() override;

    bool asking() const { return question_.asking(); }
    bool many() const { return many_; }
    QStringList nameFilters() const { return filters_; }

    // The chosen files in the dialog's order; those that are not local files are dropped.
    Q_INVOKABLE void accept(const QList<QUrl>& files);
    Q_INVOKABLE void cancel();

    // The local paths chosen, empty when cancelled. No filters means any file.
    QCoro::Task<QStringList> ask(QStringList nameFilters, bool many);

    // The request the app root hosts, none before it mounts or after it goes.
    static FilePickRequest* installed();
    static void install(FilePickRequest* request);

signals:
    void changed();

private:
    bool many_ = false;
    QStringList filters_;
    FileDialogQuestion question_;
};
