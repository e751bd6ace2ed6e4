/*
 * Captures qDebug output by swapping the process-wide Qt message handler for the object's
 * lifetime; messages of other types are dropped meanwhile, not handed to the previous handler.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace kit {

// The debug lines printed while it lives; one at a time.
class DebugLines {
public:
    DebugLines() {
        lines_ = &lines;
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtDebugMsg && lines_)
                    *lines_ << text;
            });
    }
    ~DebugLines() {
        qInstallMessageHandler(previous_);
        lines_ = nullptr;
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    QStringList lines;

private:
    // Static because the handler is a plain function pointer, so its lambda cannot capture the
    // object.
    static inline QStringList* lines_ = nullptr;
    QtMessageHandler previous_;
};

} // namespace kit
