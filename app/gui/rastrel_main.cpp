/*
 * Builds the main window and drives listing, previewing and converting. The constructor creates
 * the widgets in English, then loads the settings and translates; the first show fills the file
 * list, and from then on the list's selection decides what is previewed and converted. A
 * conversion runs on its own thread with its own SVG document and hands log lines and its end back
 * through queued calls, so widgets are touched on the window's thread. fRunning guards that time:
 * while it is set, controls are disabled, drops are refused and closing is put off until
 * RunFinished. fListedDir together with the raw name kept in a list item gives the path of a file.
 */
#include "app/gui/rastrel_main.h"

#include <algorithm>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "app/conversion_run.h"
#include "app/dir_utils.h"
#include "app/handoff_log.h"
#include "app/gui/gui_support.h"
#include "app/gui/select_dlg.h"
#include "app/gui/settings_dlg.h"
#include "app/gui/shell_dir_dlg.h"
#include "app/ini_file.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "svg/vexa_svg_budget.h"

#ifndef RASTREL_VERSION
// Without a version from the build, the information box gets an empty version text.
#define RASTREL_VERSION ""
#endif

namespace rastrel {

namespace {

// Marks "no saved position". FormCreate passes it as the default for Top and Left and leaves the
// window where the system puts it when either comes back unchanged.
constexpr int kNoPosition = -2147483647;

/// The date and time format of the list: the locale's short date with a
/// four-digit year (so that the text converts back unambiguously) and its
/// time with seconds.
QString ListDateFormat() {
    // The default locale, which the start sequence sets to the interface language.
    QLocale loc;
    QString date = loc.dateFormat(QLocale::ShortFormat);
    // "dd.MM.yy" becomes "dd.MM.yyyy". The test keeps a format that already has four digits from
    // growing to eight.
    if (!date.contains("yyyy"))
        date.replace("yy", "yyyy");
    QString time = loc.timeFormat(QLocale::ShortFormat);
    // "HH:mm" becomes "HH:mm:ss", so files saved within the same minute still differ in the list.
    if (!time.contains("ss"))
        time.replace("mm", "mm:ss");
    return date + " " + time;
}

// Reads a date caption back as seconds since the epoch, so that the date column sorts by time and
// not by text. It has to use the format ListSvgFiles wrote with. An empty or unreadable caption
// gives 0, the same as the epoch itself.
double DateTextToNumber(const std::string &text) {
    QDateTime dt = QLocale().toDateTime(Q(text), ListDateFormat());
    return dt.isValid() ? double(dt.toSecsSinceEpoch()) : 0.0;
}

/// The log of a run, shown line by line as the run goes.
class TMemoLog : public TConversionLog {
public:
    // The memo is borrowed and must outlive the log. The callback runs inside Progress, on
    // whichever thread calls it; bbConvertClick puts a hand-off log in front so that this is the
    // window's thread.
    TMemoLog(QPlainTextEdit *memo, std::function<void(const TRunProgress &)> onProgress)
        : fMemo(memo), fOnProgress(std::move(onProgress)) {}
    void Clear() override {
        // Emptying the memo and restarting the count belong together, because the indices given
        // out are block numbers of the memo.
        fMemo->clear();
        fCount = 0;
    }
    // Returns the index by which Replace finds the line again. This holds as long as the memo was
    // cleared first and a line contains no line break, since each appended paragraph is then one
    // block.
    int Append(const std::string &line) override {
        fMemo->appendPlainText(Q(line));
        return fCount++;
    }
    void Replace(int index, const std::string &line) override {
        QTextBlock b = fMemo->document()->findBlockByNumber(index);
        // An index without a block is ignored.
        if (!b.isValid())
            return;
        QTextCursor c(b);
        // Selects the text of the block without its separator, so inserting replaces this line
        // alone and the block numbers of later lines stay valid.
        c.movePosition(QTextCursor::StartOfBlock);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(Q(line));
    }
    void Progress(int done, int total) override {
        // The counts are gathered first, so the callback sees the new state, including failures
        // reported through FileDone.
        fProgress.Progress(done, total);
        fOnProgress(fProgress);
    }
    // Counts the result without repainting; it shows with the next Progress call.
    void FileDone(const TFileReport &report) override { fProgress.FileDone(report); }

private:
    QPlainTextEdit *fMemo;
    std::function<void(const TRunProgress &)> fOnProgress;
    TRunProgress fProgress;
    // Index of the next line to append.
    int fCount = 0;
};

/// The file name of a list item as the file system spells it (the caption
/// shows it decoded as UTF-8, which may not give it back).
std::string ItemName(const QTreeWidgetItem *item) {
    // ListSvgFiles stores the bytes under this role in column 0. They are what gets joined to the
    // listed folder to open the file.
    return item->data(0, Qt::UserRole).toByteArray().toStdString();
}

/// The id of the typed side lengths in the side-length group, after the
/// offered ones.
constexpr int kOtherSizesId = int(kSideLengths.size());

/// A swatch of the background colour for its button: the colour over a
/// checkerboard, which shows through where the colour is not opaque.
QIcon BackgroundIcon(uint32_t argb) {
    QPixmap pm(16, 16);
    // White fills the whole swatch, so the two grey squares below are enough for the checkerboard.
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.fillRect(8, 0, 8, 8, QColor(204, 204, 204));
    p.fillRect(0, 8, 8, 8, QColor(204, 204, 204));
    // Painted by blending: an opaque colour hides the squares, alpha 0 leaves them as they are.
    p.fillRect(0, 0, 16, 16, QColor::fromRgba(argb));
    p.setPen(QColor(96, 96, 96));
    // A one-pixel outline of a 15 x 15 rectangle covers pixels 0 to 15; with 16 its right and
    // bottom edges would fall outside the pixmap.
    p.drawRect(0, 0, 15, 15);
    return QIcon(pm);
}

/// A straight ARGB colour premultiplied, as bitmaps hold it.
uint32_t Premultiplied(uint32_t argb) {
    const uint32_t a = argb >> 24;
    // Adding 127 before the division rounds to the nearest value: c = 200 with a = 128 gives
    // (25600 + 127) / 255 = 100. With a = 255 the channel is unchanged, with a = 0 it becomes 0.
    auto ch = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (ch((argb >> 16) & 255) << 16) | (ch((argb >> 8) & 255) << 8) |
           ch(argb & 255);
}

// The parent owns the button, so callers keep a plain pointer and do not delete it.
QToolButton *ImageButton(QWidget *parent, const char *name, const QIcon &icon, int iconSize) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(iconSize, iconSize));
    return b;
}

} // namespace

// dirDialog may be null and can be set later with SetDirDialog; the folder buttons do nothing
// until then. The controls must exist before FormCreate, which writes the settings into them.
TMainForm::TMainForm(const TAppPaths &paths, TShellDirDialog *dirDialog, QWidget *parent)
    : QWidget(parent), fPaths(paths), fDirDialog(dirDialog) {
    setObjectName("MainForm");
    setAcceptDrops(true);
    // A replaceable function, so the folder button does not depend on the desktop service
    // directly. The path goes through decodeName because it holds the bytes of the file system.
    OpenFolder = [](const std::string &dir) {
        return QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(dir))));
    };
    BuildControls();
    FormCreate();
}

