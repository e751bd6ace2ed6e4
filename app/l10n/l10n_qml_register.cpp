#include "l10n/l10n_qml_register.h"

// Defined by the QML type registration of this module, which registers itself when linked.
void qml_register_types_Varnok_L10n();

void registerL10nQml() {
    // The static library would drop the registration unit unless something refers to it.
    void (*volatile keep)() = &qml_register_types_Varnok_L10n;
    (void)keep;
}
