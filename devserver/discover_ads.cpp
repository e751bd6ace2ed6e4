// Discover ads: sponsored reels in feeds and search, and what viewers do with an ad.
#include "discover.h"
#include "util.h"

namespace devsrv::discover {

std::optional<Json> sponsoredReel(Core&, const Actor&, const QString&, const QString&,
                                  const QStringList&) {
    return std::nullopt;
}

} // namespace devsrv::discover
