// Glue between the plain C++ core and Qt: string conversion, the embedded
// catalogues and Qt's own translations, window translation, icons drawn
// from our SVG files, and combo box histories.
#pragma once

#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "platform/bitmap.h"

class QComboBox;
class QTranslator;
class QWidget;

namespace rastrel {

inline QString Q(const std::string &s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString &s) {
    return s.toStdString();
}

/// Makes the catalogues linked into the program known to the translation
/// lookup (once; later calls do nothing).
void RegisterEmbeddedCatalogues();

/// Loads Qt's own translation (standard buttons, edit field menus) for the
/// language and installs it; nothing for English or a missing file.
std::unique_ptr<QTranslator> InstallQtTranslation(const std::string &language);

/// Replaces the window's translatable texts (title, captions, hints, group
/// titles, column titles, menu items) by their translation in domain. The
/// English texts are remembered, so translating again is safe. Combo boxes
/// are translated only when their property "translateItems" is true.
void TranslateWidget(QWidget *window, const std::string &domain);

/// The bitmap as an image (premultiplied alpha, as painted).
QImage BitmapToImage(const TBitmap32 &bitmap);

/// The icon drawn from our SVG file of that name by our own engine; when the
/// engine cannot draw it, the theme icon, else the style's standard icon.
QIcon AppIcon(const std::string &name, const QString &themeName, int standardPixmap);

/// The locale of dates, numbers and sizes for an interface language (a
/// two-letter code): the system's when it is of that language (keeping its
/// country's forms), else the language's own; the system's for an empty code.
QLocale InterfaceLocale(const std::string &language, const QLocale &system = QLocale::system());

/// Number separators of the user's locale.
TNumberFormat LocaleNumberFormat();

/// The entries of a combo box, top first.
std::vector<std::string> ComboItems(const QComboBox *combo);
/// Puts text at the top of the combo's history (at most maxEntries), selects
/// the top entry. Directory names compare case-sensitively.
void AddToComboHistory(QComboBox *combo, const std::string &text, int maxEntries);
/// Replaces the combo's entries by a history and selects the top entry.
void SetComboHistory(QComboBox *combo, const std::vector<std::string> &items);

} // namespace rastrel
