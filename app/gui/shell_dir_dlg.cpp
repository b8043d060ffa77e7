/*
 * Lets the user choose a directory from a tree rooted at the desktop, the documents, the whole
 * file system or the network mounts, with an editable path field and an optional file pane.
 * NavigateTo picks the root with SetRoot and the folder with SelectPath; the tree's change signal
 * then carries the new path through TreeSelectionChanged to the field, the OK button and the
 * free-space hint. The field, not the tree, supplies the path that Execute returns. The tree works
 * on a filter over the file system model, so indexes must be mapped between the two. LoadFromIni
 * has to run before settings can be saved, because it records the file and section for SaveToIni.
 */
#include "app/gui/shell_dir_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "app/gui/gui_support.h"
#include "app/gui/select_dlg.h"
#include "app/ini_file.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "platform/trash.h"

namespace rastrel {

namespace {

// The shared dialog, held without ownership: SetShellDirDialog does not delete the one it
// replaces, and the destructor clears the pointer when the registered dialog goes away.
TShellDirDialog *gDialog = nullptr;

std::string DT(const std::string &s) {
    return DomainText(kDomainDialogs, s);
}

// The error_code overload turns an unreadable or missing path into false instead of an exception.
// The path must also pass ContainsFullPath, which keeps the process's current directory out of the
// answer.
bool IsDir(const std::string &p) {
    std::error_code ec;
    return !p.empty() && ContainsFullPath(p) && std::filesystem::is_directory(p, ec);
}

// Strips repeated slashes too: "/data/x//" becomes "/data/x". The size test keeps "/" itself from
// turning into an empty string.
std::string WithoutDelimiter(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace

/// Shows only what leads to or lies on the network mounts when the network
/// root is chosen; everything otherwise.
class TFolderFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // invalidateFilter() makes the proxy judge its rows anew, so proxy indexes taken before this
    // call should not be used after it.
    void SetNetworkOnly(bool on, std::vector<std::string> mounts) {
        fNetworkOnly = on;
        fMounts = std::move(mounts);
        invalidateFilter();
    }

protected:
    // The test runs in both directions. With a mount at /mnt/nas, /mnt passes because it leads
    // there and /mnt/nas/films because it lies inside, while /usr is left out. Without the first
    // kind the tree could not be opened down to the mount.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
        if (!fNetworkOnly)
            return true;
        // The cast is unchecked, so the source model must be a QFileSystemModel, as BuildControls
        // sets it.
        auto *m = static_cast<QFileSystemModel *>(sourceModel());
        std::string path = S(m->filePath(m->index(row, 0, parent)));
        for (const auto &mount : fMounts)
            if (StartsWithDir(mount, path) || StartsWithDir(path, mount))
                return true;
        return false;
    }

private:
    bool fNetworkOnly = false;
    std::vector<std::string> fMounts;
};

TShellDirDialog *ShellDirDialog() {
    return gDialog;
}
void SetShellDirDialog(TShellDirDialog *dlg) {
    gDialog = dlg;
}

TShellDirDialog::TShellDirDialog(std::string documentsDir, std::string desktopDir,
                                 std::vector<std::string> networkMounts, QWidget *parent)
    : QDialog(parent), fDocumentsDir(std::move(documentsDir)), fDesktopDir(std::move(desktopDir)),
      fMounts(std::move(networkMounts)) {
    setObjectName("ShellDirDialog");
    // The controls must exist before TranslateWidget runs over the dialog, and their English texts
    // are what it starts from.
    BuildControls();
    TranslateWidget(this, kDomainDialogs);
}

TShellDirDialog::~TShellDirDialog() {
    if (gDialog == this)
        gDialog = nullptr;
}

// Creates the widgets first and connects the signals at the end, so the handlers find their
// controls in place. The widgets and models have Qt parents and are freed with the dialog.
void TShellDirDialog::BuildControls() {
    setWindowTitle("Select directory");
    resize(330, 420);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);

