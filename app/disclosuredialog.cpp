/*
 * Shows one file's findings as a summary above a two-column table, with a close button. The
 * constructor does all the work: it reads the file once through DisclosureText, on the calling
 * thread, and takes both the summary and the rows from that one result, so the two describe the
 * same state of the file.
 */
#include "disclosuredialog.h"

#include "disclosuretext.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

DisclosureDialog::DisclosureDialog(const std::filesystem::path &file, const QString &shown,
                                   const vantelle::CleanOptions &options, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DisclosureDialog"));
    setWindowTitle(tr("扩展信息 - %1").arg(shown));
    const FileDisclosure found = DisclosureText::read(file, options);

    auto *summary = new QLabel(DisclosureText::summary(found), this);
    summary->setObjectName(QStringLiteral("lbDisclosureSummary"));
    summary->setWordWrap(true);
    // The summary can hold text from the file itself, such as a camera name, which must not be
    // rendered as markup.
    summary->setTextFormat(Qt::PlainText);

    // A file that could not be read still gives one row, with the reason.
    const QList<QPair<QString, QString>> rows = DisclosureText::rows(found);
    auto *table = new QTableWidget(int(rows.size()), 2, this);
    table->setObjectName(QStringLiteral("twDisclosure"));
    table->setHorizontalHeaderLabels({tr("项目"), tr("内容")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < rows.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(rows.at(i).first));
        auto *value = new QTableWidgetItem(rows.at(i).second);
        value->setToolTip(rows.at(i).second);
        table->setItem(i, 1, value);
    }
    // Measured only now that the rows are in; the last column stretches over what is left.
    table->resizeColumnToContents(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("bbDisclosure"));
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(640, 420);
}
