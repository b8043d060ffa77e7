// The choice dialog (any number of buttons, a cancel button and an optional
// check box) and the message boxes with placement, title and time-out.
#pragma once

#include <QDialog>
#include <QPoint>
#include <string>
#include <vector>

#include "app/select_dlg_logic.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScreen;

namespace rastrel {

class TSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDialog(QWidget *parent = nullptr);

    /// Shows the dialog modally; the index of the clicked button, -1 for
    /// cancel (button, Escape or closing), plus 256 when the check box was
    /// ticked and a button other than cancel was clicked. pos (-1, -1) centres
    /// on the main window, (-1, 0) on the screen.
    int Execute(QPoint pos, const std::string &title, const std::string &caption, TDialogType type,
                bool bold, const std::vector<std::string> &buttons, const std::string &option = {},
                int buttonWidth = 0, int preSelection = 0, const std::string &cancelCaption = {});

    /// The buttons of the last Execute: the caller's, then cancel (for tests).
    const std::vector<QPushButton *> &Buttons() const { return fButtons; }
    QCheckBox *cbOption = nullptr;
    QLabel *stCaption = nullptr;
    QLabel *imgIcon = nullptr;
    int Selection = -1;
    bool ActiveScreenReader = false;

private:
    void Place(QPoint pos);
    std::vector<QPushButton *> fButtons;
};

/// Creates a choice dialog, runs it centred on the main window, returns its result.
int SelectOption(const std::string &title, const std::string &text, TDialogType type,
                 const std::string &cancelCaption, int preSelection, int buttonWidth,
                 const std::string &option, const std::vector<std::string> &buttons,
                 bool bold = false);

/// The message box. text may carry its title before a '|'; a non-empty title
/// wins. pos (-1, -1) centres on the screen, else the top-left corner goes
/// there (kept inside the work area). With timeoutSeconds > 0 the box closes
/// by itself after that time and the result is mrOk. Returns a TModalResult.
int ShowMessageDialog(const std::string &title, const std::string &text, TDialogType type,
                      QScreen *monitor, int timeoutSeconds, QPoint pos, unsigned buttons);

void InfoMessage(const std::string &text, QPoint pos = QPoint(-1, -1));
void ErrorMessage(const std::string &text, QPoint pos = QPoint(-1, -1));

/// Moves a top-level window's corner to pos and keeps it inside the work area
/// of the monitor nearest to pos.
void PlaceInWorkArea(QWidget *window, QPoint pos);

} // namespace rastrel
