/*
 * Builds a set of attachment operations that need no native library and whose output can be
 * predicted. Encrypting flips the bytes behind a 4-byte tag, and decrypting checks the digest
 * before it flips them back, so a damaged blob fails as a test expects. The key is a constant that
 * decryption ignores.
 */
#include "fake_attachment_crypto.h"

#include "bridge/mls_records.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <stdexcept>

namespace attachment_test {

namespace {

// XOR with a constant undoes itself, so one function serves both directions: 0x41 becomes 0x1b and
// then 0x41 again. It works on its own copy of the bytes.
Bytes flip(Bytes b) {
    for (char& c : b)
        c = char(c ^ 0x5a);
    return b;
}

void count(int* opens) {
    if (opens)
        ++*opens;
}

} // namespace

Bytes sha(const Bytes& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The lambdas keep the pointer, so the counter must outlive the returned object.
AttachmentCrypto fakeCrypto(int* opens) {
    AttachmentCrypto c;
    c.encrypt = [](Bytes p) -> QCoro::Task<SealedAttachment> {
        const Bytes blob = "BLOB" + flip(p);
        co_return SealedAttachment{Bytes(32, 'k'), sha(blob), blob};
    };
    c.decrypt = [opens](Bytes, Bytes digest, Bytes blob) -> QCoro::Task<Bytes> {
        // Counted before the check, so failed attempts are included.
        count(opens);
        if (sha(blob) != digest || !blob.startsWith("BLOB"))
            throw std::runtime_error("attachment");
        co_return flip(blob.mid(4));
    };
    c.encryptFile = [](QString in, QString out) -> QCoro::Task<SealedAttachmentFile> {
        QFile i(in);
        if (!i.open(QIODevice::ReadOnly))
            throw std::runtime_error("attachment file: input");
        const Bytes blob = "BLOB" + flip(i.readAll());
        QFile o(out);
        if (!o.open(QIODevice::WriteOnly))
            throw std::runtime_error("attachment file: output");
        o.write(blob);
        // The size is that of the blob, four more than the input.
        co_return SealedAttachmentFile{Bytes(32, 'k'), sha(blob), uint64_t(blob.size())};
    };
    c.decryptFile = [opens](Bytes, Bytes digest, QString in, QString out) -> QCoro::Task<uint64_t> {
        count(opens);
        QFile i(in);
        i.open(QIODevice::ReadOnly);
        const Bytes blob = i.readAll();
        // Checked before the output is opened, so a mismatch creates no plain file.
        if (sha(blob) != digest)
            throw std::runtime_error("attachment file: digest");
        QFile o(out);
        o.open(QIODevice::WriteOnly);
        o.write(flip(blob.mid(4)));
        co_return uint64_t(blob.size() - 4);
    };
    c.seal = [](QString label, Bytes data) -> QCoro::Task<Bytes> {
        // The label goes in front of the data, so opening under another label throws.
        co_return label.toUtf8() + "|" + data;
    };
    c.open = [](QString label, Bytes sealed) -> QCoro::Task<Bytes> {
        const Bytes prefix = label.toUtf8() + "|";
        if (!sealed.startsWith(prefix))
            throw std::runtime_error("sealed");
        co_return sealed.mid(prefix.size());
    };
    return c;
}

} // namespace attachment_test
