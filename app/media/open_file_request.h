#pragma once

#include "media/file_dialog_question.h"

#include <QString>
#include <optional>

// One "open a file" question that a QML file dialog answers, with the save dialog's answer: `ask`
// opens it with its name filters; the dialog answers with `accept` (the chosen file) or `cancel`. A
// new question while one is open cancels the open one, and so does the request going.
class OpenFileRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY changed)

public:
    explicit OpenFileRequest(QObject* parent = nullptr);
    ~OpenFileRequest() override;

    bool asking() const { return question_.asking(); }
    QStringList nameFilters() const { return filters_; }

    // The local file chosen; none when the user cancels or picks no local file.
    QCoro::Task<std::optional<QString>> ask(QStringList nameFilters);

    Q_INVOKABLE void accept(const QUrl& file);
    Q_INVOKABLE void cancel();

    // The filters of a picture chooser.
    static QStringList imageFilters();

signals:
    void changed();

private:
    QStringList filters_;
    FileDialogQuestion question_;
};
