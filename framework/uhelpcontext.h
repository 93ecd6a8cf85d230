#pragma once

#include "framework_export.h"
#include "uMBase.h"

#include <QPointer>

#include <memory>

class TDataSource;
class TZNAdoQuery;
class TcxGrid;
class TcxGridDBBandedColumn;
class TcxGridDBBandedTableView;
class TdxBar;
class TdxBarLargeButton;

namespace Ui { class Tfrmsethelpcontext; }

// "帮助上下文设置": the help pages of one window's controls, the rows of
// helpchm. Edits stay in the editor until 保存 applies them together; rows
// without a page name are removed on saving.
class FRAMEWORK_EXPORT Tfrmsethelpcontext : public TFrmMBase
{
    Q_OBJECT

public:
    explicit Tfrmsethelpcontext(QObject *owner = nullptr);
    ~Tfrmsethelpcontext() override;

    void FormCreate(QObject *sender) override;
    void InitForm() override;

    // Reads the rows of form's window afresh, then lets the window add a row
    // for each of its controls that has none.
    void OpenFor(TFrmMBase *form);

    void btnSaveClick(QObject *sender);
    void btnCloseClick(QObject *sender);

    TdxBar *BarManagerBar1 = nullptr;
    TdxBarLargeButton *btnSave = nullptr;
    TdxBarLargeButton *btnClose = nullptr;
    TcxGrid *cxGrid1 = nullptr;
    TcxGridDBBandedTableView *tv1 = nullptr;
    TcxGridDBBandedColumn *tv1formname = nullptr;
    TcxGridDBBandedColumn *tv1controlname = nullptr;
    TcxGridDBBandedColumn *tv1filename = nullptr;
    TZNAdoQuery *qry_helpcontext = nullptr;
    TDataSource *ds_helpcontext = nullptr;

private:
    void createButtons();
    void createView();
    void takeImages();
    void removeBlankFileNames();

    std::unique_ptr<Ui::Tfrmsethelpcontext> ui;
};

// The one open editor, null while none is shown.
FRAMEWORK_EXPORT extern QPointer<Tfrmsethelpcontext> frmsethelpcontext;

// Shows the editor modally for form's window and frees it when its modal
// loop ends, however it ends. While an editor is up, it is brought to the
// front instead: its pending changes stay.
FRAMEWORK_EXPORT void ShowHelpContextEditor(TFrmMBase *form);
