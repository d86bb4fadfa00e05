#include "qfiletreeitem.h"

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
