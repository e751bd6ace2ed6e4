#pragma once

class ShellL10n;

// The shell catalogue in English, for models built before or without a scope of their own.
const ShellL10n& englishShellTexts();
