#pragma once

#include "framework_export.h"
#include "uMBase.h"

class TdxBar;
class TdxBarButton;

namespace Ui {
class TFrmM4Base;
}

// The base of the windows with a dialog toolbar: BarManagerBar1 docked at
// the top holding the right-aligned Exit button. Never shown by itself.
class FRAMEWORK_EXPORT TFrmM4Base : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmM4Base(QObject *owner = nullptr);
    ~TFrmM4Base() override;

    TdxBar *BarManagerBar1 = nullptr;
    TdxBarButton *BtnExit = nullptr;

    void InitForm() override;

    virtual void BtnExitClick(QObject *sender);

private:
    std::unique_ptr<Ui::TFrmM4Base> ui;
};