TMainForm::~TMainForm() {
    if (fRunThread.joinable()) {
        // Files in progress end within an element or a row of their drawing.
        fCancel = true;
        // The thread uses fCancel and this window, so it has to end before the members go;
        // destroying a joinable std::thread would also terminate the program.
        fRunThread.join();
    }
    // closeEvent has normally saved already; this covers a window destroyed without being closed.
    if (!fSaved)
        SaveSettings();
}

// Captions are given in English and translated afterwards by TranslateWidget. The children of
// paMain have no Qt layout: LayoutMainPanel places them. Signals are connected at the end, so the
// first checked buttons set here trigger no handler.
void TMainForm::BuildControls() {
    setWindowTitle("Convert SVG images to PNG");
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    spStatus = new QSplitter(Qt::Vertical, this);
    spStatus->setObjectName("spStatus");
    spStatus->setHandleWidth(kSplitterHeight);
    spStatus->setChildrenCollapsible(false);
    outer->addWidget(spStatus, 1);

    paMain = new QWidget(spStatus);
    paMain->setObjectName("paMain");
    // Resize events of the panel reach eventFilter, which calls LayoutMainPanel.
    paMain->installEventFilter(this);
    paMain->setMinimumHeight(200);

    Label1 = new QLabel("Directory with SVG images", paMain);
    cbSubfolders = new QCheckBox("Include subfolders", paMain);
    cbSubfolders->setObjectName("cbSubfolders");
    cbSubfolders->setToolTip("List and convert the SVG files of the subfolders too; their PNG "
                             "files go to the same subfolders of the PNG directory");
    edtImgDir = new QComboBox(paMain);
    edtImgDir->setObjectName("edtImgDir");
    edtImgDir->setEditable(true);
    edtImgDir->setMaxVisibleItems(kImageDirHistoryMax);
    // Keeps the box from adding typed text by itself on Enter; entries come from
    // AddToComboHistory, which also keeps the order and the limit.
    edtImgDir->setInsertPolicy(QComboBox::NoInsert);
    const QIcon folder = AppIcon("folder", "folder-open", QStyle::SP_DirOpenIcon);
    btnImgDir = ImageButton(paMain, "btnImgDir", folder, 22);
    btnImgDir->setAutoRaise(true);
    btnImgDir->setToolTip("Choose a directory");
    Label2 = new QLabel("Directory for PNG images", paMain);
    edtPngDir = new QComboBox(paMain);
    edtPngDir->setObjectName("edtPngDir");
    edtPngDir->setEditable(true);
    edtPngDir->setMaxVisibleItems(kPngDirHistoryMax);
    edtPngDir->setInsertPolicy(QComboBox::NoInsert);
    btnPngDir = ImageButton(paMain, "btnPngDir", folder, 22);
    btnPngDir->setAutoRaise(true);
    btnPngDir->setToolTip("Choose a directory");

    lvFiles = new QTreeWidget(paMain);
    lvFiles->setObjectName("lvFiles");
    lvFiles->setColumnCount(4);
    lvFiles->setHeaderLabels({"Name", "Date", "Size", "Image size"});
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->header()->setSectionsClickable(true);
    // FitFileColumns sets the width of all four columns, and a stretched last column would
    // override its result.
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->installEventFilter(this);

    btSelectAll =
        ImageButton(paMain, "btSelectAll",
                    AppIcon("select_all", "edit-select-all", QStyle::SP_DialogYesButton), 22);
    btSelectAll->setToolTip("Select all");
    btSelectNone = ImageButton(paMain, "btSelectNone",
                               AppIcon("select_none", "edit-clear", QStyle::SP_DialogNoButton), 22);
    btSelectNone->setToolTip("Deselect all");

    rgFormat = new QGroupBox("Fixed value for", paMain);
    rgFormat->setObjectName("rgFormat");
    rgFormatGroup = new QButtonGroup(this);
    auto *fl = new QVBoxLayout(rgFormat);
    fl->setContentsMargins(8, 2, 4, 4);
    fl->setSpacing(0);
    const char *formats[] = {"Width", "Height", "Longest"};
    // The button ids 0, 1 and 2 are the values stored as PngFormat and handed to the run as the
    // fixed side, so the order of the captions matters.
    for (int i = 0; i < 3; ++i) {
        auto *rb = new QRadioButton(formats[i], rgFormat);
        rgFormatGroup->addButton(rb, i);
        fl->addWidget(rb);
    }
    fl->addStretch(1);
    rgFormatGroup->button(0)->setChecked(true);

    rgSize = new QGroupBox("Length of the selected side", paMain);
    rgSize->setObjectName("rgSize");
    rgSizeGroup = new QButtonGroup(this);
    auto *sl = new QGridLayout(rgSize);
    sl->setContentsMargins(8, 2, 4, 4);
    sl->setHorizontalSpacing(4);
    sl->setVerticalSpacing(0);
    // A button's id is its index in kSideLengths; the click handler and SideLengthIndex rely on
    // that.
    for (int i = 0; i < int(kSideLengths.size()); ++i) {
        auto *rb = new QRadioButton(QString::number(kSideLengths[size_t(i)]), rgSize);
        rgSizeGroup->addButton(rb, i);
        // The arguments are row, then column: i = 4 lands in row 1, column 1, the middle of the
        // grid.
        sl->addWidget(rb, i % 3, i / 3); // three columns, filled top to bottom
    }
    rbOtherSizes = new QRadioButton("Other:", rgSize);
    rbOtherSizes->setObjectName("rbOtherSizes");
    rgSizeGroup->addButton(rbOtherSizes, kOtherSizesId);
    sl->addWidget(rbOtherSizes, 3, 0);
    edtSizes = new QLineEdit(rgSize);
    edtSizes->setObjectName("edtSizes");
    edtSizes->setPlaceholderText("16, 32, 48");
    edtSizes->setToolTip("Any length from 1 to 20000, or several separated by commas "
                         "(written as name-N.png)");
    // Spans the second and third columns beside "Other:".
    sl->addWidget(edtSizes, 3, 1, 1, 2);
    // A starting choice so that one button is checked; FormCreate replaces it by the saved length.
    rgSizeGroup->button(2)->setChecked(true);

    bbConvert =
        ImageButton(paMain, "bbConvert",
                    AppIcon("convert", "document-save-as", QStyle::SP_DialogApplyButton), 40);
    bbConvert->setText("Convert");
    bbConvert->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bbInfo = ImageButton(paMain, "bbInfo",
                         AppIcon("info", "help-about", QStyle::SP_MessageBoxInformation), 22);
    bbInfo->setToolTip("Information");
    bbSettings = ImageButton(
        paMain, "bbSettings",
        AppIcon("settings", "preferences-system", QStyle::SP_FileDialogDetailedView), 22);
    bbSettings->setToolTip("Settings");
    bbExit = ImageButton(paMain, "bbExit",
                         AppIcon("exit", "application-exit", QStyle::SP_DialogCloseButton), 22);
    bbExit->setToolTip("Exit");

    paStatus = new QWidget(spStatus);
    paStatus->setObjectName("paStatus");
    paStatus->installEventFilter(this);
    paStatus->setMinimumHeight(40);
    spPreview = new QSplitter(Qt::Horizontal, paStatus);
    spPreview->setObjectName("spPreview");
    spPreview->setHandleWidth(kSplitterHeight);
    spPreview->setChildrenCollapsible(false);
    pbxSvg = new QWidget(spPreview);
    pbxSvg->setObjectName("pbxSvg");
    pbxSvg->setMinimumWidth(kMinPreviewWidth);
    pbxSvg->installEventFilter(this);
    meStatus = new QPlainTextEdit(spPreview);
    meStatus->setObjectName("meStatus");
    meStatus->setMinimumWidth(40);
    meStatus->setReadOnly(true);
    // Long lines wrap (anywhere within a long path), so that the end of a
    // file's line ("-> Done") stays in sight.
    meStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    meStatus->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // With the bar in place from the start, the wrapping width does not change when the log
    // outgrows the pane.
    meStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    spPreview->addWidget(pbxSvg);
    spPreview->addWidget(meStatus);
    // Extra width goes to the log; the preview's width is worked out in LayoutStatusPanel.
    spPreview->setStretchFactor(0, 0);
    spPreview->setStretchFactor(1, 1);
    // Fixes the order, list above and status below. The stretch factors that follow address the
    // panes by this index.
    spStatus->addWidget(paMain);
    spStatus->addWidget(paStatus);
    // Both grow with the window: the list and the preview.
    spStatus->setStretchFactor(0, 1);
    spStatus->setStretchFactor(1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    // The extra 3 pixels are counted again in the window's minimum height in FitConvertButton;
    // change both together.
    StatusBar->setFixedHeight(kStatusBarHeight + 3);
    outer->addWidget(StatusBar);
    cbExactEdges = new QCheckBox("Exact edges", StatusBar);
    cbExactEdges->setObjectName("cbExactEdges");
    cbExactEdges->setToolTip("Edge pixels covered as browsers draw them; otherwise slightly "
                             "heavier edges without seams between touching shapes");
    pbRun = new QProgressBar(StatusBar);
    pbRun->setObjectName("pbRun");
    pbRun->setFixedHeight(kStatusBarHeight - 2);
    pbRun->setMinimumWidth(160);
    pbRun->setTextVisible(true);
    // RunProgress shows the bar and RunFinished hides it.
    pbRun->hide();
    StatusBar->addPermanentWidget(pbRun);
    btnOpenPngDir = new QToolButton(StatusBar);
    btnOpenPngDir->setObjectName("btnOpenPngDir");
    btnOpenPngDir->setText("PNG folder");
    btnOpenPngDir->setToolTip("Opens the PNG folder of the last run in the file manager");
    btnOpenPngDir->setIcon(folder);
    btnOpenPngDir->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnOpenPngDir->setAutoRaise(true);
    btnOpenPngDir->setFixedHeight(kStatusBarHeight);
    // Appears after a run, if the run's PNG folder exists by then.
    btnOpenPngDir->hide();
    StatusBar->addPermanentWidget(btnOpenPngDir);
    btnBackground = new QToolButton(StatusBar);
    btnBackground->setObjectName("btnBackground");
    btnBackground->setText("Background");
    btnBackground->setToolTip("The colour under the pictures; transparent by default");
    btnBackground->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnBackground->setAutoRaise(true);
    btnBackground->setFixedHeight(kStatusBarHeight);
    btnBackground->setPopupMode(QToolButton::InstantPopup);
    auto *bgMenu = new QMenu(btnBackground);
    bgMenu->setObjectName("mnBackground");
    bgMenu->addAction("Transparent", this, [this] { SetBackground(0); });
    bgMenu->addAction("White", this, [this] { SetBackground(0xFFFFFFFF); });
    bgMenu->addAction("Black", this, [this] { SetBackground(0xFF000000); });
    bgMenu->addAction("Other colour...", this, [this] {
        // A transparent background is stored as 0, which would open the dialog on a colour with
        // alpha 0; opaque white is offered instead, so that a picked colour is visible.
        const QColor c =
            QColorDialog::getColor(QColor::fromRgba(fBackground ? fBackground : 0xFFFFFFFF), this,
                                   Q(_("Background")), QColorDialog::ShowAlphaChannel);
        // Cancelling the dialog returns an invalid colour, which leaves the background as it was.
        if (c.isValid())
            SetBackground(c.rgba());
    });
    btnBackground->setMenu(bgMenu);
    btnBackground->setIcon(BackgroundIcon(0));
    StatusBar->addPermanentWidget(btnBackground);
    StatusBar->addPermanentWidget(cbExactEdges);

    connect(btnImgDir, &QToolButton::clicked, this, [this] { btnImgDirClick(); });
    connect(btnPngDir, &QToolButton::clicked, this, [this] { btnPngDirClick(); });
    connect(btSelectAll, &QToolButton::clicked, this, &TMainForm::btSelectAllClick);
    connect(btSelectNone, &QToolButton::clicked, this, &TMainForm::btSelectNoneClick);
    connect(bbConvert, &QToolButton::clicked, this, &TMainForm::bbConvertClick);
    connect(bbInfo, &QToolButton::clicked, this, [this] { bbInfoClick(); });
    connect(bbSettings, &QToolButton::clicked, this, &TMainForm::bbSettingsClick);
    connect(btnOpenPngDir, &QToolButton::clicked, this, [this] {
        // The folder is the one fixed when the last run started, not the one now in the field.
        if (!fLastPngDir.empty() && OpenFolder)
            OpenFolder(fLastPngDir);
    });
    connect(cbSubfolders, &QCheckBox::toggled, this, [this] {
        // Before the first show there is nothing to list again; FormShow does the first listing
        // with the box's state.
        if (fShown) {
            ListSvgFiles();
            ShowSelectionStatus();
        }
    });
    // Typing lengths chooses them.
    connect(edtSizes, &QLineEdit::textEdited, this, [this] { rbOtherSizes->setChecked(true); });
    // During a run close() does not end the window but asks for a stop; see closeEvent.
    connect(bbExit, &QToolButton::clicked, this, [this] {
        QApplication::restoreOverrideCursor();
        close();
    });
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TMainForm::lvFilesClick);
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvFilesColumnClick);
    // idClicked comes from the user's clicks and not from setChecked, so restoring the buttons in
    // FormCreate leaves ImgSize alone. Choosing "Other:" keeps the last offered length in ImgSize,
    // which is what gets saved.
    connect(rgSizeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < kOtherSizesId)
            ImgSize = kSideLengths[size_t(id)];
        else
            edtSizes->setFocus();
    });
    // activated is sent for a choice by the user, not when code changes the index. Otherwise
    // AddToComboHistory, called while listing, would start another listing.
    connect(edtImgDir, &QComboBox::activated, this, [this](int i) { edtImgDirCloseUp(i); });
    connect(edtPngDir, &QComboBox::activated, this, [this](int i) { edtPngDirCloseUp(i); });
    // Remembers the width the user dragged. LayoutStatusPanel starts from it at each resize, so a
    // window made small and large again gets the wanted width back.
    connect(spPreview, &QSplitter::splitterMoved, this,
            [this] { fPreviewWidth = pbxSvg->width(); });
    connect(cbExactEdges, &QCheckBox::toggled, this, [this](bool exact) {
        // IconSvg holds the current rule: the preview, the next run and SaveSettings read it from
        // there.
        if (IconSvg)
            IconSvg->SetCoverageRule(exact ? vexa::crExact : vexa::crFull);
        pbxSvg->update();
    });
    // An editable combo box is the focus proxy of its line edit: keys typed
    // into the field arrive at the box, which hands them to the line edit
    // without passing event filters. Enter is caught at the box, and at
    // the line edit for keys sent to it directly.
    for (QComboBox *combo : {edtImgDir, edtPngDir}) {
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
    }

    // A first fit with the English captions; FormCreate repeats it once they are translated.
    FitConvertButton();
}

