/*
 * Keeps the input row's text, selection and offered actions, and works out labels and icons from
 * them at each read. Texts come from the field through edit and from the screen through replace;
 * both store the text before they signal, so a handler reads the new state.
 */
#include "chat/composer_model.h"

#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

ComposerModel::ComposerModel(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx) {}

void ComposerModel::configure(ComposerCallbacks callbacks, bool panelOpen) {
    callbacks_ = callbacks;
    // Without a toggle the panel counts as closed.
    panelOpen_ = panelOpen && callbacks.panelToggle;
    emit changed();
}

QString ComposerModel::attachTooltip() const {
    return L10nContext::chatL10n(ctx_).addAttachment();
}
QString ComposerModel::hint() const {
    return L10nContext::chatL10n(ctx_).messageHint();
}
QString ComposerModel::panelToggleIcon() const {
    return panelOpen_ ? QStringLiteral("keyboard") : QStringLiteral("emoji");
}
QString ComposerModel::panelToggleTooltip() const {
    const ChatL10n& chat = L10nContext::chatL10n(ctx_);
    return panelOpen_ ? chat.keyboard() : chat.emojiGifsStickers();
}
QString ComposerModel::sendTooltip() const {
    return L10nContext::chatL10n(ctx_).send();
}
bool ComposerModel::sendMirrored() const {
    return directionNow(ctx_) == Qt::RightToLeft;
}
QString ComposerModel::videoNoteTooltip() const {
    return L10nContext::chatL10n(ctx_).recordVideoMessage();
}
QString ComposerModel::voiceTooltip() const {
    return L10nContext::chatL10n(ctx_).recordVoiceMessage();
}

void ComposerModel::edit(const QString& text) {
    // A field that reports back the text replace just set stops here, so it does not count as a
    // user's edit.
    if (text == text_)
        return;
    text_ = text;
    emit changed();
    emit edited();
}

void ComposerModel::select(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
}

// Emits textReplaced but not edited.
void ComposerModel::replace(const QString& text, int cursor) {
    text_ = text;
    selStart_ = selEnd_ = cursor;
    emit changed();
    emit textReplaced(text, cursor);
}
