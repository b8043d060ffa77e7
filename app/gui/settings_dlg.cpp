/*
 * Builds the settings dialog from a TValues and gives the edited state back through Values(); in
 * between, the widgets themselves hold the data. The three path lists share ListWithButtons, and
 * both their initial entries and those of the Add buttons go through AddEntries, so one set of
 * rules covers both. The pickers are called through ChooseFolder and ChooseFontFiles at the time
 * of the click, so a caller may replace them after construction.
 */
#include "app/gui/settings_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/gui/gui_support.h"
#include "app/lang_utils.h"
#include "app/main_form_logic.h"
#include "app/settings.h"

namespace rastrel {

namespace {

std::vector<std::string> ListEntries(const QListWidget *list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->count(); ++i)
        entries.push_back(S(list->item(i)->text()));
    return entries;
}

} // namespace

TSettingsDialog::TSettingsDialog(const TValues &values, QWidget *parent) : QDialog(parent) {
    setObjectName("SettingsDlg");
    setWindowTitle("Settings");
    auto *outer = new QVBoxLayout(this);

    auto *limits = new QGroupBox("Work limits", this);
    auto *ll = new QHBoxLayout(limits);
    auto *limitsLabel = new QLabel("Each document may do this many times the default work "
                                   "before it fails as too complex (for trusted files):",
                                   limits);
    limitsLabel->setWordWrap(true);
    ll->addWidget(limitsLabel, 1);
    edtLimits = new QSpinBox(limits);
    edtLimits->setObjectName("edtLimits");
    edtLimits->setRange(1, kMaxWorkLimits);
    // A factor outside the range is pulled to its nearest end, so 0 shows as 1 and Values()
    // returns 1 even if the user touched nothing.
    edtLimits->setValue(std::clamp(values.Limits, 1, kMaxWorkLimits));
    ll->addWidget(edtLimits);
    outer->addWidget(limits);

    auto *allow = new QGroupBox("Folders whose files every document may read", this);
    auto *al = new QVBoxLayout(allow);
    al->addWidget(ListWithButtons(lbAllowFiles, btAddAllowFiles, btRemoveAllowFiles,
                                  values.AllowFiles, kAllowFilesMax));
    outer->addWidget(allow);

    auto *fonts = new QGroupBox("Fonts", this);
    auto *fl = new QVBoxLayout(fonts);
    auto *families = new QFormLayout;
    const QStringList installed = QFontDatabase::families();
    for (int i = 0; i < kFontFamilyCount; ++i) {
        auto *combo = new QComboBox(fonts);
        combo->setObjectName(QString("edtFamily%1").arg(i));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItem(QString());
        combo->addItems(installed);
        combo->lineEdit()->setPlaceholderText(Q(_("as browsers choose")));
        // Setting the text instead of picking an index keeps a family that is not installed. It
        // comes after the items are added, as filling an empty combo box can change the text
        // shown.
        combo->setEditText(Q(values.Fonts.*kFontFamilySettings[i].Field));
        edtFamilies[i] = combo;
        families->addRow(new QLabel(kFontFamilySettings[i].Caption, fonts), combo);
    }
    fl->addLayout(families);
    fl->addWidget(new QLabel("Font files added for the conversions:", fonts));
    fl->addWidget(ListWithButtons(lbFontFiles, btAddFontFiles, btRemoveFontFiles,
                                  values.Fonts.fontFiles, kFontFilesMax));
    fl->addWidget(new QLabel("Folders of fonts added for the conversions:", fonts));
    fl->addWidget(ListWithButtons(lbFontDirs, btAddFontDirs, btRemoveFontDirs,
                                  values.Fonts.fontDirs, kFontFilesMax));
    outer->addWidget(fonts);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // A cancelled picker gives an empty string, which AddEntries drops, so the click handlers need
    // no check for it.
    ChooseFolder = [this](const std::string &title, const std::string &start) {
        return S(QFileDialog::getExistingDirectory(this, Q(title), Q(start)));
    };
    ChooseFontFiles = [this] {
        std::vector<std::string> files;
        for (const QString &f : QFileDialog::getOpenFileNames(
                 this, Q(_("Font files")), QString(),
                 Q(_("Fonts")) + " (*.ttf *.otf *.ttc *.otc *.pfa *.pfb *.woff *.woff2)"))
            files.push_back(S(f));
        return files;
    };
    connect(btAddAllowFiles, &QPushButton::clicked, this, [this] {
        const std::string start = lbAllowFiles->count() > 0
                                      ? S(lbAllowFiles->item(lbAllowFiles->count() - 1)->text())
                                      : std::string();
        AddEntries(lbAllowFiles,
                   {ChooseFolder(_("Folders whose files every document may read"), start)});
    });
    connect(btAddFontFiles, &QPushButton::clicked, this,
            [this] { AddEntries(lbFontFiles, ChooseFontFiles()); });
    connect(btAddFontDirs, &QPushButton::clicked, this, [this] {
        AddEntries(lbFontDirs,
                   {ChooseFolder(_("Folders of fonts added for the conversions:"), std::string())});
    });

    // This comes after all controls are built, since their captions are set in English above, and
    // before the height is taken, since translated texts may need more room.
    TranslateWidget(this, kDomainDefault);
    resize(560, sizeHint().height());
}

// Creates one list with its Add and Remove buttons and returns the box that holds them. Only
// Remove is connected here; what Add does differs per list, so the constructor connects it.
QWidget *TSettingsDialog::ListWithButtons(QListWidget *&list, QPushButton *&add,
                                          QPushButton *&remove,
                                          const std::vector<std::string> &entries, int max) {
    auto *box = new QWidget(this);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(box);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // AddEntries reads the limit from this property. It has to be set before the entries go in: a
    // missing property reads as 0, and every entry would be refused.
    list->setProperty("maxEntries", max);
    list->setFixedHeight(4 * list->fontMetrics().height() + 10);
    h->addWidget(list, 1);
    auto *v = new QVBoxLayout;
    add = new QPushButton("Add...", box);
    remove = new QPushButton("Remove", box);
    v->addWidget(add);
    v->addWidget(remove);
    v->addStretch(1);
    h->addLayout(v);
    AddEntries(list, entries);
    QListWidget *l = list;
    // Deleting a QListWidgetItem also takes it out of its list; selectedItems() returns a separate
    // list of pointers, so the loop is not disturbed.
    connect(remove, &QPushButton::clicked, this, [l] { qDeleteAll(l->selectedItems()); });
    return box;
}

void TSettingsDialog::AddEntries(QListWidget *list, const std::vector<std::string> &entries) {
    // The copy grows along with the widget, so repeats within entries are caught too. With a limit
    // of 2 and "/a" listed, adding " /b " and "/c" shows "/b", trimmed, and refuses "/c".
    std::vector<std::string> current = ListEntries(list);
    const int max = list->property("maxEntries").toInt();
    for (const std::string &e : entries)
        if (AddListEntry(current, e, max))
            list->addItem(Q(current.back()));
}

TSettingsDialog::TValues TSettingsDialog::Values() const {
    TValues v;
    v.Limits = edtLimits->value();
    v.AllowFiles = ListEntries(lbAllowFiles);
    // A family of blanks only becomes empty here, the same as no choice.
    for (int i = 0; i < kFontFamilyCount; ++i)
        v.Fonts.*kFontFamilySettings[i].Field = Trim(S(edtFamilies[i]->currentText()));
    v.Fonts.fontFiles = ListEntries(lbFontFiles);
    v.Fonts.fontDirs = ListEntries(lbFontDirs);
    return v;
}

} // namespace rastrel
