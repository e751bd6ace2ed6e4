#pragma once

class ShellL10n;

// The shell's texts in the app's language, for the state objects that have no QML scope.
const ShellL10n& shellTexts();