void TMainForm::FitConvertButton() {
    // Every caption the button shows in this language fits it ("Stop" and
    // "Stopping..." run longer than "Convert" in some languages).
    const QFontMetrics fm(bbConvert->font());
    // During a run the button shows "Stop" or "Stopping...", so its usual caption is taken from
    // where SetRunning kept it.
    const QString convert = fRunning ? fConvertText : bbConvert->text();
    fConvertExtra =
        ConvertButtonExtra({fm.horizontalAdvance(convert), fm.horizontalAdvance(Q(_("Stop"))),
                            fm.horizontalAdvance(Q(_("Stopping...")))});
    // Below this size the anchored controls would overlap.
    const TRectI minPanel = MainPanelMinimumSize(fConvertExtra);
    paMain->setMinimumSize(minPanel.W, minPanel.H);
    // The parts stacked below the panel: 40 is the minimum height of paStatus, then the splitter
    // handle and the status bar with its 3 extra pixels.
    setMinimumSize(minPanel.W, minPanel.H + 40 + kSplitterHeight + kStatusBarHeight + 3);
    LayoutMainPanel();
}

// Order matters here: translating changes caption widths, so the fit comes after it, and the
// settings are loaded before the widgets and SVG documents that take their values from them.
void TMainForm::FormCreate() {
    TranslateWidget(this, kDomainDefault);
    FitConvertButton();

    TIniFile ini(fPaths.IniName);
    // Carries the defaults that depend on this program start; the other fields keep those of the
    // type.
    TMainSettings d;
    d.Top = kNoPosition;
    d.Left = kNoPosition;
    d.LastDir = fPaths.DefPath;
    TMainSettings s = LoadMainSettings(ini, d);
    LastPath = s.LastDir;
    LastDest = s.LastDest;
    ImgSize = s.PngSize;
    // The stored number may be outside the three buttons; the first one then stays checked.
    if (s.PngFormat >= 0 && s.PngFormat < 3)
        rgFormatGroup->button(s.PngFormat)->setChecked(true);
    SetComboHistory(edtImgDir, s.ImageDirs);
    SetComboHistory(edtPngDir, s.PngDirs);
    rgSizeGroup->button(SideLengthIndex(ImgSize))->setChecked(true);
    // setText does not count as typing, so it does not choose "Other:"; the saved flag in the next
    // step does.
    edtSizes->setText(Q(s.OtherSizes));
    if (s.UseOtherSizes)
        rbOtherSizes->setChecked(true);
    {
        QSignalBlocker block(cbSubfolders); // listed when the window is shown
        cbSubfolders->setChecked(s.Subfolders);
    }
    SetBackground(s.Background);
    fPreviewWidth = s.PreviewWidth;

    // Keeps a tiny saved size from giving an unusable window; the minimum size set by
    // FitConvertButton applies on top.
    resize(std::max(300, s.Width), std::max(300, s.Height));
    fStatusHeight = std::max(40, s.StatusHeight);
    spStatus->setSizes(
        {std::max(200, s.Height - fStatusHeight - kStatusBarHeight - kSplitterHeight),
         fStatusHeight});
    // Both coordinates are needed; with one missing the window system chooses the place.
    if (s.Left != kNoPosition && s.Top != kNoPosition) {
        // A saved place on a monitor that is gone would hide the window.
        int left = s.Left, top = s.Top;
        // With no screen under the saved corner, the work area of the primary screen is used. If
        // there is no screen at all, the saved place is taken unadjusted.
        QScreen *scr = QGuiApplication::screenAt(QPoint(left, top));
        if (!scr)
            scr = QGuiApplication::primaryScreen();
        if (scr) {
            QRect a = scr->availableGeometry();
            AdjustToWorkArea(left, top, height(), width(), {a.x(), a.y(), a.width(), a.height()},
                             int(scr->logicalDotsPerInch() + 0.5));
        }
        move(left, top);
    }
    Sort = TSortState{};
    // The preview's document, kept as long as the window. It also stores the coverage rule and the
    // trusted folders between runs and until saving.
    IconSvg = vexa::SharedSvgFactory()->NewSvg();
    IconSvg->SetCoverageRule(s.ExactAntialias ? vexa::crExact : vexa::crFull);
    IconSvg->SetTrustedFolders(s.AllowFiles);
    // Every document drawn from here on (previews and runs) gets these limits.
    vexa::SetWorkLimitFactor(s.Limits);
    fWorkLimits = s.Limits;
    fFonts = s.Fonts;
    SetFontChoices(fFonts);
    // Changing the box fires its handler, which writes to IconSvg; the value is the one already
    // set above, so the rule stays the same.
    cbExactEdges->setChecked(s.ExactAntialias);
    // A second document for reading image sizes while listing, so that this does not disturb the
    // one the preview is drawn from.
    fSizeSvg = vexa::SharedSvgFactory()->NewSvg();
}

