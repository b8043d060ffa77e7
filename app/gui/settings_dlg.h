// The settings dialog: how much work a document may do, the folders every
// document may read linked files from, and the fonts of the conversions.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/font_choices.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace rastrel {

class TSettingsDialog : public QDialog {
    Q_OBJECT
public:
    /// What the dialog edits.
    struct TValues {
        int Limits = 1; ///< the work-limit factor
        std::vector<std::string> AllowFiles;
        TFontChoices Fonts;
    };

    explicit TSettingsDialog(const TValues &values, QWidget *parent = nullptr);
    /// The values as the controls show them.
    TValues Values() const;

    /// Asks for a folder (title, start folder); empty when none was chosen.
    std::function<std::string(const std::string &, const std::string &)> ChooseFolder;
    /// Asks for font files; none when none were chosen.
    std::function<std::vector<std::string>()> ChooseFontFiles;

    QSpinBox *edtLimits = nullptr;
    QListWidget *lbAllowFiles = nullptr;
    QPushButton *btAddAllowFiles = nullptr;
    QPushButton *btRemoveAllowFiles = nullptr;
    /// In the order of kFontFamilySettings: standard, serif, sans-serif,
    /// monospace, cursive, fantasy.
    QComboBox *edtFamilies[kFontFamilyCount] = {};
    QListWidget *lbFontFiles = nullptr;
    QPushButton *btAddFontFiles = nullptr;
    QPushButton *btRemoveFontFiles = nullptr;
    QListWidget *lbFontDirs = nullptr;
    QPushButton *btAddFontDirs = nullptr;
    QPushButton *btRemoveFontDirs = nullptr;

    /// Adds entries to one of the lists as its Add button does (no empty
    /// entries, none twice).
    void AddEntries(QListWidget *list, const std::vector<std::string> &entries);

private:
    QWidget *ListWithButtons(QListWidget *&list, QPushButton *&add, QPushButton *&remove,
                             const std::vector<std::string> &entries, int max);
};

} // namespace rastrel
