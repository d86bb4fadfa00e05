/*
 * A file list row that works out its tooltips on request. data() reads and caches the file's
 * disclosure summary, and setData() drops that cache when the status text changes.
 */
#include "qfiletreeitem.h"

#include "cleansettings.h"
#include "disclosuretext.h"
#include "xpath.h"

#include <QDir>

QFileTreeItem::QFileTreeItem(QTreeWidget *parent)
    : QObject(nullptr)
    , QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

QFileTreeItem::~QFileTreeItem()
{
    if (ownsFileInfo && fileInfo) {
        delete fileInfo;
        fileInfo = nullptr;
    }
}

QVariant QFileTreeItem::data(int column, int role) const
{
    if (role == Qt::ToolTipRole) {
        if (column == 1 && !foundPath.empty()) {
            // Empty means not read yet, so an empty summary would be read again at the next
            // request.
            if (m_disclosureTip.isEmpty())
                m_disclosureTip = DisclosureText::summary(DisclosureText::read(
                    foundPath, settings ? cleanOptionsOf(*settings) : vantelle::CleanOptions()));
            return m_disclosureTip;
        }
        if (column == 0) {
            const QVariant stored = QTreeWidgetItem::data(column, role);
            const QString folder = text(0);
            // A tooltip stored explicitly wins over the computed path.
            if (stored.isValid() || folder.isEmpty())
                return stored;
            return QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
        }
    }
    return QTreeWidgetItem::data(column, role);
}

void QFileTreeItem::setData(int column, int role, const QVariant &value)
{
    // The file may have changed with its status, so the next tooltip must read it afresh.
    if (column == 2 && role == Qt::DisplayRole)
        m_disclosureTip.clear();
    QTreeWidgetItem::setData(column, role, value);
}