// Called from closeEvent or, failing that, from the destructor.
void TMainForm::SaveSettings() {
    // Set before the work, so a failed write is reported once and not tried again by the
    // destructor.
    fSaved = true;
    TMainSettings s;
    s.Top = pos().y();
    s.Left = pos().x();
    s.Height = height();
    s.Width = width();
    s.StatusHeight = paStatus->height();
    s.LastDir = S(edtImgDir->currentText());
    s.LastDest = S(edtPngDir->currentText());
    // The last offered length, even when typed lengths are chosen; those are stored separately in
    // OtherSizes.
    s.PngSize = ImgSize;
    s.PngFormat = rgFormatGroup->checkedId();
    s.ExactAntialias = IconSvg && IconSvg->GetCoverageRule() == vexa::crExact;
    if (IconSvg)
        s.AllowFiles = IconSvg->GetTrustedFolders();
    s.Limits = fWorkLimits;
    s.Subfolders = cbSubfolders->isChecked();
    s.UseOtherSizes = rbOtherSizes->isChecked();
    s.OtherSizes = S(edtSizes->text().trimmed());
    s.Background = fBackground;
    s.PreviewWidth = fPreviewWidth;
    s.Fonts = fFonts;
    s.ImageDirs = ComboItems(edtImgDir);
    s.PngDirs = ComboItems(edtPngDir);
    TIniFile ini(fPaths.IniName);
    SaveMainSettings(ini, s);
    std::string error;
    // A failure is shown to the user, but closing goes on.
    if (!ini.UpdateFile(error))
        ErrorMessage(error);
}

