// The commands behind the database-defined items of the grid context menus:
// a click reads its popupmenu row again and hands what the command needs
// from the grid to the host.
#include "uMBase.h"
#include "gridmenu_p.h"

#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/core/text.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/tmenuitem.h"

#include <optional>

using namespace FrameworkInternal;

namespace {

struct MenuCommand
{
    QString modelno;
    QString code;
    QString dllName;
    QString formShow;
    bool haveField = false;
};

// The popupmenu row of an item, read afresh at every click.
std::optional<MenuCommand> readCommand(const QString &rowId)
{
    TZNAdoQuery query;
    query.SetConnection(GConnect_SYS);
    query.SQL().SetText(QStringLiteral("select * from popupmenu where id=:id "));
    query.Parameters().ParamByName(QStringLiteral("id"))->SetValue(rowId);
    query.Open();
    if (query.IsEmpty())
        return std::nullopt;
    const auto text = [&query](const char *name) { return query.FieldByName(QLatin1String(name))->AsString(); };
    return MenuCommand{text("modelno"), text("code"), text("dll_name"), text("formshow"),
                       query.FieldByName(QStringLiteral("havefield"))->AsBoolean()};
}

// The row id of an item: its hint up to the first ','.
QString rowIdOf(const TMenuItem &item)
{
    const QString hint = item.Hint();
    const qsizetype comma = hint.indexOf(u',');
    return comma < 0 ? hint : hint.left(comma);
}

int rowNumber(const QString &rowId)
{
    bool ok = false;
    const int id = rowId.toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(rowId));
    return id;
}

bool isWholeViewCode(const QString &code)
{
    return Text::asciiUpper(code) == QLatin1String("DATASET") || code.startsWith(u'@');
}

// The value of the first equivalent of name (in the dictionary's order)
// that the grid data set has; none when no equivalent is there.
std::optional<QString> dictionaryValue(const TDataSet &data, const QString &name)
{
    TZNAdoQuery dictionary;
    dictionary.SetConnection(GConnect_data);
    dictionary.SQL().SetText(QStringLiteral("select * from efield_cfield where efieldname=:efieldname "));
    dictionary.Parameters().ParamByName(QStringLiteral("efieldname"))->SetValue(name);
    dictionary.Open();
    for (dictionary.First(); !dictionary.Eof(); dictionary.Next()) {
        if (const TField *field = data.FindField(dictionary.FieldByName(QStringLiteral("cfieldname"))->AsString()))
            return field->AsString();
    }
    return std::nullopt;
}

} // namespace

void TFrmMBase::GridMenuItemClick(QObject *sender)
{
    runGridCommand(sender, false);
}

void TFrmMBase::GridMenuItemClickEx(QObject *sender)
{
    runGridCommand(sender, true);
}

QString TFrmMBase::masterValue(const QString &fieldName) const
{
    for (QObject *component : Components()) {
        if (component->objectName() != QLatin1String("DLOMaster"))
            continue;
        const auto *master = qobject_cast<const TDataSet *>(component);
        const TField *field = master ? master->FindField(fieldName) : nullptr;
        return field ? field->AsString() : QString();
    }
    return {};
}

void TFrmMBase::runGridCommand(QObject *sender, bool inSubmenu)
{
    TcxGridDBBandedTableView *view = clickedGridView(sender, inSubmenu);
    if (!view)
        return;
    const QString rowId = rowIdOf(*static_cast<TMenuItem *>(sender));
    const std::optional<MenuCommand> command = readCommand(rowId);
    if (!command || !command->haveField)
        return;
    if (isWholeViewCode(command->code)) {
        ShowPopupMenu_Ex_View(command->dllName, command->formShow, view, command->code,
                              masterValue(QStringLiteral("gys_code")), masterValue(QStringLiteral("kf_code")));
        return;
    }
    const TDataSet &data = *gridDataSet(view);
    const TField *field = data.FindField(command->code);
    const bool baseItem = Text::asciiUpper(command->formShow) == QLatin1String("BASEITEM");
    if (baseItem && field) {
        const QString value = field->AsString();
        if (!value.isEmpty())
            CallEditBase(command->modelno, value);
        return;
    }
    const std::optional<QString> value = field ? std::optional<QString>(field->AsString())
                                               : dictionaryValue(data, command->code);
    if (!value)
        return;
    if (baseItem && !inSubmenu) {
        CallEditBase(command->modelno, *value);
        return;
    }
    // A top-level field command that is no base item opens its entry as a
    // submenu item does.
    ShowPopupMenu(command->dllName, command->formShow, command->code, *value, rowNumber(rowId),
                  command->modelno);
}
