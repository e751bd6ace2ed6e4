#pragma once

#include <QCoro/QCoroFwd>

class ChatEngine;
class NativeChannels;
struct Attachment;

// Saves a copy of a received attachment of any size where the user chooses: opened to a file
// first, then handed to the platform's save-copy call under the attachment's name. False when
// the user cancelled or the copy failed; fails with ChannelMissing when nothing handles saving.
QCoro::Task<bool> saveAttachment(ChatEngine& engine, Attachment attachment,
                                 NativeChannels& channels);
QCoro::Task<bool> saveAttachment(ChatEngine& engine, Attachment attachment);
