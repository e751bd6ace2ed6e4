#include "shell/update_source.h"

DesktopUpdateSource* updateSource() {
    return nullptr;
}
