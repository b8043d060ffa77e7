// The directory selection dialog: a folder tree under one of four roots, an
// optional file pane, new and deleted folders, the free space of the volume
// and a history of chosen directories.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/dir_utils.h"
#include "app/shell_dir_logic.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;
class QWidget;

namespace rastrel {

class TFolderFilter;

class TShellDirDialog : public QDialog {
    Q_OBJECT
public:
    /// documentsDir and desktopDir are the user's folders; networkMounts the
    /// mount points of network file systems (the network root).
    TShellDirDialog(std::string documentsDir, std::string desktopDir,
                    std::vector<std::string> networkMounts, QWidget *parent = nullptr);
    ~TShellDirDialog() override;

    /// Shows the dialog modally. True when the user confirmed; dir is then the
    /// chosen directory with a trailing '/'.
    bool Execute(const std::string &title, bool hidden, bool fileView, bool zipAsFiles,
                 const std::string &homeDir, std::string &dir);
    /// Keeps history and placement in that settings file and section.
    void LoadFromIni(const std::string &iniName, const std::string &section);
    void ResetPosition();

    /// Shows the root and selects the directory as navigating to dir does.
    void NavigateTo(const std::string &dir);
    /// The directory of the selected tree node; empty when none.
    std::string CurrentPath() const;
    TRootKind Root() const { return fRoot; }
    void SetRoot(TRootKind root);

    THistory DirList;

    QTreeView *ShellTreeView = nullptr;
    QListView *ShellListView = nullptr;
    QWidget *PanelLeft = nullptr;
    QWidget *PanelRight = nullptr;
    QSplitter *Splitter = nullptr;
    QToolButton *spbDesktop = nullptr;
    QToolButton *spbMyFiles = nullptr;
    QToolButton *spbComputer = nullptr;
    QToolButton *spbNetwork = nullptr;
    QToolButton *spbHome = nullptr;
    QToolButton *spbUp = nullptr;
    QToolButton *spbNew = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cbxSelectedDir = nullptr;
    QCheckBox *cbxFiles = nullptr;
    QLabel *laVolHint = nullptr;
    QPushButton *btbOK = nullptr;
    QPushButton *btbCancel = nullptr;
    QMenu *PopupMenu = nullptr;

    /// The dialog's actions, also reachable from tests.
    void CreateFolder();
    void DeleteFolder();
    void FolderUp();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void done(int r) override;

private:
    void BuildControls();
    void SelectPath(const std::string &path);
    void TreeSelectionChanged();
    void UpdateVolumeHint();
    void ShowFilePane(bool show);
    void SaveToIni();
    void GoHome();
    void Refresh();

    std::string FDefaultDir, FIniName, FIniSection;
    std::string fDocumentsDir, fDesktopDir;
    std::vector<std::string> fMounts;
    TRootKind fRoot = rkComputer;
    bool fFileView = true;
    bool fUpdating = false;
    std::string fPendingScroll; // selected before its parents were read
    QFileSystemModel *fDirModel = nullptr;
    QFileSystemModel *fFileModel = nullptr;
    TFolderFilter *fFilter = nullptr;
};

/// The one directory dialog of the program (created hidden at start).
TShellDirDialog *ShellDirDialog();
void SetShellDirDialog(TShellDirDialog *dlg);

} // namespace rastrel