    // Root buttons and the small buttons.
    auto *top = new QHBoxLayout;
    // Auto-exclusive buttons exclude one another among the children of one parent. The root
    // buttons get a panel of their own so that the group stays separate from the rest of the
    // dialog.
    auto *panRoot = new QWidget(this);
    panRoot->setObjectName("panRoot");
    auto *rootLayout = new QHBoxLayout(panRoot);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(2);
    auto rootButton = [&](const char *name, const char *text, QStyle::StandardPixmap px, int tag) {
        auto *b = new QToolButton(panRoot);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(text);
        b->setIcon(style()->standardIcon(px));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setProperty("Tag", tag);
        rootLayout->addWidget(b);
        return b;
    };
    spbDesktop = rootButton("spbDesktop", "Desktop", QStyle::SP_DesktopIcon, 100);
    spbMyFiles = rootButton("spbMyFiles", "Documents", QStyle::SP_DirHomeIcon, 101);
    spbComputer = rootButton("spbComputer", "Computer", QStyle::SP_ComputerIcon, 102);
    spbNetwork = rootButton("spbNetwork", "Network", QStyle::SP_DriveNetIcon, 103);
    spbComputer->setChecked(true);
    top->addWidget(panRoot);
    top->addStretch(1);
    auto smallButton = [&](const char *name, const char *hint, QStyle::StandardPixmap px, int tag) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(px));
        b->setAutoRaise(true);
        b->setProperty("Tag", tag);
        top->addWidget(b);
        return b;
    };
    spbHome = smallButton("spbHome", "Go to default folder", QStyle::SP_DirHomeIcon, 200);
    spbUp = smallButton("spbUp", "One folder up", QStyle::SP_FileDialogToParent, 201);
    spbNew = smallButton("spbNew", "Create new folder", QStyle::SP_FileDialogNewFolder, 202);
    outer->addLayout(top);

    // Folder tree and file pane.
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName("Splitter");
    PanelLeft = new QWidget(Splitter);
    auto *ll = new QVBoxLayout(PanelLeft);
    ll->setContentsMargins(0, 0, 0, 0);
    fDirModel = new QFileSystemModel(this);
    fDirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Stops renaming and deleting through the view. Folders are changed by CreateFolder and
    // DeleteFolder, which check and report.
    fDirModel->setReadOnly(true);
    fDirModel->setRootPath("/");
    fFilter = new TFolderFilter(this);
    fFilter->setSourceModel(fDirModel);
    ShellTreeView = new QTreeView(PanelLeft);
    ShellTreeView->setObjectName("ShellTreeView");
    ShellTreeView->setModel(fFilter);
    ShellTreeView->setHeaderHidden(true);
    // Column 0 is the name; the other columns of the file system model are hidden.
    for (int c = 1; c < fDirModel->columnCount(); ++c)
        ShellTreeView->hideColumn(c);
    ShellTreeView->setSortingEnabled(true);
    ShellTreeView->sortByColumn(0, Qt::AscendingOrder);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ll->addWidget(ShellTreeView);
    PanelRight = new QWidget(Splitter);
    PanelRight->setObjectName("PanelRight");
    auto *rl = new QVBoxLayout(PanelRight);
    rl->setContentsMargins(0, 0, 0, 0);
    // A second model is needed because the filter belongs to the model: the tree's shows
    // directories and this one shows files.
    fFileModel = new QFileSystemModel(this);
    fFileModel->setFilter(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    fFileModel->setReadOnly(true);
    ShellListView = new QListView(PanelRight);
    ShellListView->setObjectName("ShellListView");
    ShellListView->setModel(fFileModel);
    rl->addWidget(ShellListView);
    Splitter->addWidget(PanelLeft);
    Splitter->addWidget(PanelRight);
    PanelRight->hide();
    outer->addWidget(Splitter, 1);

    // Directory field, options and buttons.
    auto *fieldRow = new QHBoxLayout;
    Label1 = new QLabel("Directory:", this);
    cbxSelectedDir = new QComboBox(this);
    cbxSelectedDir->setObjectName("cbxSelectedDir");
    cbxSelectedDir->setEditable(true);
    // The list is filled from DirList in showEvent; without this policy the combo box would add
    // typed text to it on Enter.
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    cbxSelectedDir->setMaxVisibleItems(kDirDialogHistoryMax);
    cbxSelectedDir->setToolTip("Directory");
    cbxSelectedDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fieldRow->addWidget(Label1);
    fieldRow->addWidget(cbxSelectedDir, 1);
    outer->addLayout(fieldRow);

    auto *bottom = new QHBoxLayout;
    cbxFiles = new QCheckBox("Show files", this);
    cbxFiles->setObjectName("cbxFiles");
    laVolHint = new QLabel(this);
    laVolHint->setObjectName("laVolHint");
    btbOK = new QPushButton("OK", this);
    btbOK->setObjectName("btbOK");
    btbOK->setDefault(true);
    btbCancel = new QPushButton("Cancel", this);
    btbCancel->setObjectName("btbCancel");
    auto *left = new QVBoxLayout;
    left->addWidget(cbxFiles);
    left->addWidget(laVolHint);
    bottom->addLayout(left, 1);
    bottom->addWidget(btbOK);
    bottom->addWidget(btbCancel);
    outer->addLayout(bottom);

    PopupMenu = new QMenu(this);
    QAction *itmCreate = PopupMenu->addAction("Create folder");
    QAction *itmDelete = PopupMenu->addAction("Delete folder");
    QAction *itmUpdate = PopupMenu->addAction("Update");
    PopupMenu->addSeparator();
    PopupMenu->addAction("Cancel");
    addAction(itmCreate); // reachable for window translation
    addAction(itmDelete);
    addAction(itmUpdate);
    for (QAction *a : PopupMenu->actions())
        a->setParent(PopupMenu);

    connect(spbDesktop, &QToolButton::clicked, this, [this] { SetRoot(rkDesktop); });
    connect(spbMyFiles, &QToolButton::clicked, this, [this] { SetRoot(rkDocuments); });
    connect(spbComputer, &QToolButton::clicked, this, [this] { SetRoot(rkComputer); });
    connect(spbNetwork, &QToolButton::clicked, this, [this] { SetRoot(rkNetwork); });
    connect(spbUp, &QToolButton::clicked, this, [this] { FolderUp(); });
    connect(spbNew, &QToolButton::clicked, this, [this] { CreateFolder(); });
    connect(spbHome, &QToolButton::clicked, this, [this] { GoHome(); });
    connect(itmCreate, &QAction::triggered, this, [this] { CreateFolder(); });
    connect(itmDelete, &QAction::triggered, this, [this] { DeleteFolder(); });
    connect(itmUpdate, &QAction::triggered, this, [this] { Refresh(); });
    connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, [this](const QPoint &p) {
        // Re-reading first lets the menu act on the current state of the folder. The point arrives
        // in viewport coordinates, hence the mapping through the viewport.
        Refresh();
        PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(p));
    });
    // Folders are read in the background, and rows that arrive late push the selected one out of
    // view. As long as a folder on the way to fPendingScroll is reported, the tree is centred
    // again; the wait ends once the target or its parent has been read. Folders elsewhere are
    // ignored.
    connect(fDirModel, &QFileSystemModel::directoryLoaded, this, [this](const QString &dir) {
        if (fPendingScroll.empty() || !StartsWithDir(S(dir), fPendingScroll))
            return;
        QModelIndex idx = ShellTreeView->currentIndex();
        if (idx.isValid())
            ShellTreeView->scrollTo(idx, QAbstractItemView::PositionAtCenter);
        if (WithoutDelimiter(S(dir)) == fPendingScroll || ParentDir(fPendingScroll) == S(dir))
            fPendingScroll.clear();
    });
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would stay with the old one.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeSelectionChanged(); });
    connect(cbxSelectedDir, &QComboBox::activated, this,
            [this](int i) { NavigateTo(S(cbxSelectedDir->itemText(i))); });
    // textEdited reports typing but not setEditText(), so the handler does not call itself.
    // fUpdating silences TreeSelectionChanged while the tree follows the text, which is why the OK
    // button and the hint are updated here.
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        const std::string d = S(t);
        if (IsDir(d)) {
            fUpdating = true;
            NavigateTo(d);
            cbxSelectedDir->setEditText(t); // keep what is being typed
            fUpdating = false;
        }
        btbOK->setEnabled(IsDir(d));
        UpdateVolumeHint();
    });
    // fFileView is tested as well because LoadFromIni can tick the box when the dialog is not in
    // file view mode.
    connect(cbxFiles, &QCheckBox::toggled, this,
            [this](bool on) { ShowFilePane(on && fFileView); });
    connect(btbOK, &QPushButton::clicked, this, [this] {
        // Has to come before accept(), which leads through done() to SaveToIni; an entry added
        // later would miss that save.
        AddToHistoryList(DirList, S(cbxSelectedDir->currentText()), kDirDialogHistoryMax, false);
        accept();
    });
    connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Switches button, filter and tree root together. It does not select a folder; callers follow up
