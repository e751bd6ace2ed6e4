#pragma once

#include "app/bridge/native_test_support.h"
#include "chat/expression/expression_store.h"
#include "crypto/mls_vault.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace exprtest {

// A store whose writes fail while `failWrites` is set.
class FlakyWriteStore final : public LocalStore {
public:
    explicit FlakyWriteStore(std::shared_ptr<LocalStore> inner)
        : inner_(std::move(inner)) {}
    bool failWrites = false;

    QCoro::Task<std::optional<Bytes>> read(QString key) override {
        auto r = inner_->read(key);
        co_return co_await std::move(r);
    }
    QCoro::Task<void> write(QString key, Bytes data) override {
        if (failWrites)
            throw std::runtime_error("disk full");
        auto w = inner_->write(key, data);
        co_await std::move(w);
    }
    QCoro::Task<void> remove(QString key) override {
        auto r = inner_->remove(key);
        co_await std::move(r);
    }
    QCoro::Task<bool> exists(QString key) override {
        auto e = inner_->exists(key);
        co_return co_await std::move(e);
    }
    QCoro::Task<QStringList> list(QString folder) override {
        auto l = inner_->list(folder);
        co_return co_await std::move(l);
    }
    QCoro::Task<void> clear(QString folder) override {
        auto c = inner_->clear(folder);
        co_await std::move(c);
    }

private:
    std::shared_ptr<LocalStore> inner_;
};

// A real vault (the native library seals) over a chat folder's "history" in a temp dir.
class ExpressionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
        root = FileLocalStore::create(dir.path(QStringLiteral("chat")));
        history = root->sub(QStringLiteral("history"));
        vault = vaultWithKey('k');
        store = std::make_unique<ExpressionStore>(history, vault);
    }

    // A save still under way would write into the folder that goes with the fixture.
    void TearDown() override {
        if (store)
            kit::await(store->settled());
    }

    std::shared_ptr<MlsVault> vaultWithKey(char fill) {
        return std::make_shared<MlsVault>(nullptr, root, Bytes(32, fill));
    }

    // A new store over the same files, as the next chat start makes it.
    void reopen() {
        if (store)
            kit::await(store->settled());
        store = std::make_unique<ExpressionStore>(history, vault);
        kit::await(store->load());
    }

    QString file(const QString& key) const { return QStringLiteral("chat/history/") + key; }
    Bytes raw(const QString& key) const { return dir.read(file(key)); }
    bool has(const QString& key) const { return QFileInfo::exists(dir.path(file(key))); }

    kit::TempDir dir;
    std::shared_ptr<FileLocalStore> root;
    std::shared_ptr<LocalStore> history;
    std::shared_ptr<MlsVault> vault;
    std::unique_ptr<ExpressionStore> store;
};

// A PNG of one colour.
inline Bytes pngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    Bytes png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Distinct picture bytes for a number.
inline Bytes pictureBytes(int n) {
    return Bytes("picture-") + Bytes::number(n);
}

} // namespace exprtest
