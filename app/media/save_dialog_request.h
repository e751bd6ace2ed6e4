#pragma once

#include "media/file_dialog_question.h"
#include "media/save_copy_handler.h"

#include <QString>

class NativeChannels;

// The one "save a copy" question the app root shows as a save dialog: `asking` opens it with
// the suggested name; the dialog answers with `accept` (the chosen file) or `cancel`. A new
// question while one is open cancels the open one.
class SaveDialogRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY changed)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY changed)

public:
    explicit SaveDialogRequest(QObject* parent = nullptr);
    ~SaveDialogRequest() override;

    bool asking() const { return question_.asking(); }
    QString suggestedName() const { return suggested_; }
    // The suggested name in the user's documents folder.
    QUrl suggestedFile() const;

    Q_INVOKABLE void accept(const QUrl& file);
    Q_INVOKABLE void cancel();

    // The chooser the save-copy handler asks; none when the user cancels.
    SaveTargetChooser chooser();

    // The request the app root hosts, none before it mounts or after it goes.
    static SaveDialogRequest* installed();
    static void install(SaveDialogRequest* request);

signals:
    void changed();

private:
    QCoro::Task<std::optional<QString>> ask(QString suggested);

    QString suggested_;
    FileDialogQuestion question_;
};

// Registers the save-copy handler at start: it asks through the request's dialog.
void installSaveCopy(NativeChannels& channels, SaveDialogRequest& request);
