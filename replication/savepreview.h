#pragma once

#include "replication_export.h"
#include "replication/core/savestatements.h"

#include <QDialog>

#include <optional>

class QLabel;
class QTableWidget;

// "保存预览": the statements that 保存 would run for the pending changes, in
// order, read-only. Runs nothing itself.
class REPLICATION_EXPORT SavePreviewWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit SavePreviewWindow(QWidget *parent = nullptr);

    // refusal: what the save would refuse with after the statements shown.
    void setStatements(const QList<SaveStatement> &statements, const std::optional<QString> &refusal);
    const QList<SaveStatement> &statements() const { return m_statements; }

private:
    QList<SaveStatement> m_statements;
    QLabel *m_summary = nullptr;
    QTableWidget *m_list = nullptr;
};
