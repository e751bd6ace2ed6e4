#include "shell/home_shell_state.h"

HomeShellState::HomeShellState(QString slot, QString label, QObject* parent)
    : QObject(parent)
    , slot_(std::move(slot))
    , label_(std::move(label)) {}

void HomeShellState::setIndex(int index) {
    if (index < chats || index > profile || index == index_)
        return;
    index_ = index;
    emit changed();
}

QStringList HomeShellState::tabKeys() const {
    return {"tab-chats", "tab-calls", "tab-reels", "tab-profile"};
}

// English until the shell catalogue carries these texts.
QStringList HomeShellState::tabLabels() const {
    // "Reels" is a fixed word in every language.
    return {"Chats", "Calls", "Reels", "Me"};
}

QString HomeShellState::appBarTitle() const {
    return index_ == calls ? QStringLiteral("Calls") : QStringLiteral("Chats");
}

QString HomeShellState::emptyText() const {
    switch (index_) {
    case chats:
        return QStringLiteral("No conversations yet.");
    case calls:
        return QStringLiteral("No calls yet.");
    case reels:
        return QStringLiteral("Reels arrive in a later phase.");
    default:
        return {};
    }
}

void HomeShellState::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    emit changed();
}

QString badgeCount(int count) {
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}
