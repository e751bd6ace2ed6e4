// The Discover part of the demo: Alice's and Bob's public profiles, following each other. The
// seed runs at every start and adds only what is missing.
#include "discover.h"
#include "util.h"

namespace devsrv {

void seedDiscoverDemo(Core& c, const QStringList& accounts) {
    struct Profile {
        const char* handle;
        const char* name;
        const char* bio;
    };
    const Profile profiles[] = {
        {"alice", "Alice", "Light, coffee and long walks."},
        {"bob", "Bob", "Trying every bakery in town."},
    };
    QStringList ids;
    Db::Tx tx(*c.db);
    for (int i = 0; i < 2 && i < accounts.size(); ++i) {
        const QString handle = QString::fromLatin1(profiles[i].handle);
        QVariant id =
            c.db->scalar(QStringLiteral("SELECT id FROM d_profiles WHERE handle = ?"), {handle});
        if (!id.isValid() || id.isNull()) {
            id = newUuid();
            c.db->run(QStringLiteral("INSERT INTO d_profiles (id, account_id, handle, "
                                     "display_name, bio, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                      {id, accounts[i], handle, QString::fromUtf8(profiles[i].name),
                       QString::fromUtf8(profiles[i].bio), c.now()});
        }
        ids << id.toString();
    }
    if (ids.size() == 2)
        for (int i = 0; i < 2; ++i)
            c.db->run(QStringLiteral("INSERT OR IGNORE INTO d_follows (follower, followee, at) "
                                     "VALUES (?, ?, ?)"),
                      {ids[i], ids[1 - i], c.now()});
    tx.commit();
}

} // namespace devsrv
