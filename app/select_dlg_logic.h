// Geometry and texts of the choice dialog and the message boxes.
#pragma once

#include <string>
#include <vector>

#include "app/main_form_logic.h"

namespace rastrel {

/// v scaled from 96 pixels per inch to dpi (MulDiv rounding).
int ScaleToDpi(int v, int dpi);

/// "Title|Message": the part before the first '|' is the title, the rest the
/// message; without '|' the title is empty. A non-empty title argument wins.
struct TTitledText {
    std::string Title;
    std::string Message;
};
TTitledText SplitTitle(const std::string &text, const std::string &title);

/// Moves a window's top-left corner so that the window lies inside the work
/// area, keeping margins of 20 pixels (30 at the bottom) scaled to dpi.
void AdjustToWorkArea(int &left, int &top, int height, int width, const TRectI &workArea, int dpi);

/// Dialog kinds, in this order; the custom kind shows no icon.
enum TDialogType { dtWarning, dtError, dtInformation, dtConfirmation, dtCustom };

/// The inputs of the choice dialog's layout.
struct TSelectLayoutInput {
    std::vector<int> LineWidths; ///< pixel width of each line of the message
    int FontHeight = 13;         ///< pixel height of the dialog font
    bool Bold = false;
    int ButtonCount = 0; ///< buttons of the caller, without the cancel button
    int ButtonWidth = 0; ///< 0: 105
    /// Pixel widths of the button captions (cancel included): buttons are
    /// widened so that the longest caption keeps a margin on both sides.
    std::vector<int> ButtonTextWidths;
    bool HasOption = false;
    int OptionHeight = 17;
    int Dpi = 96;
};

/// Where everything sits, in client coordinates.
struct TSelectLayout {
    int ClientWidth = 0;
    int ClientHeight = 0;
    TRectI Icon;
    TRectI Message;
    TRectI Option;
    /// Buttons of the caller in order, then the cancel button.
    std::vector<TRectI> Buttons;
};

TSelectLayout ComputeSelectLayout(const TSelectLayoutInput &in);

/// Room a push button keeps on each side of its caption, at 96 pixels per inch.
inline constexpr int kButtonTextMargin = 12;

/// Index of the button that gets the focus: the low byte of preSelection when
/// preSelection > 0 and it names one of the buttons, else -1 (cancel).
int InitialFocusIndex(int preSelection, int buttonCount);
/// Whether the check box starts ticked.
inline bool InitialOptionChecked(int preSelection) {
    return preSelection > 0 && (preSelection & 256) != 0;
}
/// The dialog's result: the chosen index, plus 256 when the check box was
/// ticked and a button other than cancel was chosen.
inline int SelectResult(int selection, bool ticked) {
    return selection >= 0 && ticked ? selection + 256 : selection;
}

/// Results of the message box buttons.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};
/// Buttons a message box may show.
enum TMsgButton : unsigned {
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
    mbRetry = 16,
    mbAbort = 32,
    mbIgnore = 64
};
/// The default button: OK when offered, else Yes, else Retry.
TMsgButton DefaultMessageButton(unsigned buttons);

/// Standard caption of a dialog type (translated through the toolkit domains).
std::string DialogTypeCaption(TDialogType type);

} // namespace rastrel