// with SelectPath. setChecked() does not emit clicked, so the button handlers do not call back
// into this method.
void TShellDirDialog::SetRoot(TRootKind root) {
    fRoot = root;
    // Indexed with root, so the order has to match the values of TRootKind.
    QToolButton *buttons[] = {spbDesktop, spbMyFiles, spbComputer, spbNetwork};
    buttons[root]->setChecked(true);
    std::string path = "/";
    // An unknown desktop falls back to the documents directory, and if that is empty as well, the
    // test further down ends at "/".
    if (root == rkDesktop)
        path = fDesktopDir.empty() ? fDocumentsDir : fDesktopDir;
    if (root == rkDocuments)
        path = fDocumentsDir;
    // The filter is set before any index is mapped, because the change can add or remove the very
    // rows that are looked up.
    fFilter->SetNetworkOnly(root == rkNetwork, fMounts);
    if (path.empty())
        path = "/";
    path = WithoutDelimiter(path);
    QModelIndex src = fDirModel->index(Q(path));
    // With an empty mount list the filter rejects each row, "/" included. Returning here also
    // skips the expand step, which would have nothing to open.
    if (root == rkNetwork && fMounts.empty()) {
        // No network mounts: an empty root.
        ShellTreeView->setRootIndex(fFilter->mapFromSource(fDirModel->index(Q("/"))));
        ShellTreeView->setRowHidden(0, QModelIndex(), true);
        return;
    }
    // An invalid root index shows "/" itself as the top node, which is then expanded. For the
    // desktop and the documents the folder becomes the root, so the tree lists its contents but
    // not the folder itself.
    ShellTreeView->setRootIndex(
        root == rkComputer || root == rkNetwork ? QModelIndex() : fFilter->mapFromSource(src));
    if (root == rkComputer || root == rkNetwork)
        ShellTreeView->expand(fFilter->mapFromSource(fDirModel->index("/")));
}

