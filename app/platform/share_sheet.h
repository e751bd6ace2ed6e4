#pragma once

#include <QCoro/QCoroFwd>
#include <QString>

// How a share ended: the system sheet took the text, or, where there is none, the text went to
// the clipboard and the caller says it was copied.
struct ShareOutcome {
    bool shared = false;
    bool copiedInstead = false;
};

// The system share sheet, reached over the native channel "varnok/share_sheet".
class ShareSheet {
public:
    virtual ~ShareSheet();
    virtual QCoro::Task<ShareOutcome> share(QString text);
};

// The process-wide share sheet; tests put a recording one in its place.
ShareSheet& shareSheet();
void setShareSheet(ShareSheet* sheet);

// Puts the text on the system clipboard; nothing without a GUI application.
void copyToClipboard(const QString& text);
