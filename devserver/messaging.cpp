#include "core.h"
namespace devsrv {
void addMessagingRoutes(Core&) {}
} // namespace devsrv
