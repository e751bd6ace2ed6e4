// The key setup page: the password rules and their error texts, the strength table, and the code
// that must be confirmed as written down.
#include "backup/backup_key_setup_page.h"
#include "backup/backup_keys.h"

#include <gtest/gtest.h>

namespace {

// An empty choice can mean "not closed yet" or "closed by the back button", so it has to be read
// together with closes.
struct KeySetupOutcome {
    int closes = 0;
    std::optional<BackupKeyChoice> choice;
};

// The callback keeps a reference, so the outcome must outlive the page; declaring it before the
// page ensures that. A second call would overwrite the stored choice as well as raise the count.
BackupKeySetupPage::Done recordInto(KeySetupOutcome& outcome) {
    return [&outcome](std::optional<BackupKeyChoice> choice) {
        ++outcome.closes;
        outcome.choice = std::move(choice);
    };
}

} // namespace

TEST(PasswordStrength, LengthAndCharacterClassesGiveTheStep) {
    // The one-class rows sit on both sides of each length edge: 7 and 8, 11 and 12, 15 and 16.
    // More classes lift a password at the same length: at eight, one class gives 1 and three give
    // 2; at twelve, one gives 2 and four give 3.
    const std::pair<const char*, int> rows[] = {
        {"", 0},
        {"abcdefg", 0},                      // 7: too short
        {"abcdefgh", 1},                     // eight lower-case letters
        {"Abcdefg1", 2},                     // a capital, small letters and a digit
        {"abcdefghijklmnop", 3},             // sixteen of one class
        {"Abcdefghij1!", 3},                 // twelve over all four classes
        {"abcdefghijk", 1},                  // eleven of one class
        {"abcdefghijkl", 2},                 // twelve, one class
        {"abcdefghijklmno", 2},              // fifteen, one class
        {"ABCDEFGH12", 1},                   // two classes
        {"\u00e9\u00e9\u00e9\u00e9aaaa", 1}, // letters outside ASCII count as other
    };
    // Decoding matters here: the accented row is eight characters but twelve UTF-8 bytes, and a
    // count of bytes would reach the next length step.
    for (const auto& [text, strength] : rows)
        EXPECT_EQ(passwordStrength(QString::fromUtf8(text)), strength) << text;
    // Four emoji are eight UTF-16 units.
    EXPECT_EQ(passwordStrength(QString::fromUtf8("\U0001F600\U0001F601\U0001F602\U0001F603")), 1);
}

TEST(BackupKeySetup, ATooShortPasswordShowsOnlyTheLengthErrorAndStays) {
    KeySetupOutcome outcome;
    BackupKeySetupPage page(recordInto(outcome), nullptr);
    EXPECT_FALSE(page.codeShown());
    EXPECT_FALSE(page.strengthShown());
    // Seven characters, one under the minimum, with a repeat that differs: both errors could
    // apply, so the result shows that length is checked first.
    page.setPassword("seven77");
    page.setRepeat("different");
    EXPECT_EQ(page.passwordError(), "") << "not tried yet";
    EXPECT_TRUE(page.strengthShown());
    // The hint by the strength display follows typing, while the error with the same words waits
    // for a submit.
    EXPECT_EQ(page.strengthText(), "At least 8 characters");
    page.submitPassword();
    EXPECT_EQ(page.passwordError(), "At least 8 characters");
    EXPECT_EQ(page.repeatError(), "") << "no mismatch while the password is too short";
    EXPECT_EQ(outcome.closes, 0);
}

TEST(BackupKeySetup, AMismatchStaysUntilTheRepeatIsCorrected) {
    KeySetupOutcome outcome;
    BackupKeySetupPage page(recordInto(outcome), nullptr);
    page.setPassword("correct horse");
    page.setRepeat("correct hors");
    page.submitPassword();
    EXPECT_EQ(page.repeatError(), "The passwords don't match");
    EXPECT_EQ(page.passwordError(), "");
    EXPECT_EQ(outcome.closes, 0);

    page.setRepeat("correct horse");
    page.submitPassword();
    // ASSERT, because the lines below dereference the choice.
    ASSERT_EQ(outcome.closes, 1);
    ASSERT_TRUE(outcome.choice.has_value());
    EXPECT_EQ(outcome.choice->password, "correct horse");
    EXPECT_FALSE(outcome.choice->code.has_value());
    // A second report from here would also replace the stored password with an empty choice.
    page.back();
    EXPECT_EQ(outcome.closes, 1) << "the page closes once";
}

TEST(BackupKeySetup, TheCodeContinuesOnlyWhileTickedAndReturnsBareDigits) {
    KeySetupOutcome outcome;
    int made = 0;
    const QStringList codes{BackupKeyCode::generate(), BackupKeyCode::generate()};
    // Hands out codes[0], then codes[1], so the shown text tells which call produced it. A page
    // that asked for a code before useCode would show codes[1] first.
    BackupKeySetupPage page(recordInto(outcome), nullptr, [&] { return codes[made++ % 2]; });
    page.setPassword("kept while away");
    page.useCode();
    EXPECT_TRUE(page.codeShown());
    EXPECT_EQ(page.codeText(), BackupKeyCode::format(codes[0]));
    EXPECT_EQ(page.codeText().size(), 79) << "16 groups of 4 and 15 spaces";
    EXPECT_FALSE(page.written());
    page.continueWithCode();
    EXPECT_EQ(outcome.closes, 0) << "disabled until ticked";
    page.setWritten(true);
    page.setWritten(false);
    page.continueWithCode();
    EXPECT_EQ(outcome.closes, 0) << "unticking disables it again";

    // Back to the password and again: a new code, to be confirmed again.
    page.setWritten(true);
    // Leaving with the box ticked is what gives the later written() check its meaning: the tick
    // must not carry over to a code the user has not seen.
    page.usePassword();
    EXPECT_FALSE(page.codeShown());
    EXPECT_TRUE(page.strengthShown()) << "the password is as it was";
    page.useCode();
    EXPECT_EQ(page.codeText(), BackupKeyCode::format(codes[1]));
    EXPECT_FALSE(page.written());
    page.setWritten(true);
    page.continueWithCode();
    ASSERT_EQ(outcome.closes, 1);
    // The result is the generator's 64 digits, not the grouped text on the page.
    EXPECT_EQ(outcome.choice->code, codes[1]);
    EXPECT_FALSE(outcome.choice->code->contains(' '));
    EXPECT_FALSE(outcome.choice->password.has_value());
}

TEST(BackupKeySetup, TheBackButtonReturnsNothing) {
    KeySetupOutcome outcome;
    BackupKeySetupPage page(recordInto(outcome), nullptr);
    // A valid, matching pair is filled in, so the empty choice can only come from going back, and
    // the later submit is held off only because the page has already closed.
    page.setPassword("correct horse");
    page.setRepeat("correct horse");
    page.back();
    EXPECT_EQ(outcome.closes, 1);
    EXPECT_FALSE(outcome.choice.has_value());
    page.submitPassword();
    EXPECT_EQ(outcome.closes, 1);
}
