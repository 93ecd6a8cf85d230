// The grid context menus: their items from the popupmenu table, the items'
// visibility at each opening, the rights check and the field dictionary.
#include "uMBase.h"
#include "platform/core/tsql.h"
#include "gridmenu_p.h"
#include "grouprights_p.h"

#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "host/core/tznadoquery.h"
#include "platform/core/text.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/shortcut.h"
#include "platform/ui/tmenuitem.h"
#include "platform/ui/tpopupmenu.h"

using namespace FrameworkInternal;

namespace {

// GridMenuPopup finds this item by comparing captions, so the text must equal the caption the item
// was created with, character for character.
const QString kRowSelectToggle = QStringLiteral("行选(√)/非行选切换");
const QString kDictionarySql = QStringLiteral("select * from efield_cfield where efieldname=:efieldname ");
// Stands for "no such row" in groupHasRight. The query selects the right's own id, so the marker
// works as long as no right bears this name.
const QString kNoRight = QStringLiteral("errorerror");

// The menu is handed over as owner for nested items as well, while parent only decides where the
// item appears. menuOfItem relies on this when it goes from a top-level item to its menu through
// parent().
TMenuItem *appendItem(TPopupMenu *menu, TMenuItem *parent, const QString &caption, int tag)
{
    auto *item = new TMenuItem(menu);
    item->SetCaption(caption);
    item->SetTag(tag);
    parent->Add(item);
    return item;
}

// An item for the current row of a popupmenu query: the hint links it to
// its row ("<id>" or "<id>,<code>"), the shortcut is the row's text form.
TMenuItem *appendCommand(TPopupMenu *menu, TMenuItem *parent, const TDataSet &row, int tag)
{
    TMenuItem *item = appendItem(menu, parent, row.FieldByName(QStringLiteral("menu_name"))->AsString(), tag);
    // With id 12, a set havefield and code sp_code the hint becomes "12,sp_code"; without
    // havefield it is just "12". The click reads the part before the first comma, GridMenuPopup
    // the part after it, so the separator must stay the same in all three places.
    QString hint = Text::trim(row.FieldByName(QStringLiteral("id"))->AsString());
    if (row.FieldByName(QStringLiteral("havefield"))->AsBoolean())
        hint += u',' + row.FieldByName(QStringLiteral("code"))->AsString();
    item->SetHint(hint);
    const QString shortcut = Text::trim(row.FieldByName(QStringLiteral("shortcut"))->AsString());
    if (!shortcut.isEmpty())
        item->SetShortCut(TextToShortCut(shortcut));
    return item;
}

// Opens the rows of one menu level: 0 for the top level, 1 for the submenu. Closing first lets
// BuildGridMenu use one query object for both passes.
void openMenuRows(TZNAdoQuery &query, int subitem)
{
    query.Close();
    query.SQL().SetText(QStringLiteral("select * from popupmenu where subitem=%1 order by id ").arg(subitem));
    query.Open();
}

// Both states are switched off here, and GridMenuPopup sets both again at the next opening before
// it decides anew.
void hideItem(TMenuItem *item)
{
    item->SetVisible(false);
    item->SetEnabled(false);
}

// Whether the grid data set has the field, or one that the dictionary lists
// as its equivalent; the prepared dictionary query is opened only when the
// field itself is missing.
bool hasFieldOrEquivalent(const TDataSet &data, const QString &name, TZNAdoQuery &dictionary)
{
    if (data.FindField(name))
        return true;
    // The same query object serves one item after another, so the result of the previous item is
    // closed before the parameter changes.
    dictionary.Close();
    dictionary.Parameters().ParamByName(QStringLiteral("efieldname"))->SetValue(name);
    dictionary.Open();
    bool found = false;
    for (dictionary.First(); !dictionary.Eof() && !found; dictionary.Next())
        found = data.FindField(dictionary.FieldByName(QStringLiteral("cfieldname"))->AsString()) != nullptr;
    dictionary.Close();
    return found;
}

// The field a 1000-marked item needs, from the text after the first ',' of
// its hint: "DATASET" needs none (empty result), "@..." the product code.
QString neededField(const QString &hint)
{
    // "12,sp_name" gives sp_name, "12,DataSet" gives the empty result and "12,@x" gives self_code.
    // An empty text after the comma also comes out empty, which the caller treats as needing no
    // field.
    const QString name = Text::trim(hint.mid(hint.indexOf(u',') + 1).left(255));
    if (Text::asciiUpper(name) == QLatin1String("DATASET"))
        return {};
    if (name.startsWith(u'@'))
        return QStringLiteral("self_code");
    return name;
}

} // namespace

