/*
 * Defines the one process-wide flag that other sources reach through the extern declaration.
 */
#include "l10n/app_text_rtl.h"

std::atomic<bool> appTextRtl{false};
