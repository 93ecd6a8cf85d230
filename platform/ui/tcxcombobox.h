#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"
#include "titemstrings.h"

#include <QComboBox>
#include <functional>
#include <memory>

enum class TcxComboBoxStyle { csDropDown, csDropDownList };

// A combo box with free text entry (DropDownListStyle csDropDown, the
// default) or a fixed list (csDropDownList). Its own key events (TKeyEvents)
// run for keys typed into it.
class PLATFORM_UI_EXPORT TcxComboBox : public QComboBox, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxComboBox(QWidget *parent = nullptr);
    ~TcxComboBox() override;

    QString Text() const { return currentText(); }
    void SetText(const QString &text);
    TItemStrings *Items() const { return m_items.get(); }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index) { setCurrentIndex(index); }
    TcxComboBoxStyle DropDownListStyle() const;
    void SetDropDownListStyle(TcxComboBoxStyle style);

    std::function<void(QObject *sender)> OnChange;

private:
    std::unique_ptr<TItemStrings> m_items;
};
