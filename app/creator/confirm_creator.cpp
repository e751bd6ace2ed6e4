/*
 * Lets a coroutine wait for a yes or no given in a dialog. ask opens the question, publishes its
 * texts and suspends; answer finishes it, which resumes ask with the result. confirmCreator wraps
 * ask for callers that hold only a reference to the question.
 */
#include "creator/confirm_creator.h"

#include "l10n/creator/creator_l10n.h"

#include <QCoro/QCoroTask>

namespace creator {

CreatorQuestion::CreatorQuestion(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , question_([this] { emit changed(); }) {}

CreatorQuestion::~CreatorQuestion() = default;

QString CreatorQuestion::cancelText() const {
    return CreatorL10nContext::creatorL10n(ctx_).cancel();
}

void CreatorQuestion::answer(bool yes) {
    // A one-item list stands for yes and an empty one for no; ask looks only at whether the list
    // is empty.
    question_.finish(yes ? QStringList{QStringLiteral("yes")} : QStringList{});
}

QCoro::Task<bool> CreatorQuestion::ask(QString title, QString body, QString confirmText,
                                       QString confirmKey) {
    auto answer = question_.open();
    title_ = std::move(title);
    body_ = std::move(body);
    confirmText_ = std::move(confirmText);
    confirmKey_ = std::move(confirmKey);
    // Signalled after the four texts are set, so bindings read the new question's wording and not
    // the previous one's.
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    const QStringList said = co_await std::move(waiting);
    co_return !said.isEmpty();
}

QCoro::Task<bool> confirmCreator(CreatorQuestion& question, QString title, QString body,
                                 QString confirmText, QString confirmKey) {
    auto asking = question.ask(std::move(title), std::move(body), std::move(confirmText),
                               std::move(confirmKey));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

} // namespace creator
