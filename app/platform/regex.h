#pragma once

#include <QRegularExpression>
#include <QString>

// True when the whole of s matches re. QRegularExpression's "$" also matches before a final
// "\n", and a plain match() takes the first alternative that fits a prefix, so the pattern is
// anchored instead. Compiles the anchored form on every call: use Pattern for repeated checks.
bool fullMatch(const QRegularExpression& re, const QString& s);

// A pattern compiled once for whole-input matching. The body carries no "^" or "$".
// "\d" and "\s" stay ASCII unless UseUnicodePropertiesOption is given.
class Pattern {
public:
    explicit Pattern(const QString& body, QRegularExpression::PatternOptions options = {});

    bool matches(const QString& s) const { return re_.match(s).hasMatch(); }
    const QRegularExpression& regex() const { return re_; }

private:
    QRegularExpression re_;
};

namespace patterns {

// A UUID in lower case, 8-4-4-4-12, any version: the only ids that may name local files.
const Pattern& uuidLower();
// A lower-case version-4 UUID with its variant bits.
const Pattern& uuidV4Lower();
// A group topic id: 1 to 16 lower-case letters or digits.
const Pattern& topicId();
// A phone number in E.164 form: "+", no leading zero, 7 to 15 digits.
const Pattern& e164();

} // namespace patterns
