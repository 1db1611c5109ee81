/*
 * Draws captions with 3D effects, lays out a glyph with its text and drop arrow, paints classic
 * button faces, and places windows or animates their opening. DrawGlyphAndText measures through
 * MeasureEffectText, arranges the block with PlaceBlock and paints the text through
 * DrawEffectText. Measuring also stores a start offset in an effect caption, which drawing adds,
 * so a rotated caption must be measured before it is drawn. DrawButtonFace resolves the style
 * against the theme setting and hands over to DrawClassicButtonFace, which returns the content
 * area in its rectangle. The explosion functions compute a list of rectangles first and then show
 * it on an overlay.
 */
#include "controls/kit/KitFace.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "controls/kit/KitApp.h"
#include "controls/kit/KitUtils.h"
#include "framework/core/Seams.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Forms.h"
#include "framework/ui/ScreenOverlay.h"
#include "framework/ui/Windows.h"

namespace kit {

using namespace framework;

namespace {

// A negative D shrinks the rectangle: 10 wide with D = -3 becomes 4 wide.
TRect Inflate(TRect R, int D) {
    return TRect{R.Left - D, R.Top - D, R.Right + D, R.Bottom + D};
}

// An empty rectangle is left out instead of pulling the union toward its position, so a missing
// glyph does not stretch the result toward the origin.
TRect UnionOf(const TRect& A, const TRect& B) {
    if (A.IsEmpty()) return B;
    if (B.IsEmpty()) return A;
    return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
}

// Saves the device context's state and gives it back when the scope ends, also by an exception;
// a font made for the drawing is freed after it is deselected.
class DcStateGuard {
public:
    explicit DcStateGuard(HDC Dc) : FDc(Dc), FSaved(SaveDC(Dc)) {}
    ~DcStateGuard() {
        // Besides the font, this takes back the clip region, colours, background mode and
        // character spacing set while the guard lived. It must precede DeleteObject, since a
        // selected font cannot be deleted.
        RestoreDC(FDc, FSaved);
        if (Font) DeleteObject(Font);
    }
    // A copy would restore the context and delete the font a second time.
    DcStateGuard(const DcStateGuard&) = delete;
    DcStateGuard& operator=(const DcStateGuard&) = delete;
    // The guard owns the font once it is set here; 0 means there is none to free.
    HFONT Font = 0;

private:
    HDC FDc;
    int FSaved;
};

// 0 a plain 3D caption, 1 an effect caption without rotation, 2 a rotated one.
int RotationKind(const TKit3DCaption* Caption) {
    // A null caption also gives 0. A result of 1 or 2 proves that the caption is a TKitFxCaption,
    // which is what the static_casts further down rely on.
    auto* fx = dynamic_cast<const TKitFxCaption*>(Caption);
    if (!fx) return 0;
    return fx->Angle() == 0 ? 1 : 2;
}

HFONT RotatedFont(const TFont& Font, int Angle) {
    TLogFont lf = Font.LogFont();
    // The font structure counts in tenths of a degree, so 30 degrees becomes 300. Both fields get
    // the same angle so that the letters turn with their base line. The caller has to delete the
    // font.
    lf.Escapement = Angle * 10;
    lf.Orientation = Angle * 10;
    return CreateFontIndirect(lf);
}

}  // namespace

// Paints the same text several times, each pass displaced and in its own colour, with the text
// colour last so that it lies on top. TextRect is a copy, so the shifts below stay local. Format
// counts only for text that is not rotated.
void DrawEffectText(TCanvas& Canvas, const std::string& Text, TKit3DCaption* Caption, TRect TextRect,
                    uint32_t Format, uint32_t Flags, const TRect* ClipRect) {
    if (Text.empty() || TextRect.IsEmpty()) return;
    HDC dc = Canvas.Handle();
    // Without a caption the text is drawn once with the context's current settings; Flags and
    // ClipRect have no effect here.
    if (!Caption) {
        std::string text = Text;
        DrawTextEx(dc, text, TextRect, Format);
        return;
    }
    const int kind = RotationKind(Caption);
    DcStateGuard guard(dc);
    // The clip region is set before the caption's offset moves TextRect, so by default it is the
    // rectangle as passed in.
    if (Flags & gtClip) {
        const TRect& clip = ClipRect ? *ClipRect : TextRect;
        IntersectClipRect(dc, clip.Left, clip.Top, clip.Right, clip.Bottom);
    }

    TColor textColor;
    TKitThreeDStyle style = Caption->Style();
    // A disabled caption of style dsNone is drawn just like an enabled one. The two PColor styles
    // take the brush colour for the letters instead of the font colour.
    if ((Flags & gtEnabled) || Caption->DisabledStyle() == dsNone) {
        textColor =
            (style == tdPColorSunken || style == tdPColorRaised) ? Canvas.Brush.Color : Canvas.Font.Color;
    } else {
        // Disabled text is grey. It also becomes sunken for ds3d, and for dsAuto only when the
        // caller passes gtAutoSunken; otherwise the caption keeps its own style.
        textColor = clGrayText;
        if (Caption->DisabledStyle() == ds3d ||
            (Caption->DisabledStyle() == dsAuto && (Flags & gtAutoSunken)))
            style = tdSunken;
    }

    if (kind == 2) {
        // The guard gets the font before it is selected, so it is freed even if a later call
        // throws.
        guard.Font = RotatedFont(Canvas.Font, static_cast<TKitFxCaption*>(Caption)->Angle());
        SelectObject(dc, guard.Font);
    }
    if (kind >= 1) {
        auto* fx = static_cast<TKitFxCaption*>(Caption);
        // MeasureEffectText stores these offsets: the start point of a rotated text within its
        // bounds, or 0, 0 for one that is not rotated. Offsets from another text or angle would
        // put the caption in the wrong place.
        TextRect.Left += fx->PosX();
        TextRect.Top += fx->PosY();
    }
    if (Caption->Tracing() != 0) SetTextCharacterExtra(dc, Caption->Tracing());
    // With an opaque background each pass would wipe out parts of the passes beneath it.
    SetBkMode(dc, TRANSPARENT);

    const int L = Caption->LightDepth();
    const int S = Caption->ShadowDepth();
    int x = 0, y = 0;
    // The displacements add up: each call moves on from where the last pass was drawn, so step(-L,
    // -L) after step(L, L) is back at the start.
    auto step = [&](int dx, int dy, TColor color) {
        x += dx;
        y += dy;
        SetTextColor(dc, color);
        if (kind == 2) {
            // Rotated text is put out from a single point, without the alignment and line breaks
            // of Format.
            ExtTextOut(dc, TextRect.Left + x, TextRect.Top + y, 0, nullptr, Text, nullptr);
        } else {
            TRect r = OffsetRect(TextRect, x, y);
            std::string text = Text;
            DrawTextEx(dc, text, r, Format);
        }
    };
    const TColor light = Caption->LightColor();
    const TColor shadow = Caption->ShadowColor();
    switch (style) {
        case tdNone:
            step(0, 0, textColor);
            break;
        case tdSunken:
            // Takes back the width that EffectTextExtra added when measuring, so that the
            // displaced pass still ends within the measured rectangle. The other styles below do
            // the same with their own depth.
            TextRect.Right -= L;
            step(L, L, light);
            step(-L, -L, textColor);
            break;
        case tdRaised:
            TextRect.Right -= L;
            step(0, 0, light);
            step(L, L, textColor);
            break;
        case tdSunkenShadow:
        case tdPColorSunken:
            TextRect.Right -= L + S;
            step(0, 0, shadow);
            // With L = 1 and S = 1 the shadow lies at 0, the light at 2 and the text between them
            // at 1.
            step(L + S, L + S, light);
            step(-L, -L, textColor);
            break;
        case tdRaisedShadow:
        case tdPColorRaised:
            TextRect.Right -= L + S;
            // With L = 1 and S = 2 the shadow lies at 3, the light at 0 and the text at 1.
            step(L + S, L + S, shadow);
            step(-(L + S), -(L + S), light);
            step(L, L, textColor);
            break;
        case tdShadow:
            TextRect.Right -= S;
            step(S, S, shadow);
            step(-S, -S, textColor);
            break;
        case tdOutline: {
            // Between BeginPath and EndPath the text is recorded as a path instead of painted. The
            // pen, S wide, then draws the outline in the text colour. The shift by S / 2 leaves
            // room for the half of the pen that falls outside the letters.
            BeginPath(dc);
            step(S / 2, S / 2, textColor);
            EndPath(dc);
            HPEN pen = CreatePen(PS_SOLID, S, ColorToRGB(textColor));
            HGDIOBJ old = SelectObject(dc, pen);
            StrokePath(dc);
            // The pen must be deselected before it can be deleted.
            SelectObject(dc, old);
            DeleteObject(pen);
            break;
        }
        case tdExtrude:
        case tdExtrudeEnh: {
            // The start point and the direction of the passes, by the corner the body extends to.
            // With S = 3, toTopLeft draws at 0, 1, 2 and the text at 3; toBottomRight draws at 4,
            // 3, 2 and the text at 1, in both directions.
            int sx = 0, sy = 0, dx = 1, dy = 1;
            switch (Caption->Orientation()) {
                case toBottomLeft:
                    sy = S + 1, dx = 1, dy = -1;
                    break;
                case toBottomRight:
                    sx = S + 1, sy = S + 1, dx = -1, dy = -1;
                    break;
                case toTopLeft:
                    break;
                case toTopRight:
                    sx = S + 1, dx = -1, dy = 1;
                    break;
            }
            // Sets the running offset directly, and the loop moves it after each pass. The calls
            // of step therefore pass 0, 0, and the first copy lands exactly on the start point.
            x = sx;
            y = sy;
            for (int i = 0; i < S; ++i) {
                // The enhanced form passes a weight that falls from S - 1 in the first pass to 0
                // in the last, the one next to the text.
                const TColor c = style == tdExtrude ? shadow : BlendColor(shadow, light, S - 1 - i, S);
                step(0, 0, c);
                x += dx;
                y += dy;
            }
            step(0, 0, textColor);
            break;
        }
    }
}

// Widens Rect by the distance the displaced passes reach beyond the plain text. The depths must
// match those that DrawEffectText subtracts again; a new style needs both. A null caption adds
// nothing.
void EffectTextExtra(const TKit3DCaption* Caption, TRect& Rect) {
    if (!Caption) return;
    int d = 0;
    switch (Caption->Style()) {
        case tdNone:
            break;
        case tdSunken:
        case tdRaised:
            d = Caption->LightDepth();
            break;
        case tdSunkenShadow:
        case tdRaisedShadow:
        case tdPColorSunken:
        case tdPColorRaised:
            d = Caption->LightDepth() + Caption->ShadowDepth();
            break;
        case tdShadow:
        case tdOutline:
        case tdExtrude:
        case tdExtrudeEnh:
            d = Caption->ShadowDepth();
            break;
    }
    Rect.Right += d;
    Rect.Bottom += d;
}

// For text that is not rotated, Rect brings in the width to wrap at and comes back with the
// measured size. For a rotated one its old value, MultiLine, ShowPrefix and Format are ignored.
// Either way an effect caption's position is changed.
void MeasureEffectText(const std::string& Text, TKit3DCaption* Caption, TRect& Rect, const TFont& Font,
                       bool MultiLine, bool ShowPrefix, int Margin, uint32_t Format) {
    // A canvas of its own, so the caller's canvas keeps its state.
    TBitmap scratch;
    // One pixel is enough, since the bitmap only lends its context and nothing is drawn on it.
    scratch.SetSize(1, 1);
    TCanvas& canvas = scratch.Canvas();
    canvas.Font.Assign(Font);
    HDC dc = canvas.Handle();
    DcStateGuard guard(dc);
    const int kind = RotationKind(Caption);
    if (kind == 2) {
        auto* fx = static_cast<TKitFxCaption*>(Caption);
        if (Caption->Tracing() != 0) SetTextCharacterExtra(dc, Caption->Tracing());
        TSize size{};
        // Measured with the unrotated font; the turned size is then computed from this width and
        // height by RotatedBounds.
        GetTextExtentPoint32(dc, Text, size);
        const int w = size.cx, h = size.cy;
        TRect r{0, 0, w, h};
        EffectTextExtra(Caption, r);
        const double a = fx->Angle() * std::numbers::pi / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        Rect = RotatedBounds(r, fx->Angle());
        int d = 0;
        switch (Caption->Style()) {
            case tdSunken:
            case tdRaised:
                // Moves the start point back by about half the reach of the effect, so that the
                // whole set of passes is centred and not just the first. A depth of 6 gives 2;
                // small depths go negative and are raised to 0 below.
                d = Caption->LightDepth() / 2 - 1;
                break;
            case tdSunkenShadow:
            case tdRaisedShadow:
            case tdPColorSunken:
            case tdPColorRaised:
                d = (Caption->LightDepth() + Caption->ShadowDepth()) / 2 - 1;
                break;
            case tdShadow:
            case tdExtrude:
            case tdExtrudeEnh:
                d = Caption->ShadowDepth() / 2 - 1;
                break;
            default:
                break;
        }
        d = std::max(d, 0);
        const int cx = Rect.Width() / 2, cy = Rect.Height() / 2;
        // Starts at the centre of the bounds and goes back by half the text, turned by the angle.
        // At 90 degrees, a text of 40 by 10 in bounds of 10 by 40 gives 5 - 5 = 0 across and 20 +
        // 20 = 40 down: it begins at the lower left and runs upward.
        const long px = std::lround(cx - c * (w / 2) - s * (h / 2)) - d;
        const long py = std::lround(cy + s * (w / 2) - c * (h / 2)) - d;
        // The position is stored in 16 unsigned bits, where a negative number would turn into a
        // very large one.
        fx->SetPosition(static_cast<uint16_t>(std::max(px, 0L)), static_cast<uint16_t>(std::max(py, 0L)));
    } else {
        // Clears what an earlier measurement at another angle left behind, because DrawEffectText
        // adds the position for unrotated effect captions too.
        if (auto* fx = dynamic_cast<TKitFxCaption*>(Caption)) fx->SetPosition(0, 0);
        // With DT_CALCRECT, DrawTextEx only adjusts Rect and paints nothing.
        Format |= DT_CALCRECT | DT_EXPANDTABS;
        if (MultiLine) Format |= DT_WORDBREAK;
        if (!ShowPrefix) Format |= DT_NOPREFIX;
        // An empty text, or a lone "&" that would vanish as a prefix, is measured as a space so
        // that the result keeps the height of a line.
        std::string text = (Text.empty() || (ShowPrefix && Text == "&")) ? std::string(" ") : Text;
        // Must come before the measuring call, as the extra spacing widens the text.
        if (Caption && Caption->Tracing() != 0) SetTextCharacterExtra(dc, Caption->Tracing());
        DrawTextEx(dc, text, Rect, Format);
        EffectTextExtra(Caption, Rect);
    }
    // Margin + 1 for each side, so even a margin of 0 adds two pixels. Left and top stay; whoever
    // places the text has to move it by the margin.
    Rect.Right += 2 * (Margin + 1);
    Rect.Bottom += 2 * (Margin + 1);
}

void PlaceBlock(TKitAlignment Alignment, const TRect& BlockRect, const TRect& Area, TRect& Placed) {
    const int bw = BlockRect.Width(), bh = BlockRect.Height();
    // The alignment's number is three times the row plus the column: 5 is row 1, column 2, so
    // centred vertically at the right edge. Only the size of BlockRect counts. A block larger than
    // Area gets a negative offset when centred and sticks out on both sides.
    const int row = static_cast<int>(Alignment) / 3, col = static_cast<int>(Alignment) % 3;
    const int dy = row == 0 ? 0 : row == 1 ? (Area.Height() - bh) / 2 : Area.Height() - bh;
    const int dx = col == 0 ? 0 : col == 1 ? (Area.Width() - bw) / 2 : Area.Width() - bw;
    Placed = Bounds(Area.Left + dx, Area.Top + dy, bw, bh);
}

// GlyphRect goes in as the part of ImageCanvas to show and comes back as the focus rectangle, so a
// caller who draws again must set it anew. With gtMeasureOnly the same layout runs without
// painting, which keeps measured and drawn positions alike.
GlyphTextResult DrawGlyphAndText(TCanvas& Canvas, const std::string& Text, TKit3DCaption* Caption,
                                 const TRect& Area, TCanvas* ImageCanvas, TRect& GlyphRect, TBitmap* Mask,
                                 TColor TransparentColor, const TKitGlyphTextLayout* Layout, bool MultiLine,
                                 bool ShowPrefix, bool GlyphTransparent, uint32_t Flags, uint32_t Format) {
    GlyphTextResult result{};
    if (Flags & gtMeasureOnly) Flags |= gtFocusBoth;
    static const TKitGlyphTextLayout defaultLayout;
    const TKitGlyphTextLayout& layout = Layout ? *Layout : defaultLayout;
    auto* button = dynamic_cast<const TKitButtonLayout*>(&layout);
    // Only a TKitButtonLayout can have an arrow, so button is not null wherever arrow is true.
    const bool arrow = button && button->Arrow();

    const bool hasGlyph = ImageCanvas && !GlyphRect.IsEmpty();
    const bool hasText = !Text.empty();
    // The spacing counts when glyph and text are both there, and also when both are missing; with
    // just one of them it is 0.
    const int gap = hasGlyph == hasText ? layout.Spacing() : 0;

    TRect text{0, 0, Area.Width(), 0};
    // The width of Area is the wrapping width for text of several lines. The margin of 0 still
    // brings one pixel per side, which the + 1 at the placing below makes up for.
    MeasureEffectText(Text, Caption, text, Canvas.Font, MultiLine, ShowPrefix, 0, Format);
    TRect glyph = hasGlyph ? TRect{0, 0, GlyphRect.Width(), GlyphRect.Height()} : TRect{};
    // Kept because glyph may grow by the arrow's room and GlyphRect is overwritten at the end.
    const TRect source = GlyphRect;

    int aw = 0;
    if (arrow) {
        // An arrow of size 4 is 7 pixels wide. Its width and indent are added to the text or glyph
        // it belongs to, so the layout below treats the pair as one piece.
        aw = 2 * button->ArrowSize() - 1;
        const int extra = aw + button->ArrowIndent();
        if (button->ArrowPosition() == apRightText || button->ArrowPosition() == apLeftText)
            text.Right += extra;
        else
            glyph.Right += extra;
    }

    const int tw = text.Width(), th = text.Height(), gw = glyph.Width(), gh = glyph.Height();
    int bw, bh, tx, ty, gx, gy;
    switch (layout.AlignText2Glyph()) {
        case taLeft:
        case taLeftTop:
        case taRight:
        case taRightTop: {
            // Positions are relative to the block's corner. With text 40 by 14 at the left, a gap
            // of 4 and a glyph of 16 by 16, the block is 60 by 16, the glyph starts at 44 and the
            // text one pixel down.
            bw = tw + gap + gw;
            bh = std::max(th, gh);
            const bool textLeft = layout.AlignText2Glyph() == taLeft || layout.AlignText2Glyph() == taLeftTop;
            tx = textLeft ? 0 : gw + gap;
            gx = textLeft ? tw + gap : 0;
            ty = (bh - th) / 2;
            gy = (bh - gh) / 2;
            // The Top forms hold the glyph at the top of the block, at 0 or 1, instead of centring
            // it beside a taller text.
            if (layout.AlignText2Glyph() == taLeftTop) gy = 0;
            if (layout.AlignText2Glyph() == taRightTop) gy = 1;
            break;
        }
        default: {
            // The remaining arrangements stack the two, so the gap now adds to the height and the
            // wider piece sets the width.
            bw = std::max(tw, gw);
            bh = th + gap + gh;
            const bool textTop = layout.AlignText2Glyph() == taTop || layout.AlignText2Glyph() == taTopLeft;
            ty = textTop ? 0 : gh + gap;
            gy = textTop ? th + gap : 0;
            tx = (bw - tw) / 2;
            gx = (bw - gw) / 2;
            if (layout.AlignText2Glyph() == taTopLeft || layout.AlignText2Glyph() == taBottomLeft) gx = 0;
            break;
        }
    }
    text = OffsetRect(text, tx, ty);
    glyph = OffsetRect(glyph, gx, gy);
    // With gtNoAlign the block stays at 0, 0 plus the layout's offsets, independent of the
    // position of Area.
    if (!(Flags & gtNoAlign)) {
        TRect placed;
        PlaceBlock(layout.Alignment(), TRect{0, 0, bw, bh}, Area, placed);
        text = OffsetRect(text, placed.Left + 1, placed.Top + 1);
        glyph = OffsetRect(glyph, placed.Left, placed.Top);
    }
    if (arrow && button->ArrowPosition() == apLeftText)
        text = OffsetRect(text, button->ArrowIndent() + aw, 0);

    Format |= DT_EXPANDTABS;
    // In wrapped text the alignment also applies to the lines within the text rectangle, not only
    // to the block.
    if (MultiLine) Format |= DT_WORDBREAK | AlignmentTextFormat[layout.Alignment()];
    text = OffsetRect(text, layout.OffsetX(), layout.OffsetY());
    glyph = OffsetRect(glyph, layout.OffsetX(), layout.OffsetY());
    if (Flags & gtClipText) {
        text.Right = std::min(text.Right, Area.Right);
        text.Bottom = std::min(text.Bottom, Area.Bottom);
    }

    const bool draw = !(Flags & gtMeasureOnly);
    if (draw) DrawEffectText(Canvas, Text, Caption, text, Format, Flags);

    if (arrow && button->ArrowPosition() == apLeftGlyph)
        glyph = OffsetRect(glyph, button->ArrowIndent() + aw, 0);
    auto drawArrow = [&](int X, const TRect& Item) {
        if (!draw) return;
        const int size = button->ArrowSize();
        // Centres the arrow on the height of the piece it belongs to and draws it disabled unless
        // gtEnabled is set.
        DrawDropArrow(Canvas, X, Item.Top + Item.Height() / 2 - size / 2, size, button->ArrowColor(), true,
                      (Flags & gtEnabled) != 0);
    };
    if (arrow) {
        switch (button->ArrowPosition()) {
            case apLeftText:
                drawArrow(text.Left - button->ArrowIndent() - aw, text);
                break;
            case apRightText:
                // For an arrow of size 4 and a right edge at 100, wrapped text puts the arrow at
                // 95 and single-line text at 92.
                drawArrow(MultiLine ? text.Right - button->ArrowSize() - 1 : text.Right - aw - 1, text);
                break;
            case apLeftGlyph:
                drawArrow(glyph.Left - button->ArrowIndent() - aw, glyph);
                break;
            case apRightGlyph:
                break;
        }
    }
    if (draw && hasGlyph) {
        uint32_t flags = 0;
        // A mask takes precedence over the transparent colour. An opaque glyph uses neither, even
        // if a mask was passed.
        if (GlyphTransparent) flags = Mask ? dbMaskBitmap : dbTransparentColor;
        // Takes the size from the source, since glyph may include the arrow's room and the picture
        // would be stretched over it.
        TRect dest{glyph.Left, glyph.Top, glyph.Left + source.Width(), glyph.Top + source.Height()};
        TRect painted;
        DrawBitmapEx(Canvas, dest, ImageCanvas, nullptr, source, flags, TransparentColor, 0,
                     GlyphTransparent ? Mask : nullptr, painted);
    }
    if (arrow && button->ArrowPosition() == apRightGlyph) drawArrow(glyph.Right - aw, glyph);

    // Later tests win: both pieces over the glyph, the glyph over the text, and Area less one
    // pixel if no flag is set. Measuring adds one more pixel around the result.
    TRect focus = Inflate(Area, -1);
    if (Flags & gtFocusText) focus = Inflate(text, 1);
    if (Flags & gtFocusGlyph) focus = glyph;
    if (Flags & gtFocusBoth) focus = Inflate(UnionOf(text, glyph), 1);
    if (Flags & gtMeasureOnly) focus = Inflate(focus, 1);
    GlyphRect = focus;

    result.Text = text;
    result.Glyph = glyph;
    result.Both = UnionOf(text, glyph);
    return result;
}

// ---- Button faces ---------------------------------------------------------------------------------

TKitUserButtonStyle ResolveButtonStyle(TKitUserButtonStyle Style) {
    const bool themed = KitApplication()->UseThemes();
    // Without themes ubsAutoDetect stays as it is, and DrawClassicButtonFace then takes it as
    // ubsWin40.
    if (Style == ubsAutoDetect) return themed ? ubsWinXP : ubsAutoDetect;
    if (themed) return Style;
    switch (Style) {
        case ubsWinXP:
            return ubsWin40;
        case ubsWinXPCombo:
            return ubsIntegrated;
        case ubsWinXPTool:
            return ubsExplorerColored;
        default:
            return Style;
    }
}

// The split part needs both flags: bfDropDown alone gives part 3, with bfSplitDropDown 4, and
// bfSplitDropDown alone still 1. An empty class name means that the style has no themed part.
ThemePart ButtonThemePart(TKitUserButtonStyle Style, uint32_t Flags) {
    switch (Style) {
        case ubsWinXP:
            return {"BUTTON", 1};
        case ubsWinXPCombo:
            return {"COMBOBOX", 1};
        case ubsWinXPTool:
            if ((Flags & bfDropDown) && (Flags & bfSplitDropDown)) return {"TOOLBAR", 4};
            return {"TOOLBAR", (Flags & bfDropDown) ? 3 : 1};
        default:
            return {"", 0};
    }
}

bool DrawButtonFace(HWND Window, TCanvas& Canvas, bool Hot, TRect& Rect, TKitUserButtonStyle Style,
                    uint8_t State, uint32_t Flags, TColor Color) {
    (void)Window;
    Style = ResolveButtonStyle(Style);
    // The themed styles stay only while a theme library draws them; without one (this system) they
    // have been resolved to classic styles above. Should a theme be reported without its drawing
    // entry points, the classic face of ubsWin40 stands in.
    if (Style == ubsWinXP || Style == ubsWinXPCombo || Style == ubsWinXPTool) Style = ubsWin40;
    return DrawClassicButtonFace(Canvas, Hot, Rect, Color, Flags, State, Style);
}

// Paints from the outside in: background, dark frame, the edges of the variant, focus rectangle.
// Rect comes back as the area for the caption and glyph. Canvas keeps the brush and pen settings
// made on the way, so a caller who needs its own must set them again.
bool DrawClassicButtonFace(TCanvas& Canvas, bool Hot, TRect& Rect, TColor Color, uint32_t Flags,
                           uint8_t State, TKitUserButtonStyle Style) {
    if (Style == ubsAutoDetect) Style = ubsWin40;  // a system with new-style controls
    int variant;
    switch (Style) {
        case ubsWin31:
            variant = 1;
            break;
        case ubsWin40:
        case ubsWinXP:
        case ubsWinXPCombo:
        case ubsWinXPTool:
            // The themed styles share the faces of ubsWin40, so a style that reaches this function
            // unresolved still gets a classic look.
            variant = (Flags & bfWin40Raised) ? 2 : 3;
            break;
        case ubsVantor:
            variant = 5;
            break;
        case ubsIntegrated:
            variant = 10;
            break;
        default:
            // The remaining styles are flat: they show an edge only when pressed or hot.
            variant = 4;
            break;
    }
    const bool pressed = FaceStatePressed(State);
    // These two styles are never filled, so whatever lies behind the button shows through.
    const bool explorer = Style == ubsExplorer || Style == ubsExplorerColored;
    HDC dc = Canvas.Handle();
    // Another name for the caller's rectangle: each change of r below is a change of the result.
    TRect& r = Rect;

    // 1. Background.
    if (!explorer) {
        // State 3 gets the pattern brush, except on a hot flat button. The old brush bitmap is put
        // back so that later fills are not patterned as well.
        if (State == 3 && !(variant == 4 && Hot)) {
            TBitmap* saved = Canvas.Brush.Bitmap;
            Canvas.Brush.Bitmap = KitApplication()->PatternBitmap(Color);
            Canvas.FillRect(r);
            Canvas.Brush.Bitmap = saved;
        } else {
            Canvas.Brush.Color = Color;
            Canvas.Brush.Style = bsSolid;
            Canvas.FillRect(r);
        }
    }

    // Combines the left and top of the sunken edge with the right and bottom of the raised one,
    // the dark sides of each, so the frame is dark all round.
    auto darkFrame = [&]() {
        TRect e = r;
        DrawEdge(dc, e, BDR_SUNKENOUTER,
                 BF_LEFT | BF_TOP | BF_SOFT | ((Flags & bfEdgeMiddle) ? BF_MIDDLE : 0));
        e = r;
        DrawEdge(dc, e, BDR_RAISEDOUTER, BF_RIGHT | BF_BOTTOM);
    };
    auto cornerPixels = [&]() {
        // The four corner pixels in the face colour make the frame look rounded.
        const TColor face = static_cast<TColor>(ColorToRGB(clBtnFace));
        SetPixel(dc, r.Left, r.Top, face);
        SetPixel(dc, r.Right - 1, r.Top, face);
        SetPixel(dc, r.Left, r.Bottom - 1, face);
        SetPixel(dc, r.Right - 1, r.Bottom - 1, face);
    };
    auto frame = [&](const TRect& f, TColor c) {
        HBRUSH b = CreateSolidBrush(ColorToRGB(c));
        FrameRect(dc, f, b);
        DeleteObject(b);
    };
    auto line = [&](int x1, int y1, int x2, int y2, TColor c) {
        Canvas.Pen.Color = c;
        Canvas.Pen.Style = psSolid;
        Canvas.Pen.Width = 1;
        Canvas.MoveTo(x1, y1);
        Canvas.LineTo(x2, y2);
    };
    auto edge = [&](const TRect& at, uint32_t e, uint32_t f) {
        TRect t = at;
        DrawEdge(dc, t, e, f);
    };

    // 2. The dark frame of the default or focused button.
    if (!pressed && (Flags & (bfDefault | bfFocused))) {
        darkFrame();
        if (Style == ubsWin31 && (Flags & bfRoundCorners)) {
            cornerPixels();
            // The corners belong to the outer frame here. Clearing the flag keeps variant 1 from
            // rounding its own frame inside it too.
            Flags &= ~bfRoundCorners;
        }
        // What follows is drawn inside the dark frame, or it would paint over it.
        r = Inflate(r, -1);
    }
    // The focus rectangle and the returned area are computed from this copy, so the shrinking of r
    // by a variant does not move them. Variant 1 adjusts it explicitly for its extra frame.
    TRect kept = r;

    switch (variant) {
        case 1:
            darkFrame();
            if (Flags & bfRoundCorners) cornerPixels();
            r = Inflate(r, -1);
            if (pressed) {
                edge(r, BDR_SUNKENINNER, BF_LEFT | BF_TOP);
            } else {
                // BF_ADJUST moves r inward after each call, so the second call draws its ring
                // inside the first and the bevel is two pixels thick.
                DrawEdge(dc, r, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
                DrawEdge(dc, r, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
            }
            kept = Inflate(kept, -1);
            break;
        case 2: {
            TRect t = r;
            if (!pressed)
                DrawBorderStyle(Canvas, t, lsRaisedspb, 0);
            else if (Flags & bfSunkenPressed)
                edge(r, EDGE_SUNKEN, BF_RECT);
            else
                DrawBorderStyle(Canvas, t, lsLowered, 0);
            break;
        }
        case 3:
            if (pressed) {
                frame(r, clBlack);
                frame(Inflate(r, -1), clGray);
                Canvas.Pen.Color = clBlack;
            } else if (Flags & bfDefault) {
                // Both calls draw on the same outermost pixels, because edge works on a copy. The
                // second replaces only the right and bottom of the first.
                edge(r, BDR_RAISEDOUTER, BF_RECT | BF_SOFT);
                edge(r, BDR_RAISEDINNER, BF_RIGHT | BF_BOTTOM);
            } else {
                TRect t = r;
                DrawBorderStyle(Canvas, t, lsRaisedspb, 0);
            }
            break;
        case 4:
            if ((Style == ubsNavigator || Style == ubsVantorFlat) && (pressed || Hot)) {
                // Uses the pen colour the caller left on the canvas, which nothing has changed up
                // to here.
                frame(r, Canvas.Pen.Color);
                r = Inflate(r, -1);
            }
            if (pressed) {
                edge(r, BDR_SUNKENOUTER, BF_RECT);
            } else if (Hot) {
                edge(r, BDR_RAISEDINNER, BF_RECT);
            } else if (!explorer) {
                Canvas.Brush.Color = Color;
                Canvas.Brush.Style = bsSolid;
                Canvas.FillRect(r);
            }
            break;
        case 5:
            frame(r, clBlack);
            if (pressed) {
                line(r.Left + 1, r.Top + 1, r.Right - 1, r.Top + 1, clGray);
                line(r.Left + 1, r.Top + 1, r.Left + 1, r.Bottom - 1, clGray);
            } else {
                edge(Inflate(r, -1), BDR_RAISEDINNER, BF_RECT);
            }
            break;
        case 10:
            if (pressed) {
                frame(r, clGray);
            } else {
                // The order matters: the black frame loses its top and left to the face colour,
                // then the white inner frame loses its right and bottom to grey. What stays is a
                // raised look with dark outer lines at the right and bottom.
                frame(r, clBlack);
                line(r.Right - 2, r.Top, r.Left, r.Top, clBtnFace);
                line(r.Left, r.Top, r.Left, r.Bottom - 1, clBtnFace);
                frame(Inflate(r, -1), clWhite);
                line(r.Right - 2, r.Top + 1, r.Right - 2, r.Bottom - 2, clGray);
                line(r.Left + 1, r.Bottom - 2, r.Right - 1, r.Bottom - 2, clGray);
            }
            break;
    }

    // 9. The focus rectangle of the default button.
    if (Flags & bfDefault) {
        Canvas.Brush.Color = clBlack;
        Canvas.Brush.Style = bsSolid;
        Canvas.Pen.Color = clGray;
        Canvas.DrawFocusRect(Inflate(kept, pressed ? -4 : -3));
    }
    // A kept rectangle of 0, 0, 80, 25 gives 3, 3, 77, 22; pressed it is moved by one to 4, 4, 78,
    // 23, so the content appears to go down with the button.
    r = Inflate(kept, -3);
    if (pressed) r = OffsetRect(r, 1, 1);
    return true;
}

// ---- Dialog placement -----------------------------------------------------------------------------

void ReferenceRect(TKitDlgPosRel Relation, TRect& Rect) {
    // The whole screen is also the fallback when there is no main form or no active form.
    Rect = TRect{0, 0, Screen->Width(), Screen->Height()};
    switch (Relation) {
        case brScreen:
            break;
        case brScreenWorkArea:
            Rect = Screen->WorkAreaRect();
            break;
        case brMainForm:
            if (Application && Application->MainForm()) Rect = Application->MainForm()->BoundsRect();
            break;
        case brActiveWindow:
            if (Screen->ActiveForm()) Rect = Screen->ActiveForm()->BoundsRect();
            break;
    }
}

void PositionWindow(TWinControl& Window, const TRect& R, TKitDlgPosition Position) {
    // The positions after bpCustom count row by row from 1: number 6 gives column 2 and row 1, the
    // middle of the right edge. bpCustom itself ends up at the top left of R.
    const int w = Window.Width(), h = Window.Height();
    int col = 0, row = 0;
    if (Position != bpCustom) {
        col = (static_cast<int>(Position) - 1) % 3;
        row = (static_cast<int>(Position) - 1) / 3;
    }
    int x = col == 0 ? R.Left : col == 1 ? R.Left + (R.Width() - w) / 2 : R.Right - w;
    int y = row == 0 ? R.Top : row == 1 ? R.Top + (R.Height() - h) / 2 : R.Bottom - h;
    // A window that would pass the screen's lower or right edge is moved to that edge of R. The
    // clamp to 0 comes last, so the top left corner stays on the screen even if the window is
    // larger.
    if (y + h > Screen->Height()) y = R.Bottom - h;
    if (x + w > Screen->Width()) x = R.Right - w;
    x = std::max(x, 0);
    y = std::max(y, 0);
    Window.SetBounds(x, y, w, h);
}

namespace {

int RoundHalfEven(double Value) {
    // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
    // 4.
    return static_cast<int>(std::nearbyint(Value));
}

TRect RoundedRect(double Left, double Top, double Right, double Bottom) {
    return TRect{RoundHalfEven(Left), RoundHalfEven(Top), RoundHalfEven(Right), RoundHalfEven(Bottom)};
}

// Draws the passes as focus rectangles over the screen, the kit's effect delay before each one.
// The window system hands out no context of the whole screen, so they go on an overlay above every
// window that covers them all and is gone afterwards; the second pass takes the first away again.
void DrawExplosion(const std::vector<TRect>& Rects) {
    // Without rectangles there is no first one to start the area from.
    if (Rects.empty()) return;
    TRect area = Rects.front();
    for (const TRect& r : Rects) {
        area.Left = std::min(area.Left, r.Left);
        area.Top = std::min(area.Top, r.Top);
        area.Right = std::max(area.Right, r.Right);
        area.Bottom = std::max(area.Bottom, r.Bottom);
    }
    TScreenOverlay overlay(area);
    // At least 1, so a setting of 0 or less neither skips the pause nor wraps to a huge unsigned
    // number. The caller is blocked for two delays per rectangle, 80 of them for 40 rectangles.
    const uint32_t delay = static_cast<uint32_t>(std::max(1, KitApplication()->EffectDelay));
    for (int pass = 0; pass < 2; ++pass) {
        for (const TRect& r : Rects) {
            framework::Sleep(delay);
            overlay.DrawFocusRect(r);
        }
    }
}

TPoint MousePosition() {
    TPoint p{0, 0};
    // If the pointer's position cannot be read, the explosion starts at the screen's origin.
    if (!GetCursorPos(&p)) p = TPoint{0, 0};
    return p;
}

}  // namespace

std::vector<TRect> ExplodeRects(const TRect& Window, TPoint Start, int Steps) {
    // Three steps or fewer, including 0 and negative numbers, mean 40, which also keeps the
    // divisions below from dividing by 0.
    const int n = Steps <= 3 ? 40 : Steps;
    const double dl = double(Window.Left - Start.X) / n, dt = double(Window.Top - Start.Y) / n;
    const double dw = double(Window.Width()) / n, dh = double(Window.Height()) / n;
    std::vector<TRect> rects;
    rects.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        // Each rectangle is computed from the start and rounded only at the end, so rounding
        // errors do not add up. With a start at 0, a left edge at 200, a width of 400 and 40
        // steps, the first one begins at 5 and is 10 wide; the last is the window itself.
        const double l = Start.X + i * dl, t = Start.Y + i * dt;
        rects.push_back(RoundedRect(l, t, l + i * dw, t + i * dh));
    }
    return rects;
}

// Makes twice as many rectangles in two legs: a small one of fixed size travels half the way
// across and down to the window's bottom, then it grows while moving up to the window's place.
std::vector<TRect> ExplodeExtRects(const TRect& Window, TPoint Start, int Steps) {
    const int n = Steps <= 3 ? 40 : Steps;
    constexpr int baseWidth = 20, baseHeight = 10;
    // With a start at 0 and a left edge at 101 this is 50. The second leg covers the remaining 51
    // because it measures from mid, so the last rectangle still meets the window.
    const int e = (Window.Left - Start.X) / 2;  // truncated toward zero
    const int mid = Start.X + e;
    std::vector<TRect> rects;
    rects.reserve(2 * static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const double l = Start.X + double(i) * e / n;
        const double t = Start.Y + double(i) * (Window.Bottom - Start.Y) / n;
        rects.push_back(RoundedRect(l, t, l + baseWidth, t + baseHeight));
    }
    for (int i = 1; i <= n; ++i) {
        const double l = mid + double(i) * (Window.Left - mid) / n;
        // Starts from the bottom edge the first leg reached and ends at Top, while the size grows
        // from 20 by 10 to that of the window.
        const double t = Window.Bottom + double(i) * (Window.Top - Window.Bottom) / n;
        const double w = baseWidth + double(i) * (Window.Width() - baseWidth) / n;
        const double h = baseHeight + double(i) * (Window.Height() - baseHeight) / n;
        rects.push_back(RoundedRect(l, t, l + w, t + h));
    }
    return rects;
}

void ExplodeWindow(TCustomForm* Form) {
    if (Form == nullptr) return;
    // Steps is left to its default here; the rectangles start at the mouse pointer and end at the
    // form's bounds.
    DrawExplosion(ExplodeRects(Form->BoundsRect(), MousePosition()));
}

void ExplodeWindowExt(TCustomForm* Form) {
    if (Form == nullptr) return;
    DrawExplosion(ExplodeExtRects(Form->BoundsRect(), MousePosition()));
}

}  // namespace kit
