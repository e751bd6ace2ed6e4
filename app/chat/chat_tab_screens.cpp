/*
 * Decides whether a chat opens on its topics or straight on its messages, and builds the topic
 * screens. It shows nothing itself: models and requests go out through the callbacks given at
 * construction.
 */
#include "chat/chat_tab_screens.h"

#include "chat/chat_screen_engine.h"
#include "chat/folders/folder_screens.h"
#include "chat/topics/topics_plan.h"

// FolderFlows gets the member `present_`, since the parameter has already been moved from. Members
// are initialised in declaration order, so `present_` has to be declared before `folders_`.
ChatTabScreens::ChatTabScreens(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                               QObject* owner, Present present, OpenConversation conversation,
                               OpenGroupInfo groupInfo, QObject* parent)
    : QObject(parent)
    , engine_(&engine)
    , ctx_(ctx)
    , clock_(clock)
    , owner_(owner)
    , present_(std::move(present))
    , conversation_(std::move(conversation))
    , groupInfo_(std::move(groupInfo))
    , folders_(new FolderFlows(engine, ctx, owner, present_, this)) {}

ChatTabScreens::~ChatTabScreens() = default;

void ChatTabScreens::openThread(const QString& conversationId) {
    if (engine_ && opensOnTopics(*engine_, conversationId))
        openTopics(conversationId);
    else
        conversation_(conversationId, std::nullopt);
}

void ChatTabScreens::openTopics(const QString& conversationId) {
    // The model's parent is `owner_`, not this object, because ChatTab::closed deletes only models
    // whose parent is the tab.
    if (engine_ && owner_)
        present_(QStringLiteral("topics"),
                 new TopicsScreenModel(*engine_, conversationId, ctx_, clock_, this, owner_));
}

void ChatTabScreens::openGroupInfo(const QString& conversationId) {
    if (groupInfo_)
        groupInfo_(conversationId);
}

void ChatTabScreens::openTopic(const QString& conversationId, const QString& topicId) {
    conversation_(conversationId, topicId);
}

void ChatTabScreens::openTopicsEditor(const QString& conversationId) {
    if (engine_ && owner_)
        present_(QStringLiteral("topicsEditor"),
                 new TopicsEditorModel(*engine_, conversationId, ctx_, owner_));
}