void TMainForm::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // Showing the window again later must not reset the list and the selection.
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

void TMainForm::closeEvent(QCloseEvent *e) {
    if (fRunning) { // the run stops after the files in progress, then the window closes
        // RunFinished sees this flag and calls close() again, which then passes because fRunning
        // is off.
        fCloseAfterRun = true;
        RequestStop();
        e->ignore();
        return;
    }
    if (!fSaved)
        SaveSettings();
    e->accept();
}

void TMainForm::FormShow() {
    // The entry put on top is also selected, and ListSvgFiles reads its folder from that selected
    // entry.
    AddToComboHistory(edtImgDir, LastPath, kImageDirHistoryMax);
    AddToComboHistory(edtPngDir, LastDest, kPngDirHistoryMax);
    if (LastDest.empty()) {
        // An empty PNG directory is a choice (next to the SVG files), not a gap.
        edtPngDir->setCurrentIndex(-1);
        edtPngDir->setCurrentText(QString());
    }
    ListSvgFiles();
    ShowSelectionStatus();
    bbConvert->setFocus();
}

// Returning true swallows an event. Resizes are handled and then passed on, because the widgets
// still need them.
bool TMainForm::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::Resize) {
        if (o == paMain)
            LayoutMainPanel();
        if (o == paStatus)
            LayoutStatusPanel();
        if (o == lvFiles)
            FitFileColumns();
    } else if (e->type() == QEvent::KeyPress && (o == edtImgDir || o == edtImgDir->lineEdit() ||
                                                 o == edtPngDir || o == edtPngDir->lineEdit())) {
        // Enter is consumed here, so the combo box does not act on it as well.
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == edtImgDir || o == edtImgDir->lineEdit())
                edtImgDirEnter();
            else
                edtPngDirEnter();
            return true;
        }
    } else if (e->type() == QEvent::Paint && o == pbxSvg) {
        // pbxSvg is a plain widget without drawing of its own. Painting it from here works because
        // its paint event is still being handled.
        PaintPreview();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void TMainForm::LayoutMainPanel() {
    // The order must match TMainControl, because the index is cast to that type to ask for the
    // control's rectangle.
    QWidget *controls[mcCount] = {
        Label1,      cbSubfolders, edtImgDir, btnImgDir, Label2,    edtPngDir, btnPngDir,  lvFiles,
        btSelectAll, btSelectNone, rgFormat,  rgSize,    bbConvert, bbInfo,    bbSettings, bbExit};
    for (int c = 0; c < mcCount; ++c) {
        TRectI r =
            MainControlRect(TMainControl(c), paMain->width(), paMain->height(), fConvertExtra);
        QWidget *w = controls[c];
        // Labels and combos take the height their font needs.
        const bool label = c == mcLabel1 || c == mcLabel2;
        // Other controls keep the planned height, so a large font does not stretch the list or the
        // groups.
        int h =
            (label || c == mcImgDir || c == mcPngDir) ? std::max(r.H, w->sizeHint().height()) : r.H;
        // Translations run longer.
        r = WidenForText(TMainControl(c), r, w->sizeHint().width());
        // A taller combo box stays centred on its planned row: with 21 pixels planned and 27
        // needed it moves up by 3.
        if (c == mcImgDir || c == mcPngDir)
            r.Y -= (h - r.H) / 2;
        w->setGeometry(r.X, r.Y, r.W, h);
    }
}

// Measures the texts of all rows, so it is called again after each listing as well as when the
// list is resized.
void TMainForm::FitFileColumns() {
    std::vector<int> content(4);
    const QFontMetrics fm(lvFiles->font());
    for (int c = 0; c < 4; ++c) {
        int widest = 0;
        for (int i = 0; i < lvFiles->topLevelItemCount(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(lvFiles->topLevelItem(i)->text(c)));
        // Room for the cell margins the style draws around the text.
        content[size_t(c)] = std::max(lvFiles->header()->sectionSizeHint(c), widest + 16);
    }
    // The width of the whole list: room for a vertical scroll bar stays
    // free whether or not it shows yet.
    std::vector<int> w = FileColumnWidths(lvFiles->width(), content);
    for (int c = 0; c < 4; ++c)
        lvFiles->setColumnWidth(c, w[size_t(c)]);
}

void TMainForm::LayoutStatusPanel() {
    const int w = paStatus->width(), h = paStatus->height();
    // paStatus has no layout either, so its splitter is fitted by hand.
    spPreview->setGeometry(0, 0, w, h);
    const int pw = PreviewPaneWidth(w, h, fPreviewWidth);
    // The log gets what the preview and the handle leave, but not a negative width.
    spPreview->setSizes({pw, std::max(0, w - pw - kSplitterHeight)});
}

void TMainForm::PaintPreview() {
    // During a run the last picture is shown again as it is, and no file is loaded for the
    // preview.
    if (!fRunning)
        UpdatePreview();
    // Without a picture nothing is drawn and the pane shows its plain background.
    if (fLastPreview.isNull())
        return;
    QPainter p(pbxSvg);
    const QRect r(fPreviewRect.X, fPreviewRect.Y, fLastPreview.width(), fLastPreview.height());
    // A checkerboard under the picture, so that its transparent parts show.
    static const QPixmap checker = [] {
        // Built at the first paint and reused. A QPixmap needs the running QApplication, so it
        // cannot be made during static initialisation.
        QPixmap pm(16, 16);
        pm.fill(QColor(255, 255, 255));
        QPainter cp(&pm);
        cp.fillRect(8, 0, 8, 8, QColor(204, 204, 204));
        cp.fillRect(0, 8, 8, 8, QColor(204, 204, 204));
        return pm;
    }();
    p.drawTiledPixmap(r, checker);
    p.drawImage(r.topLeft(), fLastPreview);
}

// Brings fLastPreview and fPreviewRect up to date for PaintPreview. It runs at each paint, so the
// unchanged case has to be cheap.
void TMainForm::UpdatePreview() {
    QTreeWidgetItem *first = nullptr;
    // The topmost selected row counts, not the row with the focus.
    for (int i = 0; i < lvFiles->topLevelItemCount() && !first; ++i)
        if (lvFiles->topLevelItem(i)->isSelected())
            first = lvFiles->topLevelItem(i);
    const int w = pbxSvg->width(), h = pbxSvg->height();
    if (!first || !IconSvg || w <= 4 || h <= 4) {
        fLastPreview = QImage();
        // Forgetting the key makes the next selection draw again, even if it is the same file.
        fPreviewKey.clear();
        return;
    }
    // Drawn again only when the file, the box or an option changed (a large
    // box of a heavy file takes a while).
    const std::string path = JoinPath(fListedDir, ItemName(first));
    const TFileFacts facts = StatFile(path);
    // Holds whatever the picture depends on: path, size and time of the file, the box, the
    // background, the coverage rule and a stamp for changed settings. A new option that affects
    // drawing must be added here or bump fPreviewStamp.
    const std::string key =
        path + '\n' + std::to_string(facts.Size) + ' ' + std::to_string(facts.ModifiedSecs) + ' ' +
        std::to_string(w) + 'x' + std::to_string(h) + ' ' + std::to_string(fBackground) + ' ' +
        std::to_string(int(IconSvg->GetCoverageRule())) + ' ' + std::to_string(fPreviewStamp);
    if (key == fPreviewKey)
        return;
    // Stored before drawing, so a file that fails or is empty is not loaded again at each paint
    // but waits until something in the key changes.
    fPreviewKey = key;
    fLastPreview = QImage();
    try {
        IconSvg->LoadFromFile(path);
        if (IconSvg->IsEmpty())
            return;
        fPreviewRect = FitPictureRect(IconSvg->GetWidth(), IconSvg->GetHeight(), w, h, 2);
        if (fPreviewRect.W <= 0 || fPreviewRect.H <= 0)
            return;
        TBitmap32 bmp;
        // fBackground is a straight colour while bitmaps hold premultiplied ones, hence the
        // conversion.
        IconSvg->RenderInto(bmp, fPreviewRect.W, fPreviewRect.H, Premultiplied(fBackground), true);
        fLastPreview = BitmapToImage(bmp);
    } catch (const std::exception &) {
        // A document that cannot be drawn leaves the preview empty.
        fLastPreview = QImage();
    }
}

// The selected entry of the history, not text still being typed; empty when no entry is selected.
std::string TMainForm::FindImgEntry() const {
    const int i = edtImgDir->currentIndex();
    return i >= 0 ? S(edtImgDir->itemText(i)) : std::string();
}

void TMainForm::ListSvgFiles() {
    // Falls back towards the default path, so the listed folder can differ from the entry. Putting
    // it on top of the history makes the field show what is really listed.
    const std::string dir = FindExistingDir(FindImgEntry(), fPaths.DefPath);
    AddToComboHistory(edtImgDir, dir, kImageDirHistoryMax);
    // The base for the names in the list. The preview and a run use this and not the field, whose
    // text may have been edited since.
    fListedDir = dir;
    lvFiles->clear();
    const QString dateFormat = ListDateFormat();
    const QLocale loc;
    const TNumberFormat fmt = LocaleNumberFormat();
    QList<QTreeWidgetItem *> items;
    for (const std::string &name : ListSvgFileNames(dir, cbSubfolders->isChecked())) {
        const std::string path = JoinPath(dir, name);
        const TFileFacts facts = StatFile(path);
        // A file whose facts cannot be read stays in the list with blank date and size.
        const QString date =
            facts.Ok ? loc.toString(QDateTime::fromSecsSinceEpoch(facts.ModifiedSecs), dateFormat)
                     : QString();
        // Each image size is read from its file here, on the window's thread, so a long list takes
        // time.
        auto *item = new QTreeWidgetItem({Q(name), date,
                                          facts.Ok ? Q(FileSizeText(facts.Size, fmt)) : QString(),
                                          Q(FileImageSizeText(path, fSizeSvg.get()))});
        // The name's own bytes, which ItemName gives back.
        item->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    lvFiles->addTopLevelItems(items);
    FitFileColumns();
    // The new rows are in listing order, so the old sort column and its arrow no longer apply.
    Sort = TSortState{};
    lvFiles->header()->setSortIndicatorShown(false);
    if (lvFiles->topLevelItemCount() > 0) {
        // Selecting the first file gives the preview something to show and a run something to
        // convert.
        lvFiles->setCurrentItem(lvFiles->topLevelItem(0));
        lvFiles->topLevelItem(0)->setSelected(true);
    }
    pbxSvg->update();
}

void TMainForm::ShowSelectionStatus() {
    const int count = lvFiles->topLevelItemCount();
    int selected = 0;
    for (int i = 0; i < count; ++i)
        if (lvFiles->topLevelItem(i)->isSelected())
            ++selected;
    StatusBar->showMessage(Q(SelectionStatusText(count, selected, LocaleNumberFormat())));
}

QString TMainForm::StatusText() const {
    return StatusBar->currentMessage();
}

void TMainForm::lvFilesClick() {
    // Asks for a repaint; whether anything is drawn anew is decided by the key in UpdatePreview.
    // Connected to the selection change, so it serves the keyboard as well as the mouse.
    pbxSvg->update();
    ShowSelectionStatus();
}

void TMainForm::btSelectAllClick() {
    lvFiles->selectAll();
    ShowSelectionStatus();
}

void TMainForm::btSelectNoneClick() {
    lvFiles->clearSelection();
    ShowSelectionStatus();
}

// Sorts by taking the items out, ordering them and putting them back, so the same item objects and
// their stored names survive.
void TMainForm::lvFilesColumnClick(int column) {
    // Updates the sort column and direction that the comparison reads.
    Sort.ColumnClick(column);
    struct TRow {
        TFileRow Row;
        QTreeWidgetItem *Item;
        bool Selected;
    };
    // Removing and adding rows would otherwise report selection changes with the list half filled.
    QSignalBlocker block(lvFiles);
    QTreeWidgetItem *current = lvFiles->currentItem();
    std::vector<TRow> rows;
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = lvFiles->topLevelItem(i);
        // The name is compared by its raw bytes from ItemName; the other three columns are taken
        // from their captions.
        rows.push_back({{ItemName(it), {S(it->text(1)), S(it->text(2)), S(it->text(3))}},
                        it,
                        it->isSelected()});
    }
    const TNumberFormat fmt = LocaleNumberFormat();
    // Stable, so rows equal in this column keep their order: sorting by date and then by size
    // leaves files of equal size in date order.
    std::stable_sort(rows.begin(), rows.end(), [&](const TRow &a, const TRow &b) {
        return CompareFileRows(a.Row, b.Row, Sort.FCol, Sort.FReverse, DateTextToNumber, fmt) < 0;
    });
    // Taking an item out hands its ownership to this method; adding it again returns it to the
    // list. An early exit in between would lose the rows.
    while (lvFiles->topLevelItemCount() > 0)
        lvFiles->takeTopLevelItem(0);
    QList<QTreeWidgetItem *> items;
    for (auto &r : rows)
        items.append(r.Item);
    lvFiles->addTopLevelItems(items);
    // Taking items out of the list drops their selection.
    if (current)
        lvFiles->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (auto &r : rows)
        r.Item->setSelected(r.Selected);
    lvFiles->header()->setSortIndicatorShown(true);
    lvFiles->header()->setSortIndicator(column,
                                        Sort.FReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Starts a run, or stops the one going on. Everything the thread needs is read from the widgets
// here, before it starts.
void TMainForm::bbConvertClick() {
    if (fRunning) { // the button is "Stop" while a run goes on
        RequestStop();
        return;
    }
    {
        // A folder typed but not yet listed is listed first (or reported
        // missing), so that a run never converts another folder than the
        // one shown; the next click converts it.
        const char *home = std::getenv("HOME");
        if (!FieldShowsListedDir(S(edtImgDir->currentText()), fListedDir, home ? home : "")) {
            edtImgDirEnter();
            return;
        }
    }
    // Typed lengths are checked before any state changes, so wrong input leaves the window ready
    // for another try.
    const TSizeChoice sizes =
        ChooseSideLengths(rbOtherSizes->isChecked(), S(edtSizes->text()), ImgSize);
    if (!sizes.Ok) {
        ErrorMessage(_("The side lengths must be numbers from 1 to 20000, separated by commas."));
        edtSizes->setFocus();
        return;
    }
    fRunning = true;
    fStopRequested = false;
    // Must be cleared before the thread starts; a stop of the previous run would otherwise end
    // this one at once.
    fCancel = false;
    SetRunning(true);
    // Undone once in RunFinished, as override cursors are stacked.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TConversionInput in;
    // The folder the list shows, not text typed since without Enter.
    in.ImageDir = fListedDir;
    in.PngDir = S(edtPngDir->currentText());
    in.ImgSize = sizes.ImgSize;
    in.Sizes = sizes.Sizes;
    in.Picture.Background = fBackground;
    // Fixed now, for the folder button shown after the run.
    fLastPngDir = RunPngDir(in.ImageDir, in.PngDir);
    // The fonts of this run, for the whole process (the settings dialog
    // may have changed them since the last one).
    SetFontChoices(fFonts);
    // The choice cannot change during the run (the controls are disabled),
    // and the run's threads never touch a widget.
    const int fixedSide = rgFormatGroup->checkedId();
    in.FixedSide = [fixedSide] { return fixedSide; };
    in.Jobs = DefaultJobs();
    // The run reads the flag through this pointer, so the window must outlive the thread; the
    // destructor's join sees to that.
    in.Cancel = &fCancel;
    // Unselected files go along too, marked as such, in the order the list shows now.
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = lvFiles->topLevelItem(i);
        in.Items.push_back({ItemName(it), it->isSelected()});
    }
    // The memo and the status bar belong to this thread: lines written on
    // other threads are handed back to it.
    fMemoLog =
        std::make_unique<TMemoLog>(meStatus, [this](const TRunProgress &p) { RunProgress(p); });
    // Shows the bar at zero of the selected files before the first report arrives.
    RunProgress(
        TRunProgress{0,
                     int(std::count_if(in.Items.begin(), in.Items.end(),
                                       [](const TConversionItem &i) { return i.Selected; })),
                     0});
    // Passes its lines on to *fMemoLog, which therefore has to be destroyed after it. The
    // ownership is shared with the thread.
    fRunLog = std::make_shared<TThreadHandOffLog>(*fMemoLog);
    // The weak pointer keeps the log from owning itself through its own callback, and lets a
    // request delivered after the run find nothing.
    fRunLog->OnQueued = [this, weak = std::weak_ptr<TThreadHandOffLog>(fRunLog)] {
        QMetaObject::invokeMethod(
            this,
            [weak] {
                if (auto l = weak.lock())
                    l->Drain();
            },
            Qt::QueuedConnection);
    };
    // The run has a document of its own: the preview keeps IconSvg.
    vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    // The rule and the folders are copied once; both controls are disabled until the run ends.
    svg->SetCoverageRule(IconSvg->GetCoverageRule());
    svg->SetTrustedFolders(IconSvg->GetTrustedFolders());
    fRunThread = std::thread([this, in = std::move(in), svg, log = fRunLog] {
        std::string error;
        try {
            // An exception leaving a thread function would terminate the program, so its text is
            // carried to RunFinished and shown there.
            RunConversion(in, *svg, *log);
        } catch (const std::exception &e) {
            error = e.what();
        }
        // Queued to the window; dropped when the window is gone already.
        QMetaObject::invokeMethod(
            this, [this, error] { RunFinished(error); }, Qt::QueuedConnection);
    });
}

void TMainForm::RunFinished(const std::string &error) {
    // Posting this call is the last thing the thread does, so the wait is short.
    if (fRunThread.joinable())
        fRunThread.join();
    // Shows lines still waiting, whose own queued requests may come too late.
    fRunLog->Drain();
    fRunLog.reset(); // late requests to drain find nothing
    fMemoLog.reset();
    QApplication::restoreOverrideCursor();
    fRunning = false;
    SetRunning(false);
    pbRun->hide();
    std::error_code ec;
    // The folder may not exist, for instance if nothing was written; the error code keeps the test
    // from throwing.
    btnOpenPngDir->setVisible(!fLastPngDir.empty() &&
                              std::filesystem::is_directory(fLastPngDir, ec));
    fPreviewKey.clear(); // the file may have changed during the run
    pbxSvg->update();
    ShowSelectionStatus();
    // Shown before a delayed close, so the user still sees why the run failed.
    if (!error.empty())
        ErrorMessage(error);
    if (fCloseAfterRun)
        close();
}

namespace {

/// The local paths of dropped URLs, as the file system spells them.
std::vector<std::string> DroppedPaths(const QMimeData *mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    // Links that are not local files, such as web addresses, are skipped.
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent *e) {
    // Makes the same test as OpenPaths, so the cursor offers a drop just when it would be taken.
    if (!fRunning && !ChooseDropped(DroppedPaths(e->mimeData())).Folder.empty())
        e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *e) {
    if (OpenPaths(DroppedPaths(e->mimeData())))
        e->acceptProposedAction();
}

// Shared by drops and the command line. Returns false, changing nothing, during a run or when no
// folder can be made out from the paths.
bool TMainForm::OpenPaths(const std::vector<std::string> &paths) {
    if (fRunning)
        return false;
    const TDropChoice choice = ChooseDropped(paths);
    if (choice.Folder.empty())
        return false;
    AddToComboHistory(edtImgDir, choice.Folder, kImageDirHistoryMax);
    ListSvgFiles();
    // Without chosen files the selection of the first row made by ListSvgFiles stays.
    if (!choice.Files.empty()) {
        // With signals off lvFilesClick does not run, so the repaint and the status text follow by
        // hand below.
        QSignalBlocker block(lvFiles);
        lvFiles->clearSelection();
        QTreeWidgetItem *first = nullptr;
        for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
            QTreeWidgetItem *it = lvFiles->topLevelItem(i);
            const std::string name = ItemName(it);
            if (std::find(choice.Files.begin(), choice.Files.end(), name) != choice.Files.end()) {
                it->setSelected(true);
                if (!first)
                    first = it;
            }
        }
        // Moves the focus to the first match without touching the selection just made.
        if (first)
            lvFiles->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
        pbxSvg->update();
    }
    ShowSelectionStatus();
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent *e) {
    // Outside a run Escape has no meaning here and goes on to the base class.
    if (e->key() == Qt::Key_Escape && fRunning) {
        RequestStop();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TMainForm::RunProgress(const TRunProgress &p) {
    // A Qt progress bar with the range 0 to 0 shows a busy animation; at least 1 keeps it an
    // ordinary bar when nothing is selected.
    pbRun->setRange(0, std::max(1, p.Total));
    pbRun->setValue(std::min(p.Done, std::max(1, p.Total)));
    pbRun->setFormat(Q(ProgressText(p.Done, p.Total, p.Failed)));
    // Wide enough for the longest text of this run.
    const QString widest = Q(ProgressText(p.Total, p.Total, std::max(1, p.Total)));
    pbRun->setMinimumWidth(std::max(160, pbRun->fontMetrics().horizontalAdvance(widest) + 24));
    pbRun->setToolTip(pbRun->format());
    // Failures turn the bar red, as the log marks them.
    QPalette pal = pbRun->palette();
    // Without failures the window's own colour is put back, which clears the red of an earlier
    // run.
    pal.setColor(QPalette::Highlight,
                 p.Failed > 0 ? QColor(200, 60, 50) : palette().color(QPalette::Highlight));
    pbRun->setPalette(pal);
    pbRun->show();
    // Takes the selection text away during the run; RunFinished writes it again.
    StatusBar->clearMessage();
}

void TMainForm::SetBackground(uint32_t argb) {
    // Any colour with alpha 0 becomes plain 0: 0x00FFFFFF and 0 look the same and must not count
    // as different backgrounds.
    fBackground = (argb >> 24) == 0 ? 0 : argb;
    btnBackground->setIcon(BackgroundIcon(fBackground));
    pbxSvg->update();
}

void TMainForm::bbSettingsClick() {
    if (fRunning)
        return;
    // The dialog works on a copy, so cancelling it leaves the settings in force untouched.
    TSettingsDialog::TValues v;
    v.Limits = fWorkLimits;
    v.AllowFiles = IconSvg ? IconSvg->GetTrustedFolders() : std::vector<std::string>{};
    v.Fonts = fFonts;
    TSettingsDialog dlg(v, this);
    if (fDirDialog)
        dlg.ChooseFolder = [this](const std::string &title, const std::string &start) {
            std::string dir = FindExistingDir(start, fPaths.DefPath);
            // Cancelling the folder choice is reported to the dialog as an empty string.
            return fDirDialog->Execute(title, true, false, false, "", dir) ? dir : std::string();
        };
    if (dlg.exec() != QDialog::Accepted)
        return;
    v = dlg.Values();
    fWorkLimits = v.Limits;
    // Applies to the whole process and so to the next run too, not just to the preview.
    vexa::SetWorkLimitFactor(fWorkLimits);
    if (IconSvg)
        IconSvg->SetTrustedFolders(v.AllowFiles);
    fFonts = v.Fonts;
    SetFontChoices(fFonts);
    ++fPreviewStamp; // pictures may look different now
    pbxSvg->update();
}

void TMainForm::RequestStop() {
    // Further requests, by Escape or by closing, have no effect once a stop is under way.
    if (!fRunning || fStopRequested)
        return;
    fStopRequested = true;
    // The run looks at this flag by itself; the window does not wait but stays responsive until
    // RunFinished arrives.
    fCancel = true;
    bbConvert->setText(Q(_("Stopping...")));
    // Stays off until SetRunning(false) brings back the caption and enables it.
    bbConvert->setEnabled(false);
}

// Calls come in pairs, true and then false: the first keeps the icon and caption that the second
// puts back.
void TMainForm::SetRunning(bool running) {
    // While a run goes on only Stop (the convert button) and Exit answer.
    for (QWidget *w : std::initializer_list<QWidget *>{
             edtImgDir, cbSubfolders, btnImgDir, edtPngDir, btnPngDir, lvFiles, btSelectAll,
             btSelectNone, rgFormat, rgSize, bbInfo, bbSettings, cbExactEdges, btnBackground,
             btnOpenPngDir})
        w->setEnabled(!running);
    if (running) {
        fConvertIcon = bbConvert->icon();
        fConvertText = bbConvert->text();
        bbConvert->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
        bbConvert->setText(Q(_("Stop")));
    } else {
        bbConvert->setIcon(fConvertIcon);
        bbConvert->setText(fConvertText);
    }
    // Needed after a requested stop, which disabled the button.
    bbConvert->setEnabled(true);
}

void TMainForm::btnImgDirClick() {
    if (!fDirDialog)
        return;
    // The dialog starts at a folder that exists, even if the field holds a half-typed path. The
    // same variable receives the choice.
    std::string dir = FindExistingDir(S(edtImgDir->currentText()), fPaths.DefPath);
    if (fDirDialog->Execute(_("Directory with SVG images"), true, true, false, "", dir)) {
        AddToComboHistory(edtImgDir, dir, kImageDirHistoryMax);
        ListSvgFiles();
        ShowSelectionStatus();
    }
}

void TMainForm::btnPngDirClick() {
    if (!fDirDialog)
        return;
    std::string t = S(edtPngDir->currentText());
    // A relative PNG directory is meant from the image directory: "png" with "/data/svg" gives
    // "/data/svg/png".
    if (!ContainsFullPath(t))
        t = JoinPath(S(edtImgDir->currentText()), t);
    std::string dir = FindExistingDir(t, fPaths.DefPath);
    if (fDirDialog->Execute(_("Directory for PNG images"), true, true, false, "", dir)) {
        // The choice is stored relative to the image directory, so the entry also suits other
        // image folders.
        std::string rel = MakeRelativeDir(S(edtImgDir->currentText()), dir);
        if (rel.empty()) {
            // The image directory itself: an empty PNG directory.
            edtPngDir->setCurrentIndex(-1);
            edtPngDir->setCurrentText(QString());
        } else {
            AddToComboHistory(edtPngDir, rel, kPngDirHistoryMax);
        }
    }
}

void TMainForm::bbInfoClick() {
    QFileInfo exe(QCoreApplication::applicationFilePath());
    // The date shown is when the program file was last changed.
    QString date = QLocale().toString(exe.lastModified().date(), QLocale::ShortFormat);
    std::string text = InfoText(S(windowTitle()), RASTREL_VERSION, S(date));
    InfoMessage(text, bbExit->mapToGlobal(QPoint(0, 0)));
}

void TMainForm::edtImgDirCloseUp(int index) {
    if (index < 0)
        return;
    AddToComboHistory(edtImgDir, S(edtImgDir->itemText(index)), kImageDirHistoryMax);
    ListSvgFiles();
    ShowSelectionStatus();
}

void TMainForm::edtImgDirEnter() {
    const QString typed = edtImgDir->currentText();
    // A blank field is left alone, without a message.
    if (typed.trimmed().isEmpty())
        return;
    const char *home = std::getenv("HOME");
    // Resolves the text against the selected history entry and the home directory; without HOME an
    // empty string is passed.
    const TTypedDir d = ResolveTypedDir(S(typed), FindImgEntry(), home ? home : "");
    // The list and the history stay as they were, and the typed text remains for correction.
    if (!d.Exists) {
        ErrorMessage(SafeFormat(_("The directory %s does not exist."), {d.Dir}));
        return;
    }
    AddToComboHistory(edtImgDir, d.Dir, kImageDirHistoryMax);
    ListSvgFiles();
    ShowSelectionStatus();
}

// Existence is not checked here, unlike for the image directory.
void TMainForm::edtPngDirEnter() {
    AddToComboHistory(edtPngDir, S(edtPngDir->currentText().trimmed()), kPngDirHistoryMax);
}

void TMainForm::edtPngDirCloseUp(int index) {
    if (index < 0)
        return;
    AddToComboHistory(edtPngDir, S(edtPngDir->itemText(index)), kPngDirHistoryMax);
}

} // namespace rastrel
