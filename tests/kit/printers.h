#pragma once

// GoogleTest would print Qt strings as raw object bytes. These printers write them as quoted text
// and escape what cannot be seen (controls, invisible spaces, lone surrogates), so a failing
// comparison of two strings that differ only in U+00A0 or U+FEFF shows where they differ.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <ostream>

namespace kit::detail {
void printText(const QString& text, std::ostream* os);
void printBytes(const QByteArray& bytes, std::ostream* os);
} // namespace kit::detail

inline void PrintTo(const QString& text, std::ostream* os) {
    kit::detail::printText(text, os);
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    kit::detail::printBytes(bytes, os);
}

inline void PrintTo(QChar c, std::ostream* os) {
    kit::detail::printText(QString(c), os);
}