// Makes path the current folder, opens it and centres it. The root must suit the path beforehand:
// a folder that the network filter hides gets no proxy index, so the method waits in vain and
// leaves the selection alone.
void TShellDirDialog::SelectPath(const std::string &path) {
    const std::string p = WithoutDelimiter(path);
    QModelIndex src = fDirModel->index(Q(p));
    if (!src.isValid())
        return; // the selection stays as it was
    // Give the model a moment to read the folders on the way (at most 500 ms).
    QElapsedTimer t;
    t.start();
    QModelIndex idx = fFilter->mapFromSource(src);
    while (!idx.isValid() && t.elapsed() < 500) {
        // User input is held back so that a click or key cannot start another navigation inside
        // this one. The index is looked up afresh on each round, since the events just handled may
        // have changed the model.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        idx = fFilter->mapFromSource(fDirModel->index(Q(p)));
    }
    if (!idx.isValid())
        return;
    // When the current folder really changes, this triggers TreeSelectionChanged, so the field and
    // the OK button follow without further code.
    ShellTreeView->setCurrentIndex(idx);
    ShellTreeView->expand(idx);
    ShellTreeView->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    // The folders above it are still being read: scroll again once they are.
    fPendingScroll = p;
}

void TShellDirDialog::NavigateTo(const std::string &dir) {
    // The namespace is required: inside the class the bare name would find this method and not the
    // free function that works out root and folder.
    TNavigation n =
        rastrel::NavigateTo(dir, FDefaultDir, fDocumentsDir, S(QDir::currentPath()), fMounts);
    // Nothing to select: the tree shows the desktop without a current folder, and CurrentPath then
    // returns an empty string.
    if (n.Select.empty()) {
        SetRoot(rkDesktop);
        ShellTreeView->setCurrentIndex(QModelIndex());
        return;
    }
    SetRoot(n.Root);
    SelectPath(n.Select);
}

