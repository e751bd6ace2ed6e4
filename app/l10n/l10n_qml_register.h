#pragma once

// Makes sure the Varnok.L10n types are linked in and registered; call before loading QML.
void registerL10nQml();
