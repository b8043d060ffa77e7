/*
 * Puts questions and messages to the user in two ways: a choice dialog laid out from measured
 * text, and a QMessageBox with an optional time-out. Execute measures the caption and buttons, has
 * ComputeSelectLayout turn the widths into rectangles, rebuilds the buttons, places the window and
 * blocks in exec(). The click handlers leave their index in Selection, which is then combined with
 * the check box into one int. ActiveScreenReader has to be set before Execute, as it decides where
 * the focus starts. In both ways negative coordinates ask for centring, while a real position is
 * fitted into the work area of its monitor.
 */
#include "app/gui/select_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>

#include "app/gui/gui_support.h"
#include "app/lang_utils.h"

namespace rastrel {

namespace {

// dtConfirmation falls into the default and gets the question mark. dtCustom would too, but
// Execute hides the icon for it and does not ask for a pixmap.
QStyle::StandardPixmap TypePixmap(TDialogType t) {
    switch (t) {
    case dtWarning:
        return QStyle::SP_MessageBoxWarning;
    case dtError:
        return QStyle::SP_MessageBoxCritical;
    case dtInformation:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

// screenAt() gives null for a point that lies on no monitor, so the primary screen steps in.
// Without any screen the result is still null, which Dpi and WorkArea accept.
QScreen *ScreenAt(QPoint p) {
    QScreen *s = QGuiApplication::screenAt(p);
    return s ? s : QGuiApplication::primaryScreen();
}

// Adding 0.5 before the cast rounds to the nearest integer: 95.6 becomes 96, where plain
// truncation would give 95.
int Dpi(QScreen *s) {
    return s ? int(s->logicalDotsPerInch() + 0.5) : 96;
}

TRectI WorkArea(QScreen *s) {
    if (!s)
        return {0, 0, 1024, 768};
    QRect r = s->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// The origin of the area is added because a second monitor need not start at 0: a window 400 wide
// in an area at x 1920 with width 1600 goes to 1920 + 600 = 2520. A window larger than the area
// sticks out equally on both sides.
void CentreIn(QWidget *w, const QRect &area) {
    QSize sz = w->frameGeometry().size();
    w->move(area.x() + (area.width() - sz.width()) / 2,
            area.y() + (area.height() - sz.height()) / 2);
}

// Without a visible MainForm the active window stands in. That may be null, so callers must cope
// with having no parent.
QWidget *MainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "MainForm")
            return w;
    return QApplication::activeWindow();
}

} // namespace

void PlaceInWorkArea(QWidget *window, QPoint pos) {
    QScreen *s = ScreenAt(pos);
    QSize sz = window->frameGeometry().size();
    int left = pos.x(), top = pos.y();
    // left and top are both input and result here, and the height is passed before the width.
    AdjustToWorkArea(left, top, sz.height(), sz.width(), WorkArea(s), Dpi(s));
    window->move(left, top);
}

TSelectDialog::TSelectDialog(QWidget *parent) : QDialog(parent) {
    setObjectName("SelectDialog");
    setWindowTitle("Dialog");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    imgIcon = new QLabel(this);
    stCaption = new QLabel(this);
    // Plain text keeps markup characters in a caption visible instead of letting QLabel detect and
    // render them as rich text.
    stCaption->setTextFormat(Qt::PlainText);
    stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cbOption = new QCheckBox(this);
}

int TSelectDialog::Execute(QPoint pos, const std::string &title, const std::string &caption,
                           TDialogType type, bool bold, const std::vector<std::string> &buttons,
                           const std::string &option, int buttonWidth, int preSelection,
                           const std::string &cancelCaption) {
    setWindowTitle(Q(title.empty() ? DialogTypeCaption(type) : title));
    QFont f = font();
    f.setBold(bold);
    stCaption->setFont(f);
    QFontMetrics fm(f);
    QString text = Q(caption);
    // A carriage return left at a line end would be measured as part of that line after the split
    // at '\n'.
    text.replace("\r\n", "\n");
    stCaption->setText(text);

    TSelectLayoutInput in;
    // The layout widens bold text by itself, so it gets the regular widths.
    QFontMetrics regular(font());
    for (const QString &line : text.split('\n'))
        in.LineWidths.push_back(regular.horizontalAdvance(line));
    in.FontHeight = fm.height();
    in.Bold = bold;
    in.ButtonCount = int(buttons.size());
    in.ButtonWidth = buttonWidth;
    const QString cancelText =
        Q(cancelCaption.empty() ? DomainText(kDomainDialogs, "Cancel") : cancelCaption);
    const QFontMetrics buttonMetrics(font()); // buttons take the dialog's font
    for (const std::string &b : buttons)
        in.ButtonTextWidths.push_back(buttonMetrics.horizontalAdvance(Q(b)));
    // The cancel text comes last, so this list has one entry more than ButtonCount. L.Buttons and
    // fButtons follow the same order.
    in.ButtonTextWidths.push_back(buttonMetrics.horizontalAdvance(cancelText));
    in.HasOption = !option.empty();
    in.OptionHeight = cbOption->sizeHint().height();
    // A negative x is a placement code and not a coordinate, so the resolution is then taken from
    // the screen at the origin.
    in.Dpi = Dpi(ScreenAt(pos.x() < 0 ? QPoint(0, 0) : pos));
    TSelectLayout L = ComputeSelectLayout(in);

    auto place = [](QWidget *w, const TRectI &r) { w->setGeometry(r.X, r.Y, r.W, r.H); };
    place(stCaption, L.Message);
    place(imgIcon, L.Icon);
    imgIcon->setVisible(type != dtCustom);
    if (type != dtCustom)
        imgIcon->setPixmap(style()->standardIcon(TypePixmap(type)).pixmap(L.Icon.W, L.Icon.H));
    cbOption->setVisible(in.HasOption);
    cbOption->setText(Q(option));
    cbOption->setChecked(InitialOptionChecked(preSelection));
    if (in.HasOption)
        place(cbOption, L.Option);

    for (QPushButton *b : fButtons)
        delete b;
    fButtons.clear();
    // Escape and the close box run no click handler, so the starting value -1 is what makes them
    // count as cancel.
    Selection = -1;
    // The loop runs one step past the caller's buttons: with two of them, i = 0 and 1 get those
    // indexes and i = 2 makes the cancel button with index -1.
    for (size_t i = 0; i <= buttons.size(); ++i) {
        const bool isCancel = i == buttons.size();
        const int index = isCancel ? -1 : int(i);
        auto *b = new QPushButton(isCancel ? cancelText : Q(buttons[i]), this);
        // An auto-default button would become the default as soon as it got the focus; switched
        // off, the default stays where it is set below.
        b->setAutoDefault(false);
        place(b, L.Buttons[i]);
        b->show();
        connect(b, &QPushButton::clicked, this, [this, index] {
            Selection = index;
            if (index < 0)
                reject();
            else
                accept();
        });
        fButtons.push_back(b);
    }
    // The children have absolute rectangles and no layout manager, so a resized window would not
    // rearrange them.
    setFixedSize(L.ClientWidth, L.ClientHeight);

    const int focus = InitialFocusIndex(preSelection, int(buttons.size()));
    // With a screen reader the focus starts on the caption, so that the message is the focused
    // element and not a button.
    if (ActiveScreenReader) {
        stCaption->setFocusPolicy(Qt::StrongFocus);
        stCaption->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
        stCaption->setFocus();
    } else {
        // A negative index means cancel. back() is valid even without caller buttons, because the
        // loop above adds cancel in any case.
        QPushButton *fb = focus >= 0 ? fButtons[size_t(focus)] : fButtons.back();
        fb->setDefault(true);
        fb->setFocus();
    }
    Place(pos);
    exec();
    // InitialOptionChecked may have ticked the box although it is hidden; testing option keeps
    // that state out of the result.
    const int result = SelectResult(Selection, !option.empty() && cbOption->isChecked());
    // The objects live on until an event loop or the dialog's destructor removes them, but the
    // list is emptied at once so that no pointer to them is kept.
    for (QPushButton *b : fButtons)
        b->deleteLater();
    fButtons.clear();
    return result;
}

void TSelectDialog::Place(QPoint pos) {
    // This code has to be tested first, since (-1, 0) would also match the general test for
    // negative coordinates below.
    if (pos.x() == -1 && pos.y() == 0) {
        if (QScreen *s = QGuiApplication::primaryScreen())
            CentreIn(this, s->availableGeometry());
    } else if (pos.x() < 0 || pos.y() < 0) {
        QWidget *main = MainWindow();
        // MainWindow can fall back to the active window, which may be this dialog; centring it on
        // itself would be pointless, so the screen is used.
        if (main && main != this)
            CentreIn(this, main->frameGeometry());
        else if (QScreen *s = QGuiApplication::primaryScreen())
            CentreIn(this, s->availableGeometry());
    } else {
        PlaceInWorkArea(this, pos);
    }
}

int SelectOption(const std::string &title, const std::string &text, TDialogType type,
                 const std::string &cancelCaption, int preSelection, int buttonWidth,
                 const std::string &option, const std::vector<std::string> &buttons, bool bold) {
    TSelectDialog dlg(MainWindow());
    // Runs before Execute, which then sets the title, caption and buttons from its arguments.
    // Those texts must therefore arrive translated.
    TranslateWidget(&dlg, kDomainDialogs);
    return dlg.Execute(QPoint(-1, -1), title, text, type, bold, buttons, option, buttonWidth,
                       preSelection, cancelCaption);
}

int ShowMessageDialog(const std::string &title, const std::string &text, TDialogType type,
                      QScreen *monitor, int timeoutSeconds, QPoint pos, unsigned buttons) {
    TTitledText tt = SplitTitle(text, title);
    QMessageBox box(MainWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setText(Q(tt.Message));
    switch (type) {
    case dtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case dtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case dtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case dtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case dtCustom:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // Links the bit in the buttons mask, the Qt button and the value returned to the caller. The
    // table is read forwards to add buttons and backwards in resultOf to translate the click.
    const struct {
        TMsgButton b;
        QMessageBox::StandardButton q;
        int result;
    } kMap[] = {{mbOK, QMessageBox::Ok, mrOk},
                {mbCancel, QMessageBox::Cancel, mrCancel},
                {mbYes, QMessageBox::Yes, mrYes},
                {mbNo, QMessageBox::No, mrNo},
                {mbRetry, QMessageBox::Retry, mrRetry},
                {mbAbort, QMessageBox::Abort, mrAbort},
                {mbIgnore, QMessageBox::Ignore, mrIgnore}};
    if (buttons == 0)
        buttons = mbOK;
    const TMsgButton def = DefaultMessageButton(buttons);
    for (const auto &m : kMap) {
        if (!(buttons & m.b))
            continue;
        QPushButton *b = box.addButton(m.q);
        if (m.b == def)
            box.setDefaultButton(b);
    }
    box.setWindowTitle(Q(tt.Title.empty() ? DialogTypeCaption(type) : tt.Title));
    if (!tt.Title.empty()) {
        // Keep the whole title readable in the caption.
        int need = box.fontMetrics().horizontalAdvance(Q(tt.Title)) + 50;
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.adjustSize();
    // Both coordinates must be negative to centre here, whereas TSelectDialog::Place needs just
    // one. monitor matters in this branch alone.
    if (pos.x() < 0 && pos.y() < 0) {
        QScreen *s = monitor ? monitor : QGuiApplication::primaryScreen();
        if (s)
            CentreIn(&box, s->availableGeometry());
    } else {
        PlaceInWorkArea(&box, pos);
    }

    auto resultOf = [&]() {
        QAbstractButton *clicked = box.clickedButton();
        // A box that ended without a clicked button reports mrCancel, as does a button that is not
        // in kMap.
        if (!clicked)
            return int(mrCancel);
        QMessageBox::StandardButton sb = box.standardButton(clicked);
        for (const auto &m : kMap)
            if (m.q == sb)
                return m.result;
        return int(mrCancel);
    };
    if (timeoutSeconds <= 0) {
        box.exec();
        return resultOf();
    }
    bool finished = false;
    QObject::connect(&box, &QMessageBox::finished, [&finished] { finished = true; });
    box.open();
    // Waits in slices of 100 ms, so a time-out of 3 seconds means at most 30 rounds. The second
    // connection to finished ends the running slice at once when the user answers, and the flag
    // then stops the loop.
    for (int i = 0; i < timeoutSeconds * 10 && !finished; ++i) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Time-out: the result is mrOk even if the box offers no OK button.
    if (!finished) {
        box.close();
        return mrOk;
    }
    return resultOf();
}

void InfoMessage(const std::string &text, QPoint pos) {
    // Read before the box opens, because the box itself becomes the active window afterwards. A
    // null screen makes ShowMessageDialog use the primary one.
    QWidget *active = QApplication::activeWindow();
    ShowMessageDialog({}, text, dtInformation, active ? active->screen() : nullptr, 0, pos, mbOK);
}

void ErrorMessage(const std::string &text, QPoint pos) {
    QWidget *active = QApplication::activeWindow();
    ShowMessageDialog({}, text, dtError, active ? active->screen() : nullptr, 0, pos, mbOK);
}

} // namespace rastrel
