#pragma once

#include "replication_export.h"
#include "framework/uM4Base.h"

#include <memory>

class TcxListBox;

namespace Ui { class TFrmprimaryset; }

// "添加主键": candidate columns on the left, the chosen keys on the right,
// in the order they were moved there.
class REPLICATION_EXPORT TFrmprimaryset : public TFrmM4Base
{
    Q_OBJECT

public:
    explicit TFrmprimaryset(QObject *owner = nullptr);
    ~TFrmprimaryset() override;

    void InitForm() override;

    static void MoveSelectedItems(TcxListBox *source, TcxListBox *destination);
    static void MoveAllItems(TcxListBox *source, TcxListBox *destination);
    // The chosen keys as a key list: each item's text before its first '|',
    // trimmed, joined by ','.
    QString keyList() const;

    void cxButton1Click(QObject *sender);
    void cxButton2Click(QObject *sender);
    void cxButton3Click(QObject *sender);
    void cxButton4Click(QObject *sender);
    void btn_okClick(QObject *sender);

    TcxListBox *candidates() const;
    TcxListBox *chosen() const;

    TdxBarButton *btn_ok = nullptr;

private:
    std::unique_ptr<Ui::TFrmprimaryset> ui;
};
