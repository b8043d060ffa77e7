// The main window: directories with histories, the SVG file list, side length
// and fixed side, preview, log and the conversion run.
#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>
#include <atomic>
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
class QPlainTextEdit;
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
    QToolButton *bbConvert = nullptr;
    QToolButton *bbInfo = nullptr;
    QToolButton *bbExit = nullptr;
    QWidget *paMain = nullptr;
    QSplitter *spStatus = nullptr;
    QWidget *paStatus = nullptr;
    QWidget *pbxSvg = nullptr;
    QPlainTextEdit *meStatus = nullptr;
    QStatusBar *StatusBar = nullptr;
    /// The edge rule: exact coverage as browsers draw it, or the default
    /// heavier edges without seams between touching shapes.
    QCheckBox *cbExactEdges = nullptr;

    int ImgSize = 256;
    TSortState Sort;
    vexa::ISVGPtr IconSvg;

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
    std::string fListedDir; ///< the folder whose files the list shows
    QImage fLastPreview;    // shown while a run owns the document object
    int fStatusHeight = kDefaultStatusHeight;
    int fConvertExtra = 0; ///< the convert button's width beyond its laid-out one, for its captions
};

} // namespace rastrel