namespace FrameworkInternal {

// Follows the chain from the menu to the grid it popped up on, its active level, that level's view
// and the view's data set, and gives nullptr where a link is missing. A non-null result therefore
// has a data set, which is why callers dereference gridDataSet(view) without a test.
TcxGridDBBandedTableView *menuGridView(const TPopupMenu *menu)
{
    if (!menu)
        return nullptr;
    const QObject *component = menu->PopupComponent();
    // Compares the exact class: a descendant of TcxGrid is rejected here, as is a descendant of
    // the view class below. The static casts that follow depend on these tests.
    if (!component || component->metaObject() != &TcxGrid::staticMetaObject)
        return nullptr;
    const TcxGridLevel *level = static_cast<const TcxGrid *>(component)->ActiveLevel();
    QObject *view = level ? level->GridView() : nullptr;
    if (!view || view->metaObject() != &TcxGridDBBandedTableView::staticMetaObject)
        return nullptr;
    auto *dbView = static_cast<TcxGridDBBandedTableView *>(view);
    return gridDataSet(dbView) ? dbView : nullptr;
}

TDataSet *gridDataSet(const TcxGridDBBandedTableView *view)
{
    return view ? view->DataController()->DataSet() : nullptr;
}

// A submenu item is not asked for its menu directly: the step goes first to the item that holds
// it, then to that item's owner. inSubmenu must match the level at which the item was appended. A
// sender that is no menu item gives nullptr.
TPopupMenu *menuOfItem(const QObject *sender, bool inSubmenu)
{
    const auto *item = qobject_cast<const TMenuItem *>(sender);
    if (!item)
        return nullptr;
    const QObject *holder = inSubmenu ? static_cast<const QObject *>(item->Parent()) : item;
    return holder ? qobject_cast<TPopupMenu *>(holder->parent()) : nullptr;
}

// Adds to menuGridView the condition that the data set has rows, so a command on an empty grid
// ends without doing anything.
TcxGridDBBandedTableView *clickedGridView(const QObject *sender, bool inSubmenu)
{
    TcxGridDBBandedTableView *view = menuGridView(menuOfItem(sender, inSubmenu));
    return view && !gridDataSet(view)->IsEmpty() ? view : nullptr;
}

bool groupHasRight(const QString &right)
{
    // Without a logged-in user the lookup runs with an empty group instead of failing.
    const QString group = curruser ? curruser->UserGroup : QString();
    const QString sql = QStringLiteral("select id from group_other_power where id=") + Tsql::literal(right)
                        + QStringLiteral(" and user_group=") + Tsql::literal(group);
    // The lookup answers the default when the group has no such row.
    return GetFieldValue(sql, kNoRight, 1).toString() != kNoRight;
}

} // namespace FrameworkInternal

// Fills the menu in display order: two fixed copy commands, a separator, the top-level rows, then
// the submenu. The tag given to each item decides how GridMenuPopup treats it later. The handlers
// capture this and call virtual methods, so overrides in derived windows take effect, and the menu
// must not be used after the window is gone.
void TFrmMBase::BuildGridMenu(TPopupMenu *menu)
{
    TMenuItem *root = menu->Items();
    appendItem(menu, root, QStringLiteral("单品数据采集"), kProductCodeTag)->OnClick
        = [this](QObject *sender) { CollectItemToClipboard(sender); };
    appendItem(menu, root, QStringLiteral("选择行加入到数据粘贴板"), kProductCodeTag)->OnClick
        = [this](QObject *sender) { CopyRowsToClipboard(sender); };
    appendItem(menu, root, QStringLiteral("-"), kSeparatorTag);

    TZNAdoQuery query;
    query.SetConnection(GConnect_SYS);
    openMenuRows(query, 0);
    for (query.First(); !query.Eof(); query.Next()) {
        // A barcode row depends on the grid having a product-code column; other rows depend on the
        // field named in their hint, if there is one.
        const bool barcode = query.FieldByName(QStringLiteral("barcode"))->AsBoolean();
        appendCommand(menu, root, query, barcode ? kProductCodeTag : kFieldTag)->OnClick
            = [this](QObject *sender) { GridMenuItemClick(sender); };
    }

    TMenuItem *more = appendItem(menu, root, QStringLiteral("更多进销存历史"), kProductCodeTag);
    openMenuRows(query, 1);
    for (query.First(); !query.Eof(); query.Next()) {
        // GridMenuPopup walks only the root's items, so these entries appear or vanish with the
        // item that holds them. They need the Ex handler because it looks for the menu one level
        // higher.
        appendCommand(menu, more, query, kProductCodeTag)->OnClick
            = [this](QObject *sender) { GridMenuItemClickEx(sender); };
    }
}

