#pragma once

#include "framework_export.h"
#include "platform/ui/tform.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <type_traits>

class QVBoxLayout;
class TDataSet;
class TImageList;
class TPopupMenu;
class TcxGrid;
class TcxGridBandedTableView;
class TcxGridDBBandedTableView;
class TdxBarManager;

namespace Ui {
class TFrmMBase;
}

// The base of every window of the library: the construction protocol that
// ends in InitForm, Enter as Tab, F1 help through GuideView, Esc to close,
// the close log of MDI windows, the grid context menus and the style pass of
// StyleLib. Never shown by itself.
class FRAMEWORK_EXPORT TFrmMBase : public TForm
{
    Q_OBJECT

public:
    explicit TFrmMBase(QObject *owner = nullptr);
    ~TFrmMBase() override;

    // The construction protocol of every window: builds T from its layouts,
    // runs the creation handler, applies a non-empty name and caption, then
    // InitForm of T. An error of any step frees the half-built window and
    // passes on. The window is returned fully initialised, not yet shown.
    template<class T>
    static T *Create(QObject *owner, const QString &name = {}, const QString &caption = {})
    {
        static_assert(std::is_base_of_v<TFrmMBase, T>, "Create builds windows of the framework");
        std::unique_ptr<T> form(new T(owner));
        static_cast<TFrmMBase *>(form.get())->construct(name, caption);
        return form.release();
    }

    // Components shared by every window.
    TdxBarManager *BarManager = nullptr;   // toolbars of the window; none in the base itself
    TImageList *SmallImages = nullptr;     // the host's image lists, borrowed
    TImageList *LargeImages = nullptr;

    // Virtual operations, in the order the family declares them.
    virtual int ApplyControlStyle(QWidget *control);
    virtual bool ResolveGridField(TcxGridDBBandedTableView *view, QString &fieldName);
    virtual void RegisterHelpControls(TDataSet *dataSet);
    virtual void InitForm();
    virtual void ApplySkin();
    virtual void SkinBandedView(TcxGridBandedTableView *view);
    virtual void EditHelpContext();
    virtual void GridMenuItemClick(QObject *sender);
    virtual void GridMenuItemClickEx(QObject *sender);
    virtual void CollectItemToClipboard(QObject *sender);
    virtual void CopyRowsToClipboard(QObject *sender);
    virtual void BuildGridMenu(TPopupMenu *menu);
    virtual void GridMenuPopup(QObject *sender);
    virtual void ApplyMenuRights(TcxGrid *grid);

    // Event handlers bound to the form's events; a derived window replaces
    // one by overriding it (and calls the base handler from its own).
    virtual void FormCreate(QObject *sender);
    virtual void FormClose(QObject *sender, TCloseAction &action);
    virtual void FormKeyPress(QObject *sender, QChar &key);
    virtual void FormKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);

    // The form's vertical layout: toolbars docked at the top, then the
    // client control that fills the rest (the family's alTop / alClient).
    QVBoxLayout *FormLayout() const;
    void AlignTop(QWidget *control);
    void AlignClient(QWidget *control);
    // Fills the client area with a designer form set up on a new widget:
    // the form takes the designed name, caption and size.
    template <class Form> void SetUpClient(Form &form)
    {
        auto *client = new QWidget(this);
        form.setupUi(client);
        AdoptDesignedClient(client);
    }
    void AdoptDesignedClient(QWidget *client);
    // The panel that holds the designed controls (nullptr before the client
    // is adopted): the controls placed directly on the window are its
    // children and the window's own, toolbars aside.
    QWidget *ClientPanel() const { return m_clientPanel; }
    QList<QWidget *> DirectControls() const;

    // Whether Enter keeps its own meaning in control (grids, vertical grids,
    // memos and the inner editor of a memo, and their descendants; not the
    // cell editor of a grid).
    static bool keepsEnter(const QWidget *control);

    // Where a skin bitmap is looked for: the application object's name
    // followed by the file name, relative to the current directory.
    static QString skinFile(const QString &fileName);

    // The statement that writes the close-log row of a window.
    static QString closeLogStatement(const QString &userCode, const QString &userName,
                                     const QString &caption, const QString &computerName);

protected:
    // Copies the selected rows of view, or its focused row, into the host's
    // clipboard table under topic, numbered after the topic's largest number,
    // in one transaction; then shows doneMessage in the host's status bar.
    // False, with nothing copied, when the view has no product-code column.
    bool copyRowsToClipboard(TcxGridDBBandedTableView *view, const QString &topic,
                             const QString &doneMessage);

private:
    void construct(const QString &name, const QString &caption);
    void runGridCommand(QObject *sender, bool inSubmenu);
    // A field of the window's master record (the data set "DLOMaster") as
    // text; empty without such a data set or field.
    QString masterValue(const QString &fieldName) const;
    void initGrid(TcxGrid *grid);
    void showHelp();
    void helpKey(Qt::KeyboardModifiers shift);

    std::unique_ptr<Ui::TFrmMBase> ui;
    int m_topControls = 0;
    QPointer<QWidget> m_clientPanel;
};
