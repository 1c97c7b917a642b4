#pragma once
// Id-tagged items of every group and event pick-list: "[" + ID + "] " + name.
#include <QString>
#include <QStringList>

namespace tlvx {

QString IdTaggedItem(qint64 id, const QString &name);
// The characters from the second position up to the first "]" (trimmed text); empty when
// the text holds no "]".
QString IdOfTaggedItem(const QString &item);
// True when the item is the one of the ID: its text begins with "[" + id + "]".
bool IsTaggedItemOf(const QString &item, const QString &id);

} // namespace tlvx
