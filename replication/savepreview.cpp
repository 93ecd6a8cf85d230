/*
 * Shows the statements of a save in a read-only table under a summary line. The constructor builds
 * the widgets once, and each setStatements call replaces their content; kinds and values are
 * worded by describeStatement and describeValue.
 */
#include "savepreview.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString parameterText(const QVariantList &params)
{
    QStringList values;
    for (const QVariant &value : params)
        values.append(describeValue(value));
    return values.join(QStringLiteral(", "));
}

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Without ItemIsEditable the cell cannot be changed; the tooltip shows text that the column
    // width cuts off.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

} // namespace

SavePreviewWindow::SavePreviewWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SavePreviewWindow"));
    setWindowTitle(QStringLiteral("保存预览"));
    resize(980, 420);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("previewSummary"));
    m_summary->setWordWrap(true);
    m_list = new QTableWidget(0, 4, this);
    m_list->setObjectName(QStringLiteral("previewList"));
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("操作"), QStringLiteral("语句"), QStringLiteral("参数")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setWordWrap(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
}

void SavePreviewWindow::setStatements(const QList<SaveStatement> &statements, const std::optional<QString> &refusal)
{
    m_statements = statements;
    QString summary = QStringLiteral("保存将依次执行以下 %1 条语句（预览不执行任何语句）").arg(statements.size());
    // A save can refuse after it has already produced statements, so the summary tells of both.
    if (refusal)
        summary += QStringLiteral("；随后保存将被拒绝：") + *refusal;
    m_summary->setText(summary);
    m_list->setRowCount(int(statements.size()));
    for (int row = 0; row < statements.size(); ++row) {
        const SaveStatement &statement = statements.at(row);
        QString sql = statement.sql;
        // The drop statement carries a carriage return, which does not belong in a one-line row.
        // Only this copy changes; m_statements keeps the text as sent.
        sql.replace(QChar(13), u' ');
        m_list->setItem(row, 0, readOnlyItem(QString::number(row + 1)));
        m_list->setItem(row, 1, readOnlyItem(describeStatement(statement)));
        m_list->setItem(row, 2, readOnlyItem(sql));
        m_list->setItem(row, 3, readOnlyItem(parameterText(statement.params)));
    }
    m_list->resizeColumnsToContents();
    // Has to follow the resize to content, which would undo the cap. A long create statement could
    // otherwise push the parameters out of view.
    m_list->setColumnWidth(2, qMin(m_list->columnWidth(2), 620));
}
