#pragma once

#include "crypto/verifier.h"

class ChatEngine;

// The engine as the verifier sees it: the conversation's members and their signature keys.
class EngineKeys final : public VerifierEngine {
public:
    explicit EngineKeys(ChatEngine& engine)
        : engine_(engine) {}
    QString ownAccountId() const override;
    bool hasThread(const QString& conversationId) const override;
    QString peerOf(const QString& conversationId) const override;
    QCoro::Task<MemberKeys> memberKeys(QString conversationId,
                                       std::optional<QString> account) override;

private:
    ChatEngine& engine_;
};
