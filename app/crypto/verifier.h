#pragma once

#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

class LocalStore;
class MlsVault;

// The signature keys of a conversation's two sides.
struct MemberKeys {
    QList<Bytes> mine;
    QString peer;
    QList<Bytes> theirs;
};

// What the verifier needs of the chat engine.
class VerifierEngine {
public:
    virtual ~VerifierEngine();
    virtual QString ownAccountId() const = 0;
    // Whether the conversation's thread exists.
    virtual bool hasThread(const QString& conversationId) const = 0;
    // The other member of a direct thread.
    virtual QString peerOf(const QString& conversationId) const = 0;
    // Fails with "unknown conversation" for a conversation the engine does not know.
    virtual QCoro::Task<MemberKeys> memberKeys(QString conversationId,
                                               std::optional<QString> account) = 0;
};

class UnknownConversation : public std::runtime_error {
public:
    UnknownConversation()
        : std::runtime_error("unknown conversation") {}
};

// The verifier went away (its account's chat stopped) while a question to it was waiting.
class VerifierClosed : public std::runtime_error {
public:
    VerifierClosed()
        : std::runtime_error("verifier closed") {}
};

// The answer for one peer.
struct SafetyState {
    QString number;
    bool verified = false;
    bool changed = false;
    // The number in pieces of five, for display.
    QStringList groups() const;
};

// For one account: the safety number last seen per peer and whether the user verified it, kept
// sealed in "verified.bin". Emits changed() whenever the user sets a mark.
class Verifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kFile = QStringLiteral("verified.bin");

    Verifier(VerifierEngine& engine, std::shared_ptr<LocalStore> store, MlsVault& vault);
    ~Verifier() override;

    // Records a first sighting, and takes back a verified mark whose number changed.
    QCoro::Task<SafetyState> state(QString conversationId, std::optional<QString> account = {});
    QCoro::Task<void> markVerified(QString conversationId, std::optional<QString> account = {});
    QCoro::Task<void> acknowledge(QString conversationId, std::optional<QString> account = {});

signals:
    void changed();

private:
    struct Record {
        QString number;
        bool verified = false;
    };
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QString peer(const QString& conversationId, const std::optional<QString>& account) const;
    QCoro::Task<QString> current(QString conversationId, std::optional<QString> account);
    QCoro::Task<void> set(QString conversationId, std::optional<QString> account, bool verified);

    VerifierEngine& engine_;
    std::shared_ptr<LocalStore> store_;
    MlsVault& vault_;
    std::optional<QMap<QString, Record>> cache_;
};
