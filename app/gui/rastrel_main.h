// The main window: directories with histories, the SVG file list, side length
// and fixed side, preview, log and the conversion run.
#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/main_form_logic.h"
#include "app/settings.h"
#include "svgdoc/svg_interfaces.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QToolButton;
class QTreeWidget;

namespace rastrel {

class TShellDirDialog;
class TConversionLog;
class TThreadHandOffLog;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    /// Builds, translates and fills the window from the settings file of paths.
    TMainForm(const TAppPaths &paths, TShellDirDialog *dirDialog, QWidget *parent = nullptr);
    ~TMainForm() override;

    void SetDirDialog(TShellDirDialog *dlg) { fDirDialog = dlg; }
    /// Writes the settings file (done once, when the window closes).
    void SaveSettings();
    /// Opens files and folders as if dropped on the window (ChooseDropped):
    /// a folder is listed, SVG files are listed with their folder and
    /// selected. False when none of them can be opened (or a run is going).
    bool OpenPaths(const std::vector<std::string> &paths);

    // Controls, named as the form declares them.
    QLabel *Label1 = nullptr;
    /// The list holds the SVG files of the subfolders too.
    QCheckBox *cbSubfolders = nullptr;
    QComboBox *edtImgDir = nullptr;
    QToolButton *btnImgDir = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *edtPngDir = nullptr;
    QToolButton *btnPngDir = nullptr;
    QTreeWidget *lvFiles = nullptr;
    QToolButton *btSelectAll = nullptr;
    QToolButton *btSelectNone = nullptr;
    QGroupBox *rgFormat = nullptr;
    QButtonGroup *rgFormatGroup = nullptr;
    QGroupBox *rgSize = nullptr;
    QButtonGroup *rgSizeGroup = nullptr;
    /// The tenth choice of rgSize: the lengths typed into edtSizes (one, or
    /// several separated by commas).
    QRadioButton *rbOtherSizes = nullptr;
    QLineEdit *edtSizes = nullptr;
    QToolButton *bbConvert = nullptr;
    QToolButton *bbInfo = nullptr;
    QToolButton *bbSettings = nullptr;
    QToolButton *bbExit = nullptr;
    QWidget *paMain = nullptr;
    QSplitter *spStatus = nullptr;
    QWidget *paStatus = nullptr;
    /// Between the preview and the log.
    QSplitter *spPreview = nullptr;
    QWidget *pbxSvg = nullptr;
    QPlainTextEdit *meStatus = nullptr;
    QStatusBar *StatusBar = nullptr;
    /// The edge rule: exact coverage as browsers draw it, or the default
    /// heavier edges without seams between touching shapes.
    QCheckBox *cbExactEdges = nullptr;
    /// Files done (and failed) during a run.
    QProgressBar *pbRun = nullptr;
    /// Opens the PNG folder of the last run (shown once a run has written).
    QToolButton *btnOpenPngDir = nullptr;
    /// The colour under the pictures (a menu: transparent, white, black, other).
    QToolButton *btnBackground = nullptr;

    int ImgSize = 256;
    TSortState Sort;
    vexa::ISVGPtr IconSvg;
    /// Straight ARGB colour under the pictures (0: transparent).
    uint32_t Background() const { return fBackground; }
    void SetBackground(uint32_t argb);
    /// What the settings dialog edits.
    int WorkLimits() const { return fWorkLimits; }
    const TFontChoices &FontChoices() const { return fFonts; }
    /// Opens a folder in the file manager; tests put their own in its place.
    std::function<bool(const std::string &)> OpenFolder;
    /// The folder btnOpenPngDir opens.
    const std::string &LastPngDir() const { return fLastPngDir; }
    /// The first selected file's picture as the preview shows it, and where.
    const QImage &PreviewImage() const { return fLastPreview; }

    /// The status bar's text.
    QString StatusText() const;
    bool Running() const { return fRunning; }

public slots:
    void bbConvertClick();
    void btSelectAllClick();
    void btSelectNoneClick();
    void lvFilesClick();
    void lvFilesColumnClick(int column);
    void ListSvgFiles();
    void ShowSelectionStatus();
    void bbSettingsClick();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void LayoutMainPanel();
    void LayoutStatusPanel();
    void PaintPreview();
    void UpdatePreview();
    void RunProgress(const TRunProgress &progress);
    void btnImgDirClick();
    void btnPngDirClick();
    void bbInfoClick();
    void edtImgDirCloseUp(int index);
    void edtPngDirCloseUp(int index);
    void edtImgDirEnter();
    void edtPngDirEnter();
    void FitFileColumns();
    void FitConvertButton();
    void RequestStop();
    void RunFinished(const std::string &error);
    void SetRunning(bool running);
    std::string FindImgEntry() const;

    TAppPaths fPaths;
    TShellDirDialog *fDirDialog;
    std::string LastPath, LastDest;
    vexa::ISVGPtr fSizeSvg; // measures files for the list; keeps IconSvg for preview and run
    bool fShown = false;
    bool fSaved = false;
    /// The work-limit factor read from the settings (written back as read).
    int fWorkLimits = 1;
    bool fRunning = false;
    bool fStopRequested = false;
    /// The run goes on on its own thread (its workers are the conversion's);
    /// its log lines come back to this thread through fRunLog.
    std::thread fRunThread;
    std::atomic<bool> fCancel{false};
    std::unique_ptr<TConversionLog> fMemoLog;
    std::shared_ptr<TThreadHandOffLog> fRunLog;
    bool fCloseAfterRun = false;
    QIcon fConvertIcon;
    QString fConvertText;
    std::string fListedDir;     ///< the folder whose files the list shows
    QImage fLastPreview;        // the picture of the first selected file, kept while a run goes on
    TRectI fPreviewRect;        // where it goes in the preview
    std::string fPreviewKey;    // what it was drawn from: file, size, options
    uint64_t fPreviewStamp = 0; // grows when settings that change pictures change
    int fStatusHeight = kDefaultStatusHeight;
    int fPreviewWidth = 0; ///< chosen by the preview's splitter; 0: square
    uint32_t fBackground = 0;
    TFontChoices fFonts;
    std::string fLastPngDir;
    int fConvertExtra = 0; ///< the convert button's width beyond its laid-out one, for its captions
};

} // namespace rastrel
