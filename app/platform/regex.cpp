/*
 * Matches whole strings by wrapping patterns in anchors. The shared patterns are built on first
 * use and live until exit, so their references stay valid.
 */
#include "platform/regex.h"

bool fullMatch(const QRegularExpression& re, const QString& s) {
    // The options must be carried over, or a case-insensitive pattern would turn case-sensitive.
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()),
                                      re.patternOptions());
    return anchored.match(s).hasMatch();
}

Pattern::Pattern(const QString& body, QRegularExpression::PatternOptions options)
    : re_(QRegularExpression::anchoredPattern(body), options) {
    re_.optimize();
}

namespace patterns {

const Pattern& uuidLower() {
    static const Pattern p(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return p;
}

const Pattern& uuidV4Lower() {
    static const Pattern p(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    return p;
}

const Pattern& topicId() {
    static const Pattern p(QStringLiteral("[a-z0-9]{1,16}"));
    return p;
}

const Pattern& e164() {
    // One non-zero digit plus 6 to 14 more makes 7 to 15.
    static const Pattern p(QStringLiteral("\\+[1-9][0-9]{6,14}"));
    return p;
}

} // namespace patterns
