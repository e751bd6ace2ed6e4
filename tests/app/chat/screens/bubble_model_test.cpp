/*
 * Checks how a chat message becomes a bubble row, and how the rows follow a changing list of
 * messages. build() combines a message, the BubbleContext of its chat, the current time, and the
 * names and messages known to the engine; update() takes a whole list and reports the differences
 * as Qt model signals. The tests change the message, the context or the engine and then compare
 * fields of the BubbleRow. Expected times rest on the fixture's clock, which starts at midnight on
 * 1 January, and on the zone being UTC.
 */
#include "chat/bubble_model.h"
#include "kit/scoped_env.h"
#include "screen_fixture.h"

#include <QSignalSpy>

namespace {

class Bubbles : public ScreenFixture {
protected:
    // Rows show local time, so the zone is pinned. Otherwise the 09:05 expected below would shift
    // with the machine's zone.
    kit::ScopedEnv tz{"TZ", "UTC"};
    BubbleModel model{engine, ctx};
    // Filled by position, so adding or moving a field in BubbleContext shifts these values, and
    // between neighbouring bools the compiler would not notice. Tests copy it and change single
    // fields by name.
    BubbleContext direct_{QStringLiteral("dm"), false, false, false, true, true, false, {}, {}};

    // The time is read from the clock during the call, so a test that cares about it has to
    // advance the clock first.
    ChatMessage own(const QString& id, MessageStatus s = MessageStatus::sent) {
        ChatMessage m;
        m.id = id;
        m.conversationId = QStringLiteral("dm");
        m.sender = kMe;
        m.out = true;
        m.text = QStringLiteral("hello");
        m.sentAt = clock.now();
        m.status = s;
        return m;
    }
    // Starts from own() and turns the direction round. The id gets the sender in front, so it
    // stays distinct from an own message with the same short id.
    ChatMessage theirs(const QString& id) {
        ChatMessage m = own(id);
        m.id = kBob + QLatin1Char('/') + id;
        m.sender = kBob;
        m.out = false;
        return m;
    }
    // Passes the present time of the clock, which decides whether meta shows a time or a date.
    BubbleRow build(const ChatMessage& m, const BubbleContext& c) {
        return model.build(m, c, clock.now());
    }
    BubbleRow build(const ChatMessage& m) { return build(m, direct_); }
};

TEST_F(Bubbles, StatusTextFollowsDirectionReceiptsAndChatKind) {
    struct Case {
        const char* name;
        MessageStatus status;
        bool out, group;
        int delivered, read;
        const char* text;
    };
    // Direction and status come first: an incoming message shows nothing even with receipts, and
    // sending or failed ignore them. After that read beats delivered, and delivered beats sent.
    // Only a group names the number of readers, so 3 delivered and 2 read give Read by 2, while a
    // direct chat just says Read. The text brings its own leading separator, so it can be appended
    // to the time.
    const Case cases[] = {
        {"sending", MessageStatus::sending, true, false, 0, 0, " · Sending…"},
        {"failed", MessageStatus::failed, true, false, 0, 0, ""},
        {"incoming", MessageStatus::sent, false, false, 1, 1, ""},
        {"group read by two of three", MessageStatus::sent, true, true, 3, 2, " · Read by 2"},
        {"direct read", MessageStatus::sent, true, false, 1, 1, " · Read"},
        {"delivered", MessageStatus::sent, true, true, 1, 0, " · Delivered"},
        {"sent", MessageStatus::sent, true, false, 0, 0, " · Sent"},
    };
    for (const Case& c : cases) {
        ChatMessage m = own(QStringLiteral("m"), c.status);
        m.out = c.out;
        // The receipts are counted by distinct entry, so each one needs a name of its own.
        for (int i = 0; i < c.delivered; ++i)
            m.deliveredTo.insert(QStringLiteral("d%1").arg(i));
        for (int i = 0; i < c.read; ++i)
            m.readBy.insert(QStringLiteral("r%1").arg(i));
        EXPECT_EQ(model.statusText(m, c.group), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST_F(Bubbles, MetaLineCarriesPinTimeEditAndStatusAndFailedShowsRetryInstead) {
    // Midnight plus 9 hours and 5 minutes gives the 09:05 below. This has to come before own(),
    // which reads the clock.
    clock.advance(std::chrono::hours(9) + std::chrono::minutes(5));
    ChatMessage m = own(QStringLiteral("m"));
    m.pinned = true;
    m.editedAt = clock.now();
    EXPECT_EQ(build(m).meta, QStringLiteral("📌 09:05 · edited · Sent"));
    // A failed message loses the whole line, time included, and not just the status part. The
    // retry text takes its place and the bubble is dimmed.
    ChatMessage f = own(QStringLiteral("f"), MessageStatus::failed);
    const BubbleRow r = build(f);
    EXPECT_TRUE(r.meta.isEmpty());
    EXPECT_TRUE(r.retry);
    EXPECT_EQ(r.retryText, QStringLiteral("Not sent. Tap to retry"));
    EXPECT_DOUBLE_EQ(r.opacity, 0.7);
}

TEST_F(Bubbles, CallbacksFollowStatusRequestsAndPermissions) {
    struct Case {
        const char* name;
        MessageStatus status;
        bool deleted, incoming, outgoing, canPost, protectedChat, canReact;
        bool retry, actions, reply, forward, like;
    };
    using S = MessageStatus;
    // After the status come the six inputs, then the five expected callbacks. Retry is offered for
    // failed messages only, and actions vanish only in an incoming request. Reply, forward and
    // like all need a sent, undeleted message outside a request. On top of that reply needs
    // canPost, forward needs an unprotected chat, and like needs canReact, so each of the last
    // three cases switches off exactly one of them.
    const Case cases[] = {
        {"sent", S::sent, false, false, false, true, false, true, false, true, true, true, true},
        {"failed", S::failed, false, false, false, true, false, true, true, true, false, false,
         false},
        {"sending", S::sending, false, false, false, true, false, true, false, true, false, false,
         false},
        {"deleted", S::sent, true, false, false, true, false, true, false, true, false, false,
         false},
        {"incoming request", S::sent, false, true, false, true, false, true, false, false, false,
         false, false},
        {"outgoing request", S::sent, false, false, true, true, false, true, false, true, false,
         false, false},
        {"cannot post", S::sent, false, false, false, false, false, true, false, true, false, true,
         true},
        {"protected", S::sent, false, false, false, true, true, true, false, true, true, false,
         true},
        {"no reactions", S::sent, false, false, false, true, false, false, false, true, true, true,
         false},
    };
    for (const Case& c : cases) {
        // Every case starts from a received message, so retry is shown here to follow the status
        // and not the direction.
        ChatMessage m = theirs(QStringLiteral("m"));
        m.status = c.status;
        m.deleted = c.deleted;
        BubbleContext bc = direct_;
        bc.incomingRequest = c.incoming;
        bc.outgoingRequest = c.outgoing;
        bc.canPost = c.canPost;
        bc.protectedChat = c.protectedChat;
        bc.canReact = c.canReact;
        const BubbleRow r = build(m, bc);
        EXPECT_EQ(r.retry, c.retry) << c.name;
        EXPECT_EQ(r.actions, c.actions) << c.name;
        EXPECT_EQ(r.reply, c.reply) << c.name;
        EXPECT_EQ(r.forward, c.forward) << c.name;
        EXPECT_EQ(r.like, c.like) << c.name;
    }
}

TEST_F(Bubbles, LayoutAndBodyByKind) {
    // The emoji check is handed to the model as a function. The emoji layout expected for plain
    // texts rests on it being set before build().
    model.setBigEmoji(bigEmoji);
    // All attachments share one file name. It turns up as the body of the plain file only, which
    // shows that the other kinds use fixed labels.
    const auto att = [](std::optional<AttachmentKind> kind, const char* mime) {
        Attachment a;
        a.kind = kind;
        a.mime = QString::fromLatin1(mime);
        a.name = QStringLiteral("report.pdf");
        return a;
    };
    struct Case {
        const char* name;
        const char* text;
        std::optional<Attachment> attachment;
        bool deleted, request;
        const char* layout;
        const char* bodyKind;
        const char* body;
    };
    // The order of the checks matters. Deleted wins over everything, so a deleted emoji or sticker
    // goes back to the bubble layout. Next an incoming request hides any attachment, even a
    // sticker that would stand without a bubble. Then the kind decides, and without a kind the
    // MIME type does: image types are photos and the pdf is a file.
    const Case cases[] = {
        {"text", "hello", std::nullopt, false, false, "bubble", "text", "hello"},
        {"fire alone", "🔥", std::nullopt, false, false, "emoji", "emoji", "🔥"},
        {"fire after a word", "hot 🔥", std::nullopt, false, false, "bubble", "text", "hot 🔥"},
        {"deleted fire", "🔥", std::nullopt, true, false, "bubble", "deleted",
         "This message was deleted"},
        {"deleted attachment", "", att(AttachmentKind::sticker, "image/webp"), true, false,
         "bubble", "deleted", "This message was deleted"},
        {"photo in request", "", att(std::nullopt, "image/png"), false, true, "bubble", "hidden",
         "Attachments show once you accept"},
        {"sticker in request", "", att(AttachmentKind::sticker, "image/webp"), false, true,
         "bubble", "hidden", "Attachments show once you accept"},
        {"sticker", "", att(AttachmentKind::sticker, "image/webp"), false, false, "emoji",
         "sticker", "Sticker"},
        {"gif", "", att(AttachmentKind::gif, "image/gif"), false, false, "emoji", "gif", "GIF"},
        {"video note", "", att(AttachmentKind::videoNote, "video/mp4"), false, false, "emoji",
         "videoNote", "Video message"},
        {"voice", "", att(AttachmentKind::voice, "audio/mp4"), false, false, "bubble", "voice",
         "Voice message"},
        {"photo", "", att(std::nullopt, "image/jpeg"), false, false, "bubble", "photo", "Photo"},
        {"file", "", att(std::nullopt, "application/pdf"), false, false, "bubble", "file",
         "report.pdf"},
    };
    for (const Case& c : cases) {
        ChatMessage m = theirs(QStringLiteral("m"));
        m.text = QString::fromUtf8(c.text);
        m.attachment = c.attachment;
        m.deleted = c.deleted;
        BubbleContext bc = direct_;
        bc.incomingRequest = c.request;
        const BubbleRow r = build(m, bc);
        EXPECT_EQ(r.layout, QString::fromLatin1(c.layout)) << c.name;
        EXPECT_EQ(r.bodyKind, QString::fromLatin1(c.bodyKind)) << c.name;
        EXPECT_EQ(r.body, QString::fromUtf8(c.body)) << c.name;
    }
}

TEST_F(Bubbles, OnlySentVoiceMessagesOutsideRequestsCarryTheTranscriptLine) {
    struct Case {
        const char* name;
        std::optional<AttachmentKind> kind;
        bool out;
        MessageStatus status;
        bool deleted, incomingRequest, outgoingRequest;
        bool line;
    };
    // The line needs all of this at once: kind voice, status sent, not deleted, and no request in
    // either direction. Own and received messages are treated alike. Each case after the first two
    // breaks just one condition.
    const Case cases[] = {
        {"own sent voice", AttachmentKind::voice, true, MessageStatus::sent, false, false, false,
         true},
        {"received voice", AttachmentKind::voice, false, MessageStatus::sent, false, false, false,
         true},
        {"still sending", AttachmentKind::voice, true, MessageStatus::sending, false, false, false,
         false},
        {"failed", AttachmentKind::voice, true, MessageStatus::failed, false, false, false, false},
        {"deleted", AttachmentKind::voice, false, MessageStatus::sent, true, false, false, false},
        {"incoming request", AttachmentKind::voice, false, MessageStatus::sent, false, true, false,
         false},
        {"outgoing request", AttachmentKind::voice, true, MessageStatus::sent, false, false, true,
         false},
        {"video note", AttachmentKind::videoNote, true, MessageStatus::sent, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        ChatMessage m = c.out ? own(QStringLiteral("v"), c.status) : theirs(QStringLiteral("v"));
        // theirs() starts out as sent, so the status is set here for both directions.
        m.status = c.status;
        Attachment a;
        a.kind = c.kind;
        // The video note case gets this audio type as well, so the kind alone has to rule it out.
        a.mime = QStringLiteral("audio/mp4");
        m.attachment = a;
        m.deleted = c.deleted;
        BubbleContext bc = direct_;
        bc.incomingRequest = c.incomingRequest;
        bc.outgoingRequest = c.outgoingRequest;
        EXPECT_EQ(build(m, bc).transcriptLine, c.line) << c.name;
    }
}

TEST_F(Bubbles, EmojiOnlyTextsCarryTheirSizeOrMotionAndNoReplyPreview) {
    model.setBigEmoji(bigEmoji);
    struct Case {
        const char* text;
        const char* layout;
        int size;
        const char* animation;
        const char* body;
    };
    // Spaces between emoji are dropped from the body in the emoji layout. With four emoji the text
    // is shown as it is in a normal bubble, and emojiSize falls to 0.
    const Case cases[] = {
        {"🔥", "emoji", 120, "1f525", "🔥"}, {"👍🏽", "emoji", 64, "", "👍🏽"},
        {"😀 😀", "emoji", 52, "", "😀😀"},    {"😀 😀 😀", "emoji", 44, "", "😀😀😀"},
        {"😀😀😀😀", "bubble", 0, "", "😀😀😀😀"},
    };
    for (const Case& c : cases) {
        ChatMessage m = theirs(QStringLiteral("e"));
        m.text = QString::fromUtf8(c.text);
        // No such message exists, yet a bubble still has a reply preview for it. A missing preview
        // in the emoji layout is therefore due to the layout and not to the lost original.
        m.replyTo = MessageRef{kMe, QStringLiteral("gone")};
        const BubbleRow r = build(m);
        EXPECT_EQ(r.layout, QString::fromLatin1(c.layout)) << c.text;
        EXPECT_EQ(r.emojiSize, c.size) << c.text;
        EXPECT_EQ(r.animationCode, QString::fromLatin1(c.animation)) << c.text;
        EXPECT_EQ(r.body, QString::fromUtf8(c.body)) << c.text;
        EXPECT_EQ(r.hasReply, r.layout == QLatin1String("bubble")) << c.text;
    }
}

TEST_F(Bubbles, ReplyPreviewFoundMissingAndForwardedSticker) {
    direct(QStringLiteral("dm"), kBob);
    const ChatMessage target = say(QStringLiteral("dm"), kMe, QStringLiteral("original"));
    // Held by reference, because deleted has to be set on the message the model will look up and
    // not on a copy. The copy called gone is taken afterwards, just for its key.
    ChatMessage& goneRef = say(QStringLiteral("dm"), kBob, QStringLiteral("was here"));
    goneRef.deleted = true;
    const ChatMessage gone = goneRef;

    ChatMessage m = theirs(QStringLiteral("m"));
    // The reply carries only a key. Author and text are looked up when the row is built, so they
    // show the original's present state.
    m.replyTo = target.key();
    BubbleRow r = build(m);
    EXPECT_TRUE(r.replyFound);
    EXPECT_EQ(r.replyAuthor, QStringLiteral("You"));
    EXPECT_EQ(r.replyText, QStringLiteral("original"));
    EXPECT_FALSE(r.replyItalic);

    m.replyTo = gone.key();
    r = build(m);
    EXPECT_EQ(r.replyAuthor, QStringLiteral("Bob"));
    EXPECT_EQ(r.replyText, QStringLiteral("This message was deleted"));
    EXPECT_TRUE(r.replyItalic);

    // An unknown original keeps the preview and says so in its text. hasReply and replyFound are
    // separate for this reason: the first tells that there is a reply, the second that its target
    // was found.
    m.replyTo = MessageRef{kBob, QStringLiteral("never")};
    r = build(m);
    EXPECT_TRUE(r.hasReply);
    EXPECT_FALSE(r.replyFound);
    EXPECT_EQ(r.replyText, QStringLiteral("Original message not available"));

    // replyTo is still set from the step above, so the sticker layout is what suppresses the
    // preview. The forwarded label is not affected by it.
    Attachment sticker;
    sticker.kind = AttachmentKind::sticker;
    m.attachment = sticker;
    m.forwarded = true;
    r = build(m);
    EXPECT_EQ(r.forwardedText, QStringLiteral("Forwarded"));
    EXPECT_FALSE(r.hasReply) << "no reply preview in the emoji style";
}

TEST_F(Bubbles, ReactionsCountInFirstMetOrderWithOwnHighlightAndTappability) {
    ChatMessage m = theirs(QStringLiteral("m"));
    // One entry per account. The thumb is counted for a-account, c-account and the own account,
    // which makes 3, and the heart once.
    m.reactions = {{QStringLiteral("a-account"), QStringLiteral("👍")},
                   {QStringLiteral("b-account"), QStringLiteral("❤️")},
                   {QStringLiteral("c-account"), QStringLiteral("👍")},
                   {kMe, QStringLiteral("👍")}};
    BubbleContext bc = direct_;
    // Puts the row into the conversation for which the engine has reactions switched off. Adding
    // the heart is then barred, while the own thumb stays tappable so it can be taken back.
    bc.conversationId = QStringLiteral("quiet");
    engine.noReactions.insert(QStringLiteral("quiet"));
    const BubbleRow r = build(m, bc);
    ASSERT_EQ(r.reactions.size(), 2);
    EXPECT_EQ(r.reactions[0].text, QStringLiteral("👍 3"));
    EXPECT_EQ(r.reactions[0].countText, QStringLiteral("3"));
    EXPECT_TRUE(r.reactions[1].countText.isEmpty()) << "no count beside a single reaction";
    EXPECT_EQ(r.reactions[0].label, QStringLiteral("👍 3, yours, tap to remove"));
    EXPECT_TRUE(r.reactions[0].mine);
    EXPECT_TRUE(r.reactions[0].tappable) << "the own reaction can always be removed";
    EXPECT_EQ(r.reactions[1].text, QStringLiteral("❤️"));
    // The label still says 1 although the visible text leaves the count out.
    EXPECT_EQ(r.reactions[1].label, QStringLiteral("❤️ 1"));
    EXPECT_FALSE(r.reactions[1].mine);
    EXPECT_FALSE(r.reactions[1].tappable) << "reactions are off for this account here";
}

TEST_F(Bubbles, SenderNameOnlyForOthersInGroupsAndNoticesGetTheirIcon) {
    BubbleContext g = direct_;
    g.group = true;
    // The key joins conversation and account, so the name holds in this chat only. It takes the
    // place of the Bob that other tests see.
    engine.inThreadNames.insert(QStringLiteral("dm/") + kBob, QStringLiteral("Bobby"));
    EXPECT_EQ(build(theirs(QStringLiteral("x")), g).sender, QStringLiteral("Bobby"));
    EXPECT_TRUE(build(own(QStringLiteral("y")), g).sender.isEmpty());
    EXPECT_TRUE(build(theirs(QStringLiteral("z"))).sender.isEmpty());

    struct Case {
        const char* code;
        const char* text;
        const char* icon;
    };
    // With a code the icon follows the code, and the text is left empty to prove it. Without one
    // the text is searched for what happened, and a text that matches nothing falls back to the
    // devices icon.
    const Case cases[] = {{"timer_off", "", "timer"},
                          {"device_added", "", "devices"},
                          {"group_call", "", "call"},
                          {nullptr, "Bob turned off disappearing messages", "timer"},
                          {nullptr, "Something else", "devices"}};
    for (const Case& c : cases) {
        ChatMessage n = theirs(QStringLiteral("n"));
        n.system = true;
        n.text = QString::fromLatin1(c.text);
        // A null code leaves notice unset, which sends the row down the path that reads the text.
        if (c.code) {
            n.notice = QString::fromLatin1(c.code);
            n.noticeArgs = {{QStringLiteral("by"), kBob}, {QStringLiteral("account"), kBob}};
        }
        const BubbleRow r = build(n);
        EXPECT_EQ(r.kind, QStringLiteral("notice"));
        EXPECT_EQ(r.noticeIcon, QString::fromLatin1(c.icon)) << (c.code ? c.code : c.text);
    }
}

TEST_F(Bubbles, UpdatesInPlaceByIdSoTheReaderKeepsTheirPlace) {
    // The list runs from oldest to newest, the rows the other way: a, b gives row 0 for b and row
    // 1 for a.
    QList<ChatMessage> list{own(QStringLiteral("a")), own(QStringLiteral("b"))};
    model.update(list, direct_, clock.now());
    EXPECT_EQ(model.rows()[0].id, QStringLiteral("b")) << "newest is row 0";
    // The spies are attached after the first update, so filling the empty model is not counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    list.append(own(QStringLiteral("c")));
    model.update(list, direct_, clock.now());
    ASSERT_EQ(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row; argument 0 is the parent index.
    EXPECT_EQ(inserted[0][1].toInt(), 0) << "an arrival goes in at row 0";

    // The rows are now c, b, a, so a change to list[0], the oldest message, has to be reported for
    // row 2. The single signal also shows that the arrival of c did not mark kept rows as changed.
    list[0].reactions.insert(kBob, QStringLiteral("👍"));
    model.update(list, direct_, clock.now());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);

    // list[1] is b, which sits in row 1 between c and a. Only that row may go, without a reset,
    // since a reset would throw a view back from its scroll position.
    list.removeAt(1);
    model.update(list, direct_, clock.now());
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(model.rows().size(), 2);

    model.update(list, direct_, clock.now());
    EXPECT_EQ(changed.size(), 1) << "an unchanged list touches nothing";
}

} // namespace

namespace {

TEST_F(Bubbles, KeptRowsStillFollowANewSenderNameAndTheDayChange) {
    kit::ScopedEnv utc("TZ", "UTC");
    BubbleContext g = direct_;
    g.group = true;
    // Set before the message is made, so it is sent at 23:00 on 1 January, an hour before the day
    // changes.
    clock.advance(std::chrono::hours(23));
    QList<ChatMessage> list{theirs(QStringLiteral("a"))};
    model.update(list, g, clock.now());
    EXPECT_EQ(model.rows()[0].sender, QStringLiteral("Bob"));
    // Five characters are just HH:MM. An incoming message adds no status text.
    EXPECT_EQ(model.rows()[0].meta.size(), 5) << "today's time";
    // The message itself stays the same, so comparing messages alone would miss this. The row has
    // to be built again from the engine's present names.
    engine.names.insert(kBob, QStringLiteral("Robert"));
    model.update(list, g, clock.now());
    EXPECT_EQ(model.rows()[0].sender, QStringLiteral("Robert"));
    // 23 + 2 hours is 01:00 on 2 January. Only the current time has moved, and the kept row must
    // still change from a time to a date.
    clock.advance(std::chrono::hours(2));
    model.update(list, g, clock.now());
    EXPECT_EQ(model.rows()[0].meta, QStringLiteral("1 Jan"))
        << "yesterday's message shows its date";
}

} // namespace
