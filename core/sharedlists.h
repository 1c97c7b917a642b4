#pragma once
// The two process-wide lists of texts that the selection dialogs and the mailing wizard fill and
// the batch jobs read: the selection list (client or outgoing message IDs, the wizard's numbers)
// and the target list (recipient lines, group IDs, event IDs). A main-window handler owns them
// for as long as it runs: it creates them empty before showing the dialog that fills them and
// frees them at its end. Entries are read trimmed.
#include <QStringList>

namespace tlvx {

enum class SharedList { Selection, Target };

// The list while an owner holds it, nullptr otherwise.
QStringList *SharedListPtr(SharedList which);
inline QStringList *SelectionList() { return SharedListPtr(SharedList::Selection); }
inline QStringList *TargetList() { return SharedListPtr(SharedList::Target); }

// Creates the list empty and frees it when it goes out of scope. A list that already exists
// (a dialog opened from inside another owner's handler) is shared, and left to its first owner.
class SharedListOwner {
public:
    explicit SharedListOwner(SharedList which);
    ~SharedListOwner();
    SharedListOwner(const SharedListOwner &) = delete;
    SharedListOwner &operator=(const SharedListOwner &) = delete;

    QStringList &list() { return *SharedListPtr(m_which); }

private:
    SharedList m_which;
    bool m_created = false;
};

// Appends the text trimmed when it is not empty.
void AddTrimmedEntry(QStringList &list, const QString &text);

} // namespace tlvx
