/*
 * Arithmetic and text choices behind a dialog; nothing is drawn and no state is kept.
 * ComputeSelectLayout settles one button width first, derives the client width from it and the
 * text, then stacks icon and message, option and button rows downwards. AdjustToWorkArea corrects
 * a window position, and the remaining functions pick titles, captions and the starting button.
 */
#include "app/select_dlg_logic.h"

#include <algorithm>

#include "app/conversion_run.h"
#include "app/lang_utils.h"

namespace rastrel {

int ScaleToDpi(int v, int dpi) {
    return MulDiv(v, dpi, 96);
}

TTitledText SplitTitle(const std::string &text, const std::string &title) {
    TTitledText r;
    size_t bar = text.find('|');
    if (bar == std::string::npos) {
        r.Message = text;
    } else {
        r.Title = text.substr(0, bar);
        r.Message = text.substr(bar + 1);
    }
    if (!title.empty())
        r.Title = title;
    return r;
}

void AdjustToWorkArea(int &left, int &top, int height, int width, const TRectI &work, int dpi) {
    // The left and top edges are tested last, so a window larger than the work area still shows
    // its top-left corner.
    const int right = work.X + work.W, bottom = work.Y + work.H;
    if (left + width > right)
        left = right - width - ScaleToDpi(20, dpi);
    if (left < work.X)
        left = work.X + ScaleToDpi(20, dpi);
    if (top + height > bottom)
        top = bottom - height - ScaleToDpi(30, dpi);
    if (top < work.Y)
        top = work.Y + ScaleToDpi(20, dpi);
}

TSelectLayout ComputeSelectLayout(const TSelectLayoutInput &in) {
    auto s = [&](int v) { return ScaleToDpi(v, in.Dpi); };
    TSelectLayout L;
    int w = s(in.ButtonWidth > 0 ? in.ButtonWidth : 105);
    // Caption widths, line widths and FontHeight are used as given, without scaling; the
    // constants, ButtonWidth and OptionHeight pass through s. At 96 dpi a caption of 90 pixels
    // widens every button from 105 to 114.
    for (const int tw : in.ButtonTextWidths)
        w = std::max(w, tw + 2 * s(kButtonTextMargin));
    int textWidth = 0;
    for (int lw : in.LineWidths)
        textWidth = std::max(textWidth, lw);
    if (in.Bold)
        textWidth = textWidth * 5 / 4;
    const int lines = std::max<int>(1, int(in.LineWidths.size()));
    const int textHeight = s(10) + lines * (in.FontHeight * 12 / 10);
    const int minTextWidth = 3 * w + s(70) - s(50) - s(10);
    const int msgWidth = std::max(textWidth, minTextWidth);
    L.ClientWidth = std::max(3 * w + s(70), s(50) + msgWidth + s(10));

    L.Icon = {s(10), s(10), s(32), s(32)};
    L.Message = {s(50), s(10), msgWidth, textHeight};
    int y = std::max(L.Message.Y + L.Message.H, L.Icon.Y + L.Icon.H) + s(8);
    if (in.HasOption) {
        L.Option = {s(50), y, msgWidth, s(in.OptionHeight)};
        y += L.Option.H + s(8);
    }

    const int bh = in.FontHeight * 24 / 10;
    const int gap = s(5);
    const int total = in.ButtonCount + 1;
    const int rightEdge = L.ClientWidth - s(10);
    for (int i = 0; i < total; ++i) {
        const int row = i / 3;
        // Each row is right-aligned on its own. With four caller buttons of 105 pixels at 96 dpi
        // and short text, ClientWidth is 385: the first row has x 50, 160 and 270, the second 160
        // and 270.
        const int inRow = std::min(3, total - row * 3);
        const int col = i % 3;
        const int x = rightEdge - inRow * w - (inRow - 1) * gap + col * (w + gap);
        L.Buttons.push_back({x, y + row * (bh * 30 / 26), w, bh});
    }
    const int rows = (total + 2) / 3;
    L.ClientHeight = y + (rows - 1) * (bh * 30 / 26) + bh + s(10);
    return L;
}

int InitialFocusIndex(int preSelection, int buttonCount) {
    if (preSelection <= 0)
        return -1;
    // Bit 256 carries the check box state and is masked off here: 258 gives index 2.
    int idx = preSelection & 0xFF;
    return idx < buttonCount ? idx : -1;
}

TMsgButton DefaultMessageButton(unsigned buttons) {
    if (buttons & mbOK)
        return mbOK;
    if (buttons & mbYes)
        return mbYes;
    return mbRetry;
}

std::string DialogTypeCaption(TDialogType type) {
    switch (type) {
    case dtWarning:
        return ResourceText("Warning");
    case dtError:
        return ResourceText("Error");
    case dtInformation:
        return ResourceText("Information");
    case dtConfirmation:
        return ResourceText("Confirm");
    case dtCustom:
        break;
    }
    return {};
}

} // namespace rastrel
