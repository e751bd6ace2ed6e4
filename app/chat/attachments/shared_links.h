#pragma once

#include <QString>
#include <QStringList>

// Every web address in text, in order: "http", an optional "s", "://" and a run of characters
// that are neither white space nor <, > or ", matched case-insensitively, with a trailing run of
// . , ; : ! ? ) ] cut off.
QStringList findLinks(const QString& text);
