/*
 * Keeps two process-wide lists in fixed slots. The first SharedListOwner to claim a slot creates
 * and later frees it, and SharedListPtr gives null between owners.
 */
#include "core/sharedlists.h"

#include "core/settings.h"

#include <memory>

namespace tlvx {

namespace {
std::unique_ptr<QStringList> lists[2];

std::unique_ptr<QStringList> &slot(SharedList which) { return lists[which == SharedList::Selection ? 0 : 1]; }
} // namespace

QStringList *SharedListPtr(SharedList which) { return slot(which).get(); }

SharedListOwner::SharedListOwner(SharedList which)
    : m_which(which)
{
    // A nested owner finds the slot filled and leaves m_created false, so only the first owner
    // frees the list.
    if (!slot(which)) {
        slot(which) = std::make_unique<QStringList>();
        m_created = true;
    }
}

SharedListOwner::~SharedListOwner()
{
    if (m_created)
        slot(m_which).reset();
}

void AddTrimmedEntry(QStringList &list, const QString &text)
{
    const QString t = Trimmed(text);
    if (!t.isEmpty())
        list << t;
}

} // namespace tlvx
