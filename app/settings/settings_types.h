#pragma once

// Registers the settings pages' QML types and singletons once; the shell's registration calls it.
void registerSettingsTypes();
