#include "core.h"
namespace devsrv {
void addMediaRoutes(Core&) {}
} // namespace devsrv
