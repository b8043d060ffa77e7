#include "app/gui/rastrel_main.h"

#include <algorithm>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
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
#include <QPainter>
#include <QPlainTextEdit>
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
#include "app/gui/shell_dir_dlg.h"
#include "app/ini_file.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "svg/vexa_svg_budget.h"

#ifndef RASTREL_VERSION
#define RASTREL_VERSION ""
#endif

namespace rastrel {

namespace {

constexpr int kNoPosition = -2147483647;

/// The date and time format of the list: the locale's short date with a
/// four-digit year (so that the text converts back unambiguously) and its
/// time with seconds.
QString ListDateFormat() {
    QLocale loc;
    QString date = loc.dateFormat(QLocale::ShortFormat);
    if (!date.contains("yyyy"))
        date.replace("yy", "yyyy");
    QString time = loc.timeFormat(QLocale::ShortFormat);
    if (!time.contains("ss"))
        time.replace("mm", "mm:ss");
    return date + " " + time;
}

double DateTextToNumber(const std::string &text) {
    QDateTime dt = QLocale().toDateTime(Q(text), ListDateFormat());
    return dt.isValid() ? double(dt.toSecsSinceEpoch()) : 0.0;
}

/// The log of a run, shown line by line as the run goes.
class TMemoLog : public TConversionLog {
public:
    TMemoLog(QPlainTextEdit *memo, QStatusBar *bar) : fMemo(memo), fBar(bar) {}
    void Clear() override {
        fMemo->clear();
        fCount = 0;
    }
    int Append(const std::string &line) override {
        fMemo->appendPlainText(Q(line));
        return fCount++;
    }
    void Replace(int index, const std::string &line) override {
        QTextBlock b = fMemo->document()->findBlockByNumber(index);
        if (!b.isValid())
            return;
        QTextCursor c(b);
        c.movePosition(QTextCursor::StartOfBlock);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(Q(line));
    }
    void Progress(int done, int total) override { fBar->showMessage(Q(ProgressText(done, total))); }

private:
    QPlainTextEdit *fMemo;
    QStatusBar *fBar;
    int fCount = 0;
};

/// The file name of a list item as the file system spells it (the caption
/// shows it decoded as UTF-8, which may not give it back).
std::string ItemName(const QTreeWidgetItem *item) {
    return item->data(0, Qt::UserRole).toByteArray().toStdString();
}

QToolButton *ImageButton(QWidget *parent, const char *name, const QIcon &icon, int iconSize) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(iconSize, iconSize));
    return b;
}

} // namespace

TMainForm::TMainForm(const TAppPaths &paths, TShellDirDialog *dirDialog, QWidget *parent)
    : QWidget(parent), fPaths(paths), fDirDialog(dirDialog) {
    setObjectName("MainForm");
    setAcceptDrops(true);
    BuildControls();
    FormCreate();
}

