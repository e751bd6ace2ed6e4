/*
 * Hands text to the system's share UI over the native channel and falls back to the clipboard when
 * the channel is missing or answers "unavailable", with callers reaching the current sheet through
 * one process-wide pointer that can be swapped.
 */
#include "platform/share_sheet.h"

#include "platform/native_channels.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>

namespace {
ShareSheet*& replacedSheet() {
    static ShareSheet* sheet = nullptr;
    return sheet;
}
} // namespace

ShareSheet::~ShareSheet() = default;

QCoro::Task<ShareOutcome> ShareSheet::share(QString text) {
    bool unavailable = false;
    try {
        auto sharing = NativeChannels::instance().invoke(
            QStringLiteral("varnok/share_sheet"), QStringLiteral("share"),
            ChannelValue(ChannelMap{{QStringLiteral("text"), ChannelValue(text)}}));
        co_await std::move(sharing);
    } catch (const ChannelError& e) {
        // Any other channel error goes on to the caller, with nothing copied.
        if (e.code() != u"unavailable")
            throw;
        unavailable = true;
    } catch (const ChannelMissing&) {
        unavailable = true;
    }
    if (!unavailable)
        co_return ShareOutcome{true, false};
    // No sheet on this system: the text is on the clipboard instead.
    copyToClipboard(text);
    co_return ShareOutcome{false, true};
}

ShareSheet& shareSheet() {
    static ShareSheet system;
    return replacedSheet() ? *replacedSheet() : system;
}

// Takes effect at the next shareSheet() call, and null brings the built-in sheet back. The pointer
// is not owned, so the object must outlive its use here.
void setShareSheet(ShareSheet* sheet) {
    replacedSheet() = sheet;
}

void copyToClipboard(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
