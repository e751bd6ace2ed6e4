#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// Raw bytes in the app: keys, digests, tokens, blobs.
using Bytes = QByteArray;

// Lower-case hexadecimal, two digits per byte.
QString toHex(const Bytes& bytes);

// Even length and hexadecimal digits only (either case); anything else gives nothing.
std::optional<Bytes> fromHexStrict(QStringView text);

// Compares in time independent of where the contents differ, for tags and tokens.
// Different lengths compare unequal at once: lengths are not secret.
bool equalBytes(const Bytes& a, const Bytes& b);
