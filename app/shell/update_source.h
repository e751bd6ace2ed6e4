#pragma once

class DesktopUpdateSource;

// Where the app looks for updates: nothing under the test harness, and nothing in every run until
// the desktop update check exists, so the home shell never prompts for an update.
DesktopUpdateSource* updateSource();