TMainForm::~TMainForm() {
    if (fRunThread.joinable()) {
        // Files in progress end within an element or a row of their drawing.
        fCancel = true;
        fRunThread.join();
    }
    if (!fSaved)
        SaveSettings();
}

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
    paMain->installEventFilter(this);
    paMain->setMinimumHeight(200);

    Label1 = new QLabel("Directory with SVG images", paMain);
    edtImgDir = new QComboBox(paMain);
    edtImgDir->setObjectName("edtImgDir");
    edtImgDir->setEditable(true);
    edtImgDir->setMaxVisibleItems(kImageDirHistoryMax);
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
    for (int i = 0; i < 3; ++i) {
        auto *rb = new QRadioButton(formats[i], rgFormat);
        rgFormatGroup->addButton(rb, i);
        fl->addWidget(rb);
    }
    rgFormatGroup->button(0)->setChecked(true);

    rgSize = new QGroupBox("Length of the selected side", paMain);
    rgSize->setObjectName("rgSize");
    rgSizeGroup = new QButtonGroup(this);
    auto *sl = new QGridLayout(rgSize);
    sl->setContentsMargins(8, 2, 4, 4);
    sl->setHorizontalSpacing(4);
    sl->setVerticalSpacing(0);
    for (int i = 0; i < int(kSideLengths.size()); ++i) {
        auto *rb = new QRadioButton(QString::number(kSideLengths[size_t(i)]), rgSize);
        rgSizeGroup->addButton(rb, i);
        sl->addWidget(rb, i % 3, i / 3); // three columns, filled top to bottom
    }
    rgSizeGroup->button(2)->setChecked(true);

    bbConvert =
        ImageButton(paMain, "bbConvert",
                    AppIcon("convert", "document-save-as", QStyle::SP_DialogApplyButton), 40);
    bbConvert->setText("Convert");
    bbConvert->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bbInfo = ImageButton(paMain, "bbInfo",
                         AppIcon("info", "help-about", QStyle::SP_MessageBoxInformation), 26);
    bbInfo->setToolTip("Information");
    bbExit = ImageButton(paMain, "bbExit",
                         AppIcon("exit", "application-exit", QStyle::SP_DialogCloseButton), 26);
    bbExit->setToolTip("Exit");

    paStatus = new QWidget(spStatus);
    paStatus->setObjectName("paStatus");
    paStatus->installEventFilter(this);
    paStatus->setMinimumHeight(40);
    pbxSvg = new QWidget(paStatus);
    pbxSvg->setObjectName("pbxSvg");
    pbxSvg->installEventFilter(this);
    meStatus = new QPlainTextEdit(paStatus);
    meStatus->setObjectName("meStatus");
    meStatus->setReadOnly(true);
    meStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    meStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    spStatus->addWidget(paMain);
    spStatus->addWidget(paStatus);
    spStatus->setStretchFactor(0, 1);
    spStatus->setStretchFactor(1, 0);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(kStatusBarHeight + 3);
    outer->addWidget(StatusBar);
    cbExactEdges = new QCheckBox("Exact edges", StatusBar);
    cbExactEdges->setObjectName("cbExactEdges");
    cbExactEdges->setToolTip("Edge pixels covered as browsers draw them; otherwise slightly "
                             "heavier edges without seams between touching shapes");
    StatusBar->addPermanentWidget(cbExactEdges);

    connect(btnImgDir, &QToolButton::clicked, this, [this] { btnImgDirClick(); });
    connect(btnPngDir, &QToolButton::clicked, this, [this] { btnPngDirClick(); });
    connect(btSelectAll, &QToolButton::clicked, this, &TMainForm::btSelectAllClick);
    connect(btSelectNone, &QToolButton::clicked, this, &TMainForm::btSelectNoneClick);
    connect(bbConvert, &QToolButton::clicked, this, &TMainForm::bbConvertClick);
    connect(bbInfo, &QToolButton::clicked, this, [this] { bbInfoClick(); });
    connect(bbExit, &QToolButton::clicked, this, [this] {
        QApplication::restoreOverrideCursor();
        close();
    });
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TMainForm::lvFilesClick);
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvFilesColumnClick);
    connect(rgSizeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { ImgSize = kSideLengths[size_t(id)]; });
    connect(edtImgDir, &QComboBox::activated, this, [this](int i) { edtImgDirCloseUp(i); });
    connect(edtPngDir, &QComboBox::activated, this, [this](int i) { edtPngDirCloseUp(i); });
    connect(spStatus, &QSplitter::splitterMoved, this, [this] { LayoutStatusPanel(); });
    connect(cbExactEdges, &QCheckBox::toggled, this, [this](bool exact) {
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

    FitConvertButton();
}

void TMainForm::FitConvertButton() {
    // Every caption the button shows in this language fits it ("Stop" and
    // "Stopping..." run longer than "Convert" in some languages).
    const QFontMetrics fm(bbConvert->font());
    const QString convert = fRunning ? fConvertText : bbConvert->text();
    fConvertExtra =
        ConvertButtonExtra({fm.horizontalAdvance(convert), fm.horizontalAdvance(Q(_("Stop"))),
                            fm.horizontalAdvance(Q(_("Stopping...")))});
    // Below this size the anchored controls would overlap.
    const TRectI minPanel = MainPanelMinimumSize(fConvertExtra);
    paMain->setMinimumSize(minPanel.W, minPanel.H);
    setMinimumSize(minPanel.W, minPanel.H + 40 + kSplitterHeight + kStatusBarHeight + 3);
    LayoutMainPanel();
}

void TMainForm::FormCreate() {
    TranslateWidget(this, kDomainDefault);
    FitConvertButton();

    TIniFile ini(fPaths.IniName);
    TMainSettings d;
    d.Top = kNoPosition;
    d.Left = kNoPosition;
    d.LastDir = fPaths.DefPath;
    TMainSettings s = LoadMainSettings(ini, d);
    LastPath = s.LastDir;
    LastDest = s.LastDest;
    ImgSize = s.PngSize;
    if (s.PngFormat >= 0 && s.PngFormat < 3)
        rgFormatGroup->button(s.PngFormat)->setChecked(true);
    SetComboHistory(edtImgDir, s.ImageDirs);
    SetComboHistory(edtPngDir, s.PngDirs);
    rgSizeGroup->button(SideLengthIndex(ImgSize))->setChecked(true);

    resize(std::max(300, s.Width), std::max(300, s.Height));
    fStatusHeight = std::max(40, s.StatusHeight);
    spStatus->setSizes(
        {std::max(200, s.Height - fStatusHeight - kStatusBarHeight - kSplitterHeight),
         fStatusHeight});
    if (s.Left != kNoPosition && s.Top != kNoPosition) {
        // A saved place on a monitor that is gone would hide the window.
        int left = s.Left, top = s.Top;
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
    IconSvg = vexa::SharedSvgFactory()->NewSvg();
    IconSvg->SetCoverageRule(s.ExactAntialias ? vexa::crExact : vexa::crFull);
    IconSvg->SetTrustedFolders(s.AllowFiles);
    // Every document drawn from here on (previews and runs) gets these limits.
    vexa::SetWorkLimitFactor(s.Limits);
    fWorkLimits = s.Limits;
    cbExactEdges->setChecked(s.ExactAntialias);
    fSizeSvg = vexa::SharedSvgFactory()->NewSvg();
}

void TMainForm::SaveSettings() {
    fSaved = true;
    TMainSettings s;
    s.Top = pos().y();
    s.Left = pos().x();
    s.Height = height();
    s.Width = width();
    s.StatusHeight = paStatus->height();
    s.LastDir = S(edtImgDir->currentText());
    s.LastDest = S(edtPngDir->currentText());
    s.PngSize = ImgSize;
    s.PngFormat = rgFormatGroup->checkedId();
    s.ExactAntialias = IconSvg && IconSvg->GetCoverageRule() == vexa::crExact;
    if (IconSvg)
        s.AllowFiles = IconSvg->GetTrustedFolders();
    s.Limits = fWorkLimits;
    s.ImageDirs = ComboItems(edtImgDir);
    s.PngDirs = ComboItems(edtPngDir);
    TIniFile ini(fPaths.IniName);
    SaveMainSettings(ini, s);
    std::string error;
    if (!ini.UpdateFile(error))
        ErrorMessage(error);
}

void TMainForm::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

void TMainForm::closeEvent(QCloseEvent *e) {
    if (fRunning) { // the run stops after the files in progress, then the window closes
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
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == edtImgDir || o == edtImgDir->lineEdit())
                edtImgDirEnter();
            else
                edtPngDirEnter();
            return true;
        }
    } else if (e->type() == QEvent::Paint && o == pbxSvg) {
        PaintPreview();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void TMainForm::LayoutMainPanel() {
    QWidget *controls[mcCount] = {Label1,    edtImgDir, btnImgDir,   Label2,       edtPngDir,
                                  btnPngDir, lvFiles,   btSelectAll, btSelectNone, rgFormat,
                                  rgSize,    bbConvert, bbInfo,      bbExit};
    for (int c = 0; c < mcCount; ++c) {
        TRectI r =
            MainControlRect(TMainControl(c), paMain->width(), paMain->height(), fConvertExtra);
        QWidget *w = controls[c];
        // Labels and combos take the height their font needs.
        const bool label = c == mcLabel1 || c == mcLabel2;
        int h =
            (label || c == mcImgDir || c == mcPngDir) ? std::max(r.H, w->sizeHint().height()) : r.H;
        if (label)
            r.W = std::max(r.W, w->sizeHint().width()); // translations run longer
        if (c == mcImgDir || c == mcPngDir)
            r.Y -= (h - r.H) / 2;
        w->setGeometry(r.X, r.Y, r.W, h);
    }
}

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
    const int h = paStatus->height();
    pbxSvg->setGeometry(0, 0, h, h); // square
    meStatus->setGeometry(h, 0, std::max(0, paStatus->width() - h), h);
}

void TMainForm::PaintPreview() {
    QPainter p(pbxSvg);
    if (fRunning) {
        if (!fLastPreview.isNull())
            p.drawImage(0, 0, fLastPreview);
        return;
    }
    fLastPreview = QImage();
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < lvFiles->topLevelItemCount() && !first; ++i)
        if (lvFiles->topLevelItem(i)->isSelected())
            first = lvFiles->topLevelItem(i);
    if (!first || !IconSvg)
        return;
    const int w = pbxSvg->width(), h = pbxSvg->height();
    if (w <= 4 || h <= 4)
        return;
    try {
        IconSvg->LoadFromFile(JoinPath(fListedDir, ItemName(first)));
        if (IconSvg->IsEmpty())
            return;
        TBitmap32 bmp(w, h);
        IconSvg->PaintTo(bmp, 2, 2, float(w - 2), float(h - 2), true);
        fLastPreview = BitmapToImage(bmp);
        p.drawImage(0, 0, fLastPreview);
    } catch (const std::exception &) {
        // A document that cannot be drawn leaves the preview empty.
    }
}

