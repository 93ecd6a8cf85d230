#pragma once

#include "tdxbarbutton.h"

// Where a large button's glyph stands beside its caption.
enum class TdxBarButtonGlyphLayout { glTop, glLeft };

// A large toolbar button: its icon comes from the manager's LargeImages
// (LargeImageIndex, falling back to the small list by ImageIndex) and its
// caption stands under the icon (or beside it, GlyphLayout) when shown with
// caption and glyph. Its class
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
    // glTop (the default) puts the caption under the glyph, glLeft beside it.
    TdxBarButtonGlyphLayout GlyphLayout() const { return m_glyphLayout; }
    void SetGlyphLayout(TdxBarButtonGlyphLayout layout);

protected:
    QIcon iconFromManager() const override;

private:
    int m_largeImageIndex = -1;
    TdxBarButtonGlyphLayout m_glyphLayout = TdxBarButtonGlyphLayout::glTop;
};
