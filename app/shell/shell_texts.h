#pragma once

class ShellL10n;

// The shell's English texts, for the state objects that have no scope language to follow.
const ShellL10n& shellTexts();