void TFrmMBase::GridMenuPopup(QObject *sender)
{
    TcxGridDBBandedTableView *view = menuGridView(qobject_cast<TPopupMenu *>(sender));
    if (!view)
        return;
    // Only the yes or no answer is used here; the column name that ResolveGridField may write back
    // is ignored.
    QString productCode = QStringLiteral("self_code");
    const bool hasProductCode = ResolveGridField(view, productCode);
    const TDataSet &data = *gridDataSet(view);

    TZNAdoQuery dictionary;
    dictionary.SetConnection(GConnect_data);
    dictionary.SQL().SetText(kDictionarySql);

    const TMenuItem *root = static_cast<TPopupMenu *>(sender)->Items();
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem *item = root->Items(i);
        // The mark means row selection, so it is the opposite of CellSelect.
        if (item->Caption() == kRowSelectToggle)
            item->SetChecked(!view->OptionsSelection()->CellSelect());
        const int tag = item->Tag();
        // Every opening starts from visible, since an earlier one may have hidden the item for a
        // different view or data set. An item denied by ApplyMenuRights is shown again but stays
        // disabled. Items with other tags keep their state.
        if (tag == kFieldTag || tag == kProductCodeTag) {
            item->SetVisible(true);
            item->SetEnabled(!item->property(kDeniedProperty).toBool());
        }
        // A field item without a comma in its hint names no field and therefore stays visible for
        // every data set.
        if (tag == kFieldTag && item->Hint().contains(u',')) {
            const QString field = neededField(item->Hint());
            if (!field.isEmpty() && !hasFieldOrEquivalent(data, field, dictionary))
                hideItem(item);
        } else if (tag == kProductCodeTag && !hasProductCode) {
            hideItem(item);
        }
    }
}

// Without the "output" right, disables the top-level items whose caption contains the given text.
// The property is needed besides the disabled state, because GridMenuPopup would otherwise enable
// them again. Only items already in the menu are reached, so it has to run after they are added.
void TFrmMBase::ApplyMenuRights(TcxGrid *grid)
{
    TPopupMenu *menu = grid->PopupMenu();
    if (!menu)
        return;
    if (groupHasRight(QStringLiteral("output")))
        return;
    const TMenuItem *root = menu->Items();
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem *item = root->Items(i);
        if (item->Caption().contains(QStringLiteral("数据转入"))) {
            item->SetEnabled(false);
            item->setProperty(kDeniedProperty, true);
        }
    }
}

// Finds the column that stands for fieldName and writes its bound name back. A dictionary match
// takes precedence over a column bound to fieldName itself: if the dictionary lists "hh" for
// self_code and a column is bound to "HH", fieldName becomes "HH". Without a match fieldName stays
// unchanged, and the result tells whether a column of that very name exists.
bool TFrmMBase::ResolveGridField(TcxGridDBBandedTableView *view, QString &fieldName)
{
    const bool direct = view->GetColumnByFieldName(fieldName) != nullptr;
    TZNAdoQuery dictionary;
    dictionary.SetConnection(GConnect_data);
    dictionary.SQL().SetText(kDictionarySql);
    dictionary.Parameters().ParamByName(QStringLiteral("efieldname"))->SetValue(fieldName);
    dictionary.Open();
    // The first column that matches any equivalent wins; the dictionary
    // holds equivalents in lower case, compared with letter case.
    for (int c = 0; c < view->ColumnCount(); ++c) {
        const QString bound = view->Columns(c)->FieldName();
        const QString lowered = Text::asciiLower(bound);
        // The dictionary result is rewound for each column, so column order, not dictionary order,
        // decides between several matches.
        for (dictionary.First(); !dictionary.Eof(); dictionary.Next()) {
            if (lowered == dictionary.FieldByName(QStringLiteral("cfieldname"))->AsString()) {
                fieldName = bound;
                return true;
            }
        }
    }
    return direct;
}
