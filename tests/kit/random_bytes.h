#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <cstring>

namespace kit {

// n bytes of test data, every byte written (a size that is not a multiple of 4 included).
inline QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    auto* gen = QRandomGenerator::global();
    for (qsizetype i = 0; i < n; i += 4) {
        const quint32 v = gen->generate();
        std::memcpy(out.data() + i, &v, size_t(std::min<qsizetype>(4, n - i)));
    }
    return out;
}

} // namespace kit
