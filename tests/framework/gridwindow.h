#pragma once

#include "framework/uMBase.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/tmenuitem.h"
#include "platform/ui/tpopupmenu.h"

#include <QStringList>
#include <QVBoxLayout>

// A window with one grid over a query of the data database; open(sql)
// gives the view one column per field of the result.
class TFrmGrid : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmGrid(QObject *owner)
        : TFrmMBase(owner)
    {
        setObjectName(QStringLiteral("FrmGrid"));
        auto *body = new QWidget(this);
        auto *layout = new QVBoxLayout(body);
        query = new TZNAdoQuery(this);
        query->setObjectName(QStringLiteral("zny_goods"));
        source = new TDataSource(this);
        source->SetDataSet(query);
        grid = new TcxGrid(body);
        grid->setObjectName(QStringLiteral("cxGrid1"));
        view = new TcxGridDBBandedTableView(grid);
        grid->CreateLevel()->SetGridView(view);
        view->DataController()->SetDataSource(source);
        layout->addWidget(grid);
        AlignClient(body);
    }

    void open(const QString &sql)
    {
        query->Close();
        query->SetConnection(GConnect_data);
        query->SQL().SetText(sql);
        query->Open();
        for (int i = 0; i < query->FieldCount(); ++i)
            view->CreateColumn()->SetFieldName(query->Fields(i)->FieldName());
    }

    TPopupMenu *menu() const { return grid->PopupMenu(); }

    // Opens the menu for the grid as a right click would, without showing it.
    void popup() const
    {
        menu()->SetPopupComponent(grid);
        menu()->DoPopup();
    }

    // The top-level item of that caption (or the submenu's, inside).
    TMenuItem *item(const QString &caption, bool inSubmenu = false) const
    {
        TMenuItem *root = menu()->Items();
        if (inSubmenu)
            root = root->Find(QStringLiteral("更多进销存历史"));
        return root ? root->Find(caption) : nullptr;
    }

    // Captions of the top-level items that are shown.
    QStringList shownItems() const
    {
        QStringList shown;
        const TMenuItem *root = menu()->Items();
        for (int i = 0; i < root->Count(); ++i) {
            if (root->Items(i)->Visible() && root->Items(i)->Tag() != 99 && root->Items(i)->Tag() != 0)
                shown.append(root->Items(i)->Caption());
        }
        return shown;
    }

    void focusRow(int row) { view->DataController()->SetFocusedRecordIndex(row); }

    TZNAdoQuery *query;
    TDataSource *source;
    TcxGrid *grid;
    TcxGridDBBandedTableView *view;
};
