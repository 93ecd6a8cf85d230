#pragma once

#include "platform_ui_export.h"

#include <QFrame>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum class TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

// A panel: a frame whose bevels give its look. Align is kept for code that
// reads it; placement is the layout's job. The host's TZNPanel derives from
// it.
class PLATFORM_UI_EXPORT TPanel : public QFrame
{
    Q_OBJECT

public:
    explicit TPanel(QWidget *parent = nullptr);
    ~TPanel() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align) { m_align = align; }
    TPanelBevel BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TPanelBevel bevel);
    TPanelBevel BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TPanelBevel bevel);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyBevels();

    QString m_caption;
    TAlign m_align = TAlign::alNone;
    TPanelBevel m_bevelInner = TPanelBevel::bvNone;
    TPanelBevel m_bevelOuter = TPanelBevel::bvRaised;
};
