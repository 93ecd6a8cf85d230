#pragma once

#include "framework_export.h"
#include "uMBase.h"

#include <QPointer>

#include <memory>

class TcxComboBox;
class TcxGridDBBandedTableView;
class TcxLabel;

namespace Ui { class TFrmcopytoclip; }

// "粘贴板主题": the user picks an existing topic of the data clipboard or
// types one; Enter copies the rows of ClipTargetView under it.
class FRAMEWORK_EXPORT TFrmcopytoclip : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmcopytoclip(QObject *owner = nullptr);
    ~TFrmcopytoclip() override;

    void InitForm() override;

    // Copies the view's rows under the trimmed topic and closes the dialog;
    // an empty topic or a view without product codes keeps it open with a
    // message.
    void PasteRows(TcxGridDBBandedTableView *view);

    void FormShow(QObject *sender);
    void cbclipKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);

    TcxComboBox *cbclip = nullptr;
    TcxLabel *cxLabel1 = nullptr;

private:
    std::unique_ptr<Ui::TFrmcopytoclip> ui;
};

// The view whose rows the topic dialog copies, and the one open dialog
// (null while none is shown).
FRAMEWORK_EXPORT extern QPointer<TcxGridDBBandedTableView> ClipTargetView;
FRAMEWORK_EXPORT extern QPointer<TFrmcopytoclip> Frmcopytoclip;

// Shows the topic dialog modally for view and frees it when its modal loop
// ends, however it ends.
FRAMEWORK_EXPORT void ShowCopyToClip(TcxGridDBBandedTableView *view);