std::string TShellDirDialog::CurrentPath() const {
    QModelIndex idx = ShellTreeView->currentIndex();
    if (!idx.isValid())
        return {};
    return S(fDirModel->filePath(fFilter->mapToSource(idx)));
}

// Passes the tree's folder on to the other controls. The early return matters while the user
// types, when writing the path back would overwrite the text in the field.
void TShellDirDialog::TreeSelectionChanged() {
    if (fUpdating)
        return;
    const std::string p = CurrentPath();
    btbOK->setEnabled(IsDir(p));
    cbxSelectedDir->setEditText(Q(p));
    // The hidden file pane is not kept up to date; ShowFilePane loads it when it opens. The list
    // has no filter model, so the index from setRootPath() can be used directly.
    if (PanelRight->isVisible() && IsDir(p))
        ShellListView->setRootIndex(fFileModel->setRootPath(Q(p)));
    UpdateVolumeHint();
}

void TShellDirDialog::UpdateVolumeHint() {
    // Uses the field and not the tree, so the hint also fits a path being typed. Text that names
    // no directory clears the hint.
    const std::string p = S(cbxSelectedDir->currentText());
    laVolHint->setText(
        Q(IsDir(p) ? FreeSpaceText(VolumeSpace(p), LocaleNumberFormat()) : std::string()));
}

void TShellDirDialog::ShowFilePane(bool show) {
    if (show == PanelRight->isVisible())
        return;
    // A width of 50 or less is not taken as a usable pane width; 260 is used instead.
    const int paneWidth = PanelRight->width() > 50 ? PanelRight->width() : 260;
    if (show) {
        PanelRight->show();
        resize(width() + paneWidth, height());
        const std::string p = S(cbxSelectedDir->currentText());
        if (IsDir(p)) {
            ShellListView->setRootIndex(fFileModel->setRootPath(Q(p)));
            SelectPath(p);
        }
        btbOK->setEnabled(IsDir(p));
    } else {
        PanelRight->hide();
        // Takes the pane's width back but keeps at least 300: 590 - 260 leaves 330, while 500 -
        // 260 = 240 is raised to 300.
        resize(std::max(300, width() - paneWidth), height());
    }
}

// Prepares filters, start folder and controls, runs the dialog and writes the result to dir. On
// cancel dir keeps the caller's value.
bool TShellDirDialog::Execute(const std::string &title, bool hidden, bool fileView,
                              bool /*zipAsFiles: archives are always files here*/,
                              const std::string &homeDir, std::string &dir) {
    setWindowTitle(Q(title));
    FDefaultDir = homeDir;
    QDir::Filters extra = hidden ? (QDir::Hidden | QDir::System) : QDir::Filters();
    // The filters are set before NavigateTo, because changing them makes the models drop or add
    // rows and could disturb a selection already made.
    fDirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | extra);
    fFileModel->setFilter(QDir::Files | QDir::NoDotAndDotDot | extra);
    fFileView = fileView;
    NavigateTo(dir);
    // Set explicitly because the tree sends no change signal if the folder was already current
    // from an earlier run.
    cbxSelectedDir->setEditText(Q(CurrentPath()));
    UpdateVolumeHint();
    cbxFiles->setVisible(fileView);
    ShowFilePane(fileView && cbxFiles->isChecked());
    btbOK->setEnabled(IsDir(CurrentPath()));
    if (exec() != QDialog::Accepted)
        return false;
    dir = DirWithDelimiter(S(cbxSelectedDir->currentText()));
    if (dir.empty())
        return false;
    return true;
}

