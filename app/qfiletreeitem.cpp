#include "qfiletreeitem.h"

#include "disclosuretext.h"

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
    if (column == 1 && role == Qt::ToolTipRole && !foundPath.empty()) {
        if (m_disclosureTip.isEmpty())
            m_disclosureTip = DisclosureText::summary(DisclosureText::read(foundPath));
        return m_disclosureTip;
    }
    return QTreeWidgetItem::data(column, role);
}

void QFileTreeItem::setData(int column, int role, const QVariant &value)
{
    if (column == 2 && role == Qt::DisplayRole)
        m_disclosureTip.clear();
    QTreeWidgetItem::setData(column, role, value);
}
