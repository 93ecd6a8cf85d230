#pragma once

#include "tdxbarbutton.h"

// A large toolbar button: its icon comes from the manager's LargeImages
// (LargeImageIndex, falling back to the small list by ImageIndex) and its
// caption stands under the icon when shown with caption and glyph. Its class
// is not TdxBarButton's (code that wants exactly TdxBarButton compares the
// meta-object).
class PLATFORM_UI_EXPORT TdxBarLargeButton : public TdxBarButton
{
    Q_OBJECT

public:
    explicit TdxBarLargeButton(QObject *owner = nullptr);
    ~TdxBarLargeButton() override;

    int LargeImageIndex() const { return m_largeImageIndex; }
    void SetLargeImageIndex(int index);

protected:
    QIcon iconFromManager() const override;

private:
    int m_largeImageIndex = -1;
};
