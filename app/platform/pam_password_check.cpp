/*
 * Asks PAM about a user's password without blocking the calling thread. Both queries encode the
 * names, run one transaction on a worker through QtConcurrent and await its result. During the
 * transaction PAM calls back into converse, which reads its answers from a name and password pair
 * owned by runPam.
 */
#include "platform/pam_password_check.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace {

// Answers every hidden prompt with the password and every visible one with the user's name;
// messages need no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    // Bounds the count before it sizes the allocation below.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    const auto* secrets = static_cast<const std::pair<QByteArray, QByteArray>*>(data);
    // PAM releases the answers with free, so they must come from the malloc family. Zeroed entries
    // also leave unanswered messages null, which the cleanup below relies on.
    auto* out = static_cast<pam_response*>(calloc(size_t(count), sizeof(pam_response)));
    if (!out)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = secrets->second.constData();
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = secrets->first.constData();
            break;
        default:
            break;
        }
        // On failure PAM gets no array to release, so the answers made so far are wiped and freed
        // here: failing at i = 2 clears entries 0 and 1.
        if (answer && !(out[i].resp = strdup(answer))) {
            for (int j = 0; j < i; ++j) {
                if (out[j].resp) {
                    explicit_bzero(out[j].resp, strlen(out[j].resp));
                    free(out[j].resp);
                }
            }
            free(out);
            return PAM_BUF_ERR;
        }
    }
    *responses = out;
    return PAM_SUCCESS;
}

// Runs one PAM transaction; with no password it only starts and ends one.
bool runPam(const QByteArray& service, const QByteArray& user, QByteArray* password) {
    // The order matters: converse reads first as the name and second as the password. PAM keeps a
    // pointer to this pair, so it must live until pam_end.
    std::pair<QByteArray, QByteArray> secrets{user, password ? *password : QByteArray()};
    pam_conv conversation{&converse, &secrets};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.constData(), user.constData(), &conversation, &handle);
    bool ok = status == PAM_SUCCESS;
    if (ok && password)
        ok = (status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK)) ==
             PAM_SUCCESS;
    // A failed pam_start can leave no handle to end. The last status goes to pam_end because
    // modules see it in their cleanup.
    if (handle)
        pam_end(handle, status);
    secrets.second.fill('\0');
    if (password)
        password->fill('\0');
    return ok;
}

} // namespace

QString currentUserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives result 0 and a null pointer, so both are checked. An entry
    // larger than the buffer also ends in an empty name.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

PamPasswordCheck::PamPasswordCheck(QString service, QString user)
    : service_(std::move(service))
    , user_(user.isEmpty() ? currentUserName() : std::move(user)) {}

QCoro::Task<bool> PamPasswordCheck::available() {
    if (user_.isEmpty())
        co_return false;
    const QByteArray service = service_.toUtf8();
    const QByteArray user = user_.toLocal8Bit();
    auto starting = QtConcurrent::run([service, user] { return runPam(service, user, nullptr); });
    const bool ok = co_await std::move(starting);
    co_return ok;
}

QCoro::Task<bool> PamPasswordCheck::verify(QString password) {
    if (user_.isEmpty() || password.isEmpty())
        co_return false;
    const QByteArray service = service_.toUtf8();
    const QByteArray user = user_.toLocal8Bit();
    // Shared rather than captured by value, so that runPam can overwrite the very bytes the
    // closure holds; a plain capture would be const there.
    auto secret = std::make_shared<QByteArray>(password.toUtf8());
    password.fill(QChar(u'\0'));
    // A wrong password may take seconds: the stack's fail delay runs on the worker.
    auto checking =
        QtConcurrent::run([service, user, secret] { return runPam(service, user, secret.get()); });
    const bool ok = co_await std::move(checking);
    co_return ok;
}