std::string TMainForm::FindImgEntry() const {
    const int i = edtImgDir->currentIndex();
    return i >= 0 ? S(edtImgDir->itemText(i)) : std::string();
}

void TMainForm::ListSvgFiles() {
    const std::string dir = FindExistingDir(FindImgEntry(), fPaths.DefPath);
    AddToComboHistory(edtImgDir, dir, kImageDirHistoryMax);
    fListedDir = dir;
    lvFiles->clear();
    const QString dateFormat = ListDateFormat();
    const QLocale loc;
    const TNumberFormat fmt = LocaleNumberFormat();
    QList<QTreeWidgetItem *> items;
    for (const std::string &name : ListSvgFileNames(dir)) {
        const std::string path = JoinPath(dir, name);
        const TFileFacts facts = StatFile(path);
        const QString date =
            facts.Ok ? loc.toString(QDateTime::fromSecsSinceEpoch(facts.ModifiedSecs), dateFormat)
                     : QString();
        auto *item = new QTreeWidgetItem({Q(name), date,
                                          facts.Ok ? Q(FileSizeText(facts.Size, fmt)) : QString(),
                                          Q(FileImageSizeText(path, fSizeSvg.get()))});
        item->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    lvFiles->addTopLevelItems(items);
    FitFileColumns();
    Sort = TSortState{};
    lvFiles->header()->setSortIndicatorShown(false);
    if (lvFiles->topLevelItemCount() > 0) {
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

void TMainForm::lvFilesColumnClick(int column) {
    Sort.ColumnClick(column);
    struct TRow {
        TFileRow Row;
        QTreeWidgetItem *Item;
        bool Selected;
    };
    QSignalBlocker block(lvFiles);
    QTreeWidgetItem *current = lvFiles->currentItem();
    std::vector<TRow> rows;
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = lvFiles->topLevelItem(i);
        rows.push_back({{ItemName(it), {S(it->text(1)), S(it->text(2)), S(it->text(3))}},
                        it,
                        it->isSelected()});
    }
    const TNumberFormat fmt = LocaleNumberFormat();
    std::stable_sort(rows.begin(), rows.end(), [&](const TRow &a, const TRow &b) {
        return CompareFileRows(a.Row, b.Row, Sort.FCol, Sort.FReverse, DateTextToNumber, fmt) < 0;
    });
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
    fRunning = true;
    fStopRequested = false;
    fCancel = false;
    SetRunning(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TConversionInput in;
    // The folder the list shows, not text typed since without Enter.
    in.ImageDir = fListedDir;
    in.PngDir = S(edtPngDir->currentText());
    in.ImgSize = ImgSize;
    // The choice cannot change during the run (the controls are disabled),
    // and the run's threads never touch a widget.
    const int fixedSide = rgFormatGroup->checkedId();
    in.FixedSide = [fixedSide] { return fixedSide; };
    in.Jobs = DefaultJobs();
    in.Cancel = &fCancel;
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = lvFiles->topLevelItem(i);
        in.Items.push_back({ItemName(it), it->isSelected()});
    }
    // The memo and the status bar belong to this thread: lines written on
    // other threads are handed back to it.
    fMemoLog = std::make_unique<TMemoLog>(meStatus, StatusBar);
    fRunLog = std::make_shared<TThreadHandOffLog>(*fMemoLog);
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
    svg->SetCoverageRule(IconSvg->GetCoverageRule());
    svg->SetTrustedFolders(IconSvg->GetTrustedFolders());
    fRunThread = std::thread([this, in = std::move(in), svg, log = fRunLog] {
        std::string error;
        try {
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
    if (fRunThread.joinable())
        fRunThread.join();
    fRunLog->Drain();
    fRunLog.reset(); // late requests to drain find nothing
    fMemoLog.reset();
    QApplication::restoreOverrideCursor();
    fRunning = false;
    SetRunning(false);
    pbxSvg->update();
    ShowSelectionStatus();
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
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent *e) {
    if (!fRunning && !ChooseDropped(DroppedPaths(e->mimeData())).Folder.empty())
        e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *e) {
    if (OpenPaths(DroppedPaths(e->mimeData())))
        e->acceptProposedAction();
}

bool TMainForm::OpenPaths(const std::vector<std::string> &paths) {
    if (fRunning)
        return false;
    const TDropChoice choice = ChooseDropped(paths);
    if (choice.Folder.empty())
        return false;
    AddToComboHistory(edtImgDir, choice.Folder, kImageDirHistoryMax);
    ListSvgFiles();
    if (!choice.Files.empty()) {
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
        if (first)
            lvFiles->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
        pbxSvg->update();
    }
    ShowSelectionStatus();
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape && fRunning) {
        RequestStop();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TMainForm::RequestStop() {
    if (!fRunning || fStopRequested)
        return;
    fStopRequested = true;
    fCancel = true;
    bbConvert->setText(Q(_("Stopping...")));
    bbConvert->setEnabled(false);
}

void TMainForm::SetRunning(bool running) {
    // While a run goes on only Stop (the convert button) and Exit answer.
    for (QWidget *w : std::initializer_list<QWidget *>{edtImgDir, btnImgDir, edtPngDir, btnPngDir,
                                                       lvFiles, btSelectAll, btSelectNone, rgFormat,
                                                       rgSize, bbInfo, cbExactEdges})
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
    bbConvert->setEnabled(true);
}

void TMainForm::btnImgDirClick() {
    if (!fDirDialog)
        return;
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
    if (!ContainsFullPath(t))
        t = JoinPath(S(edtImgDir->currentText()), t);
    std::string dir = FindExistingDir(t, fPaths.DefPath);
    if (fDirDialog->Execute(_("Directory for PNG images"), true, true, false, "", dir)) {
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
    if (typed.trimmed().isEmpty())
        return;
    const char *home = std::getenv("HOME");
    const TTypedDir d = ResolveTypedDir(S(typed), FindImgEntry(), home ? home : "");
    if (!d.Exists) {
        ErrorMessage(SafeFormat(_("The directory %s does not exist."), {d.Dir}));
        return;
    }
    AddToComboHistory(edtImgDir, d.Dir, kImageDirHistoryMax);
    ListSvgFiles();
    ShowSelectionStatus();
}

void TMainForm::edtPngDirEnter() {
    AddToComboHistory(edtPngDir, S(edtPngDir->currentText().trimmed()), kPngDirHistoryMax);
}

void TMainForm::edtPngDirCloseUp(int index) {
    if (index < 0)
        return;
    AddToComboHistory(edtPngDir, S(edtPngDir->itemText(index)), kPngDirHistoryMax);
}

} // namespace rastrel
