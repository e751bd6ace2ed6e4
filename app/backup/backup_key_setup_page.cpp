/*
 * Backs a page on which the user picks either a typed password or a generated code as the backup
 * key. Whether code_ holds a value tells the two ways apart: useCode() fills it, usePassword()
 * empties it. Setters and steps change the state and mostly emit changed(), after which the
 * getters compute labels, errors and strength afresh. Both ways, and back(), end in close(), which
 * reports the outcome through done_ at most once.
 */
#include "backup/backup_key_setup_page.h"

#include "backup/backup_keys.h"
#include "l10n/shell/shell_l10n.h"
#include "settings/settings_blocks.h"
#include "theme/tokens.h"

namespace {

constexpr int kMinPassword = 8;

// Overwrites the characters in place before the string lets go of its buffer.
void wipe(QString& text) {
    text.fill(QChar(u'0'));
    text.clear();
}

} // namespace

// Returns 0 for too short, then 1 to 3. Length gives 1 below 12 characters and 2 from 12; 16
// characters or three character classes add one. So eight lower-case letters score 1, "abcdefg1A"
// scores 2 (nine characters, three classes), and sixteen lower-case letters score 3.
int passwordStrength(const QString& password) {
    const qsizetype length = password.size();
    if (length < kMinPassword)
        return 0;
    bool lower = false, upper = false, digit = false, other = false;
    // Only ASCII letters and digits have classes of their own; everything else, accented letters
    // included, counts as other.
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            lower = true;
        else if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (u >= u'0' && u <= u'9')
            digit = true;
        else
            other = true;
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    int strength = length < 12 ? 1 : 2;
    if (length >= 16 || classes >= 3)
        ++strength;
    return std::min(strength, 3);
}

BackupKeySetupPage::BackupKeySetupPage(Done done, const ShellL10n* texts, Generate generate,
                                       QObject* parent)
    : QObject(parent)
    , done_(std::move(done))
    , texts_(texts)
    , generate_(std::move(generate)) {
    // strengthColour() reads the theme's tokens, so a theme change has to reach the page's
    // listeners as well.
    connect(&Tokens::instance(), &Tokens::changed, this, &BackupKeySetupPage::changed);
}

BackupKeySetupPage::~BackupKeySetupPage() {
    wipe(password_);
    wipe(repeat_);
    if (code_)
        wipe(*code_);
}

const ShellL10n& BackupKeySetupPage::texts() const {
    return shellTextsOr(texts_);
}

QString BackupKeySetupPage::title() const {
    return texts().backupChooseKey();
}
QString BackupKeySetupPage::backLabel() const {
    return texts().settingsBack();
}
QString BackupKeySetupPage::warning() const {
    return texts().backupLostWarning();
}
QString BackupKeySetupPage::passwordLabel() const {
    return texts().backupPasswordLabel();
}
QString BackupKeySetupPage::repeatLabel() const {
    return texts().backupPasswordRepeat();
}
QString BackupKeySetupPage::continueLabel() const {
    return texts().continueButton();
}
QString BackupKeySetupPage::useKeyLabel() const {
    return texts().backupUseKey();
}
QString BackupKeySetupPage::useKeyHint() const {
    return texts().backupUseKeyHint();
}
QString BackupKeySetupPage::keyTitle() const {
    return texts().backupKeyTitle();
}
QString BackupKeySetupPage::keyShownOnce() const {
    return texts().backupKeyShownOnce();
}
QString BackupKeySetupPage::writtenLabel() const {
    return texts().backupKeyWritten();
}
QString BackupKeySetupPage::usePasswordLabel() const {
    return texts().backupUsePassword();
}

QString BackupKeySetupPage::passwordError() const {
    // Stays silent until the first submit, so the user is not faulted while still typing.
    if (tried_ && password_.size() < kMinPassword)
        return texts().backupPasswordTooShort(kMinPassword);
    return {};
}

QString BackupKeySetupPage::repeatError() const {
    // Requires a long enough password, so this error and the one for length never show together.
    if (tried_ && password_.size() >= kMinPassword && repeat_ != password_)
        return texts().backupPasswordMismatch();
    return {};
}

QColor BackupKeySetupPage::strengthColour() const {
    switch (strength()) {
    case 2:
        return QColor::fromRgba(0xFFE8890C); // orange
    case 3:
        return Tokens::instance().confirm();
    // Covers 1 as well as 0; strengthText() tells those two apart.
    default:
        return Tokens::instance().danger();
    }
}

QString BackupKeySetupPage::strengthText() const {
    switch (strength()) {
    case 1:
        return texts().backupStrengthWeak();
    case 2:
        return texts().backupStrengthFair();
    case 3:
        return texts().backupStrengthStrong();
    default:
        return texts().backupPasswordTooShort(kMinPassword);
    }
}

QString BackupKeySetupPage::codeText() const {
    return code_ ? BackupKeyCode::format(*code_) : QString();
}

void BackupKeySetupPage::setPassword(const QString& text) {
    if (text == password_)
        return;
    wipe(password_);
    password_ = text;
    emit changed();
}

void BackupKeySetupPage::setRepeat(const QString& text) {
    wipe(repeat_);
    repeat_ = text;
}

void BackupKeySetupPage::submitPassword() {
    if (!done_)
        return;
    // Set before the signal, so that listeners reading the error getters already see the messages
    // for this attempt.
    tried_ = true;
    emit changed();
    if (password_.size() < kMinPassword || repeat_ != password_)
        return;
    close(BackupKeyChoice{password_, std::nullopt});
}

void BackupKeySetupPage::useCode() {
    if (code_)
        wipe(*code_);
    code_ = generate_ ? generate_() : BackupKeyCode::generate();
    // The confirmation belongs to one code, so a new code must be confirmed again before
    // continueWithCode() accepts it.
    written_ = false;
    emit changed();
}

void BackupKeySetupPage::setWritten(bool on) {
    if (on == written_)
        return;
    written_ = on;
    emit changed();
}

void BackupKeySetupPage::continueWithCode() {
    if (!code_ || !written_ || !done_)
        return;
    close(BackupKeyChoice{std::nullopt, *code_});
}

// Drops the code and its confirmation but leaves the typed password and its repeat as they were.
void BackupKeySetupPage::usePassword() {
    if (!code_)
        return;
    wipe(*code_);
    code_.reset();
    written_ = false;
    emit changed();
}

void BackupKeySetupPage::back() {
    // An empty choice tells the callback that the user left without picking a key.
    close(std::nullopt);
}

void BackupKeySetupPage::close(std::optional<BackupKeyChoice> choice) {
    // The callback is moved out before it runs, so a second or re-entrant close() finds done_
    // empty and does nothing. No member is touched after the call.
    if (Done done = std::exchange(done_, nullptr))
        done(std::move(choice));
}