void TShellDirDialog::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // A stored position can lie outside the present screens; passing the window's own corner pulls
    // it back into the work area.
    PlaceInWorkArea(this, frameGeometry().topLeft());
    spbHome->setVisible(!FDefaultDir.empty());
    spbHome->setToolTip(Q(DT("Default: ") + FDefaultDir));
    // clear() also empties the edit field, and the first addItem() selects itself. The text is
    // therefore saved, the index reset to -1 and the text put back last.
    const QString text = cbxSelectedDir->currentText();
    cbxSelectedDir->clear();
    for (const auto &d : DirList)
        cbxSelectedDir->addItem(Q(d));
    cbxSelectedDir->setCurrentIndex(-1);
    cbxSelectedDir->setEditText(text);
    // The dialog may have been laid out differently when the folder was first selected; selecting
    // it again centres it in the view as now shown.
    if (IsDir(S(text)))
        SelectPath(S(text));
    ShellTreeView->scrollTo(ShellTreeView->currentIndex());
    ShellTreeView->setFocus();
}

void TShellDirDialog::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F5 && e->modifiers() == Qt::NoModifier) {
        Refresh();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && btbOK->isEnabled()) {
        // click() and not accept(), so that the button's handler adds the path to the history
        // first.
        btbOK->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TShellDirDialog::Refresh() {
    // The model watches the folders it shows; re-reading the root catches
    // changes the watcher missed (network file systems).
    const std::string p = CurrentPath();
    // Setting the root path the model already has does nothing, so an empty path goes in between.
    // The selection is read beforehand and restored afterwards, as the change may lose it.
    fDirModel->setRootPath("");
    fDirModel->setRootPath("/");
    if (!p.empty())
        SelectPath(p);
}

void TShellDirDialog::FolderUp() {
    const std::string p = CurrentPath();
    const std::string parent = ParentDir(p);
    // With no selection, or at "/" where there is nothing higher, the tree returns to the computer
    // view.
    if (p.empty() || parent == p) {
        SetRoot(rkComputer);
    } else {
        // Documents and desktop views do not contain their own root folder. With the root
        // /data/docs, going up from /data/docs/a/b stays in the view, but from /data/docs/a the
        // parent is the root itself, so the computer view is needed to select it.
        if (fRoot == rkDocuments || fRoot == rkDesktop) {
            std::string rootPath =
                WithoutDelimiter(fRoot == rkDocuments ? fDocumentsDir : fDesktopDir);
            if (!StartsWithDir(rootPath, parent) || parent == rootPath)
                SetRoot(rkComputer);
        }
        SelectPath(parent);
    }
    ShellTreeView->scrollTo(ShellTreeView->currentIndex());
    ShellTreeView->setFocus();
}

void TShellDirDialog::GoHome() {
    if (!IsDir(FDefaultDir)) {
        ErrorMessage(SafeFormat(DT("Directory not found:\n%s!"), {FDefaultDir}));
        // A default folder that no longer exists is also taken out of the history. FDefaultDir
        // keeps its value.
        auto it = std::find(DirList.begin(), DirList.end(), FDefaultDir);
        if (it != DirList.end())
            DirList.erase(it);
        return;
    }
    // This changes the current directory of the whole process, which NavigateTo also passes on
    // when it works out a start folder.
    QDir::setCurrent(Q(FDefaultDir));
    SetRoot(IsOnMount(FDefaultDir, fMounts) ? rkNetwork : rkComputer);
    SelectPath(FDefaultDir);
}

void TShellDirDialog::CreateFolder() {
    const std::string current = CurrentPath();
    // Without a selected folder there is no parent to create in.
    if (current.empty())
        return;
    bool ok = false;
    QString name = QInputDialog::getText(this, Q(current), Q(DT("New subdirectory:")),
                                         QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    std::string made;
    if (CreateSubdirectory(current, S(name), made)) {
        // The computer view covers the whole tree, so the new folder can be selected whichever
        // root was active. SelectPath gives the model time to notice it.
        SetRoot(rkComputer);
        SelectPath(made);
    } else {
        ErrorMessage(
            SafeFormat(DT("Could not create directory:\n%s!"), {JoinPath(current, S(name))}));
    }
}

void TShellDirDialog::DeleteFolder() {
    const std::string p = CurrentPath();
    if (!MayDeleteDirectory(p, ProtectedHomeDirs()))
        return; // the root, the home directory and what holds it stay
    // Button 0 deletes for good, button 1 moves to the trash and -1 cancels. The empty cancel
    // caption makes the dialog use its translated default.
    int choice = SelectOption(DT("Delete directory"), DeleteQuestion(p), dtConfirmation, "", 0, 0,
                              "", {DT("Definitely"), DT("To recycle bin")});
    if (choice < 0)
        return;
    // Moves the selection to the parent before the folder disappears; p still holds the path to
    // delete.
    FolderUp();
    bool failed = false;
    // The mask removes the 256 that a ticked check box adds, so 257 would give 1. No check box is
    // offered here, so choice is plainly 0 or 1.
    if ((choice & 0xFF) == 1) {
        std::string reason;
        if (MoveToTrash(p, ProcessEnvironment(), reason)) {
            InfoMessage(SafeFormat(DT("%s moved to Recycle Bin!"), {p}));
        } else {
            ErrorMessage(SafeFormat(DT("Error deleting directory:\n%s!"), {p}) + "\n" + reason);
            Refresh();
            // The message above already gives the reason, so the general error below is skipped.
            return;
        }
    } else {
        TDeleteResult r = DeleteDirectoryTree(p);
        if (r.Complete())
            InfoMessage(SafeFormat(DT("%u directories with %u files deleted!"), {r.Dirs, r.Files}));
        else
            failed = true;
    }
    if (failed)
        ErrorMessage(SafeFormat(DT("Error deleting directory:\n%s!"), {p}));
    // Needed after a failure too, since an incomplete deletion may still have removed some
    // folders.
    Refresh();
}

// Restores history, size, position and pane widths, and remembers where SaveToIni has to write.
// The width of the window is not restored.
void TShellDirDialog::LoadFromIni(const std::string &iniName, const std::string &section) {
    FIniName = iniName;
    FIniSection = section;
    TIniFile ini(iniName);
    LoadHistory(ini, section, "History", false, kDirDialogHistoryMax, DirList);
    const int topPos = ini.ReadInteger(section, "Top", 0);
    const int leftPos = ini.ReadInteger(section, "Left", 0);
    resize(width(), ini.ReadInteger(section, "Height", height()));
    // A change of state emits toggled, so the file pane handler can run from here.
    cbxFiles->setChecked(ini.ReadBool(section, "Fileview", false));
    const int dirWidth = ini.ReadInteger(section, "DirWidth", 300);
    const int fileWidth = ini.ReadInteger(section, "FileWidth", 260);
    Splitter->setSizes({dirWidth, fileWidth});
    // A Top of 0, which is also the default for a missing entry, counts as no stored position and
    // centres the window; Left is then ignored.
    if (topPos == 0) {
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
    } else {
        move(leftPos, topPos);
    }
}

// Does nothing until LoadFromIni has supplied a file name.
void TShellDirDialog::SaveToIni() {
    if (FIniName.empty())
        return;
    TIniFile ini(FIniName);
    // Erased first so that entries of a formerly longer history do not remain; the values below
    // are then written into an empty section.
    ini.EraseSection(FIniSection);
    SaveHistory(ini, FIniSection, "History", false, kDirDialogHistoryMax, DirList, false);
    ini.WriteInteger(FIniSection, "Top", pos().y());
    ini.WriteInteger(FIniSection, "Left", pos().x());
    ini.WriteInteger(FIniSection, "Height", height());
    ini.WriteInteger(FIniSection, "DirWidth", PanelLeft->width());
    ini.WriteInteger(FIniSection, "FileWidth", PanelRight->width());
    ini.WriteBool(FIniSection, "Fileview", cbxFiles->isChecked());
    std::string ignored;
    (void)ini.UpdateFile(ignored); // the dialog's own settings are not worth an error box
}

void TShellDirDialog::closeEvent(QCloseEvent *e) {
    SaveToIni();
    QDialog::closeEvent(e);
}

// accept() and reject() both end here, so the settings are kept after OK and after Cancel. Saving
// comes first, while the window is still open with its position and pane widths.
void TShellDirDialog::done(int r) {
    SaveToIni();
    QDialog::done(r);
}

void TShellDirDialog::ResetPosition() {
    move(50, 50);
}

} // namespace rastrel
