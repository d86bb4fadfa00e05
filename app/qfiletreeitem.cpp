#include "qfiletreeitem.h"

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
    const QVariant stored = QTreeWidgetItem::data(column, role);
    if (column != 0 || role != Qt::ToolTipRole || stored.isValid())
        return stored;
    const QString folder = text(0);
    if (folder.isEmpty())
        return stored;
    return QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
}
