#ifndef VANTELLE_QFILETREEITEM_H
#define VANTELLE_QFILETREEITEM_H

#include "foundpath.h"

#include <QFileInfo>
#include <QObject>
#include <QTreeWidgetItem>


class XPath;

// One row of the file list: column 0 the file's folder, 1 its name, 2 the
// outcome of the last clean. The row belongs to its tree widget, which
// deletes it when the list is cleared.
class QFileTreeItem : public QObject, public QTreeWidgetItem
{
    Q_OBJECT

public:
    explicit QFileTreeItem(QTreeWidget *parent = nullptr);
    ~QFileTreeItem() override;

    // The file cell's tooltip says what the file gives away: read when the
    // view first asks for it, kept until the status cell changes (a clean).
    // The folder cell's tooltip is the folder's whole path (the column is
    // often too narrow, and the searched folder shows as typed), worked out
    // when asked for: a tooltip stored in every row would slow long lists.
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

    // A row may carry a description of its file; when it owns it, the row
    // frees it with itself. The rows of the list carry none.
    bool ownsFileInfo = true;
    QFileInfo *fileInfo = nullptr;
    // The file's path exactly as the search found it: the bytes of the name
    // on POSIX, whatever they are, where the columns show a readable form.
    FoundPath foundPath;
    // The window's settings record, whose keep choices the file cell's
    // tooltip reads the file with; none: the defaults.
    const XPath *settings = nullptr;

private:
    mutable QString m_disclosureTip; // empty until read
};

#endif
