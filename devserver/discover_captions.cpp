// The caption maker: a stand-in for speech recognition. A transcript set through a dev route is
// copied to each video reel at submit; the first captions request after the reel's due time turns
// the lines into cues spread evenly over the video, or into no captions without a transcript.
#include "db.h"
#include "discover.h"
#include "util.h"

#include <algorithm>

namespace devsrv::discover {

namespace {

// Limits how many lines a short video can take: spreadCues makes at most one cue per 500 ms.
constexpr qint64 kShortestCueMs = 500;

// Writes a WebVTT time, hours first and zero-padded: 3725045 ms becomes 01:02:05.045.
QString vttTime(qint64 ms) {
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The server's own writer, so the app's reader is tested against a second hand.
QString spreadCues(const QStringList& lines, qint64 durationMs) {
    // Lines beyond the limit are dropped from the end: 10 lines over 3000 ms keep the first 6. No
    // lines, or a video under 500 ms, gives an empty text, which makeDueCaptions stores as "none".
    const qint64 fit = std::min<qint64>(lines.size(), durationMs / kShortestCueMs);
    if (fit <= 0)
        return {};
    QString out = QStringLiteral("WEBVTT\n");
    for (qint64 i = 0; i < fit; ++i) {
        // Multiplying before dividing leaves no gaps and ends the last cue exactly at the
        // duration: 3 lines over 10000 ms run 0-3333, 3333-6666 and 6666-10000.
        const qint64 start = i * durationMs / fit;
        const qint64 end = (i + 1) * durationMs / fit;
        // simplified() folds line breaks into spaces, since a blank line inside the text would end
        // the cue early. The three texts go in with one arg() call, so a "%1" within a line stays
        // as it is.
        out += QStringLiteral("\n%1 --> %2\n%3\n")
                   .arg(vttTime(start), vttTime(end), lines[int(i)].simplified());
    }
    return out;
}

// Reads back what setTranscript stored. Text that is no JSON array gives no lines, and entries
// that aren't strings are skipped.
QStringList linesFrom(const QString& text) {
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    QStringList out;
    if (parsed.is_array())
        for (const Json& v : parsed)
            if (v.is_string())
                out << QString::fromStdString(v.get<std::string>());
    return out;
}

// Keeps one row per reel, overwriting state and text together so that no old text remains under a
// new state. An empty text is stored as NULL.
void setCaptions(Core& c, const QString& reelId, const QString& state, const QString& vtt) {
    c.db->run(QStringLiteral("INSERT INTO d_captions (reel_id, state, vtt) VALUES (?, ?, ?) ON "
                             "CONFLICT (reel_id) DO UPDATE SET state = excluded.state, vtt = "
                             "excluded.vtt"),
              {reelId, state, vtt.isEmpty() ? QVariant() : QVariant(vtt)});
}

} // namespace

// The transcript is a single row with id 1, so a new one replaces the old. Jobs already made keep
// their own copy.
void setTranscript(Core& c, const QStringList& lines) {
    if (lines.isEmpty()) {
        c.db->run(QStringLiteral("DELETE FROM d_caption_transcript"));
        return;
    }
    Json array = Json::array();
    for (const QString& line : lines)
        array.push_back(line.toStdString());
    c.db->run(QStringLiteral("INSERT INTO d_caption_transcript (id, lines) VALUES (1, ?) ON "
                             "CONFLICT (id) DO UPDATE SET lines = excluded.lines"),
              {QString::fromStdString(array.dump())});
}

void onSubmitted(Core& c, const ReelRow& reel) {
    if (reel.kind != QLatin1String("video"))
        return;
    const QVariant transcript =
        c.db->scalar(QStringLiteral("SELECT lines FROM d_caption_transcript WHERE id = 1"));
    // Without a transcript the job still runs, with an empty list, and ends as "none".
    const QString lines =
        transcript.isValid() && !transcript.isNull() ? transcript.toString() : QStringLiteral("[]");
    // Submitting again replaces the job and restarts its wait; a setting of 30 seconds makes it
    // due 30000 ms from now.
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO d_caption_jobs (reel_id, due_at, "
                             "duration_ms, lines) VALUES (?, ?, ?, ?)"),
              {reel.id, c.now() + c.cfg.captionsAfterS * 1000, reel.durationMs, lines});
    setCaptions(c, reel.id, QStringLiteral("pending"), QString());
}

// No timer is involved: the work is done when a caller asks. Without a job, or before its due
// time, nothing changes, so repeated calls do no harm.
void makeDueCaptions(Core& c, const QString& reelId) {
    Rows q = c.db->run(QStringLiteral("SELECT due_at, duration_ms, lines FROM d_caption_jobs "
                                      "WHERE reel_id = ?"),
                       {reelId});
    if (!q.next())
        return;
    const qint64 due = q.value(0).toLongLong();
    const qint64 duration = q.value(1).toLongLong();
    const QStringList lines = linesFrom(q.value(2).toString());
    q.finish();
    if (c.now() < due)
        return;
    const QString vtt = spreadCues(lines, duration);
    setCaptions(c, reelId, vtt.isEmpty() ? QStringLiteral("none") : QStringLiteral("ready"), vtt);
    // The job goes last: if storing the captions fails, it is still there for the next call.
    c.db->run(QStringLiteral("DELETE FROM d_caption_jobs WHERE reel_id = ?"), {reelId});
}

void addCaptionRoutes(Core& core) {
    Core* c = &core;
    core.add("POST", "/dev/discover/captions", Guard::Dev, [c](Ctx& x) {
        setTranscript(*c, reqStrList(x.body, "lines"));
        return Reply::none(204);
    });

    core.add("POST", "/dev/discover/reels/{id}/captions", Guard::Dev, [c](Ctx& x) {
        const auto r = loadReel(*c, x.param("id"));
        if (!r)
            throw Fail{404, "not_found"};
        const QString state = reqStr(x.body, "state");
        static const QStringList states{QStringLiteral("pending"), QStringLiteral("ready"),
                                        QStringLiteral("none")};
        if (!states.contains(state))
            badRequest();
        const QString vtt = optStr(x.body, "vtt").value_or(QString());
        // Both sides must agree: "ready" needs a text, while "pending" and "none" must come
        // without one.
        if ((state == QLatin1String("ready")) != !vtt.isEmpty())
            badRequest();
        // Drops a waiting job, or makeDueCaptions would later overwrite the state set here. A reel
        // set to "pending" this way therefore stays so until it is set or submitted again.
        c->db->run(QStringLiteral("DELETE FROM d_caption_jobs WHERE reel_id = ?"), {r->id});
        setCaptions(*c, r->id, state, vtt);
        return Reply::none(204);
    });
}

} // namespace devsrv::discover
