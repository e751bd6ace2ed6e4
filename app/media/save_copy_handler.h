#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <functional>
#include <optional>

class NativeChannels;

// Asks the user where to save; none when the user cancels.
using SaveTargetChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggested)>;

// A name from a peer made safe to suggest: the last path component only, control characters and
// / \ : * ? " < > | removed, surrounding spaces and dots trimmed; "file" when nothing is left.
QString safeSuggestedName(const QString& name);

// Copies source to target through an exclusively created sibling of target, in 1 MiB blocks,
// flushed and renamed over target. False (and no sibling left) when anything fails.
bool copyThroughSibling(const QString& source, const QString& target);
// The same for bytes held in memory.
bool writeThroughSibling(const QByteArray& bytes, const QString& target);

// Answers "saveCopy" ("path", "name") on "tambrisol/files": asks the chooser with the safe name,
// then copies on a worker. True when saved, false when cancelled or the copy failed.
void registerSaveCopyHandler(NativeChannels& channels, SaveTargetChooser chooser);
