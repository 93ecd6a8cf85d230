#pragma once

#include <QString>

class QObject;
class TDataSet;
class TMenuItem;
class TPopupMenu;
class TcxGridDBBandedTableView;

// What the grid context menus, their commands and the data clipboard share.
namespace FrameworkInternal {

// Marks in the Tag of the items that the base form puts into a grid's menu.
inline constexpr int kProductCodeTag = 9787;  // shown only where the view has a product-code column
inline constexpr int kFieldTag = 1000;        // shown only where the grid data set has its field
inline constexpr int kSeparatorTag = 99;

// Set on an item that the user's rights disabled for the life of the menu.
inline constexpr char kDeniedProperty[] = "hqDeniedByRights";

// The grid view under a popup menu: the menu's popup component is exactly a
// TcxGrid, its active level shows exactly a TcxGridDBBandedTableView, and the
// view's data source has a data set. nullptr when any of it fails.
TcxGridDBBandedTableView *menuGridView(const TPopupMenu *menu);
TDataSet *gridDataSet(const TcxGridDBBandedTableView *view);

// The popup menu that owns a clicked item: the item's owner for an item at
// the top level, the owner of the item's parent item inside a submenu.
TPopupMenu *menuOfItem(const QObject *sender, bool inSubmenu);

// The grid view under the menu of a clicked item, when its data set has rows.
TcxGridDBBandedTableView *clickedGridView(const QObject *sender, bool inSubmenu);

} // namespace FrameworkInternal
