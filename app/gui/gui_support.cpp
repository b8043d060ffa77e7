/*
 * Connects the Qt-free core with the widgets: it translates window texts, turns bitmaps and SVG
 * sources into Qt images and icons, picks locales and keeps histories in combo boxes.
 * TranslateWidget visits a window and its descendants and looks each text up by its English
 * original, which English() stores as a property of the object, so a second translation does not
 * start from translated text. Combo histories pass through a plain string list, where
 * AddToHistoryList applies the ordering rules.
 */
#include "app/gui/gui_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QTranslator>
#include <QTreeWidget>
#include <QVariant>

#include "app/dir_utils.h"
#include "app/gui/embedded_files.h"
#include "app/lang_utils.h"
#include "svgdoc/svg_interfaces.h"

namespace rastrel {

namespace {

QString Tr(const std::string &domain, const QString &english) {
    if (english.isEmpty())
        return english;
    return Q(DomainText(domain, S(english)));
}

/// The English text of a property, remembered on first translation.
QString English(QObject *o, const char *key, const QString &current) {
    // Once a text is stored, `current` is ignored. A caption that code changes after the first
    // translation is therefore replaced by the original's translation when the window is
    // translated again.
    QVariant v = o->property(key);
    if (v.isValid())
        return v.toString();
    o->setProperty(key, current);
    return current;
}

void TranslateActions(QWidget *w, const std::string &domain) {
    for (QAction *a : w->actions()) {
        a->setText(Tr(domain, English(a, "en_text", a->text())));
        // A menu may hang on an action without being a child of the window, so it is followed from
        // here; its submenus are reached the same way.
        if (a->menu())
            TranslateWidget(a->menu(), domain);
    }
}

void TranslateOne(QWidget *w, const std::string &domain) {
    if (w->isWindow())
        w->setWindowTitle(Tr(domain, English(w, "en_title", w->windowTitle())));
    // The stored property counts as well: a hint whose translation came out empty is still
    // translated the next time.
    if (!w->toolTip().isEmpty() || w->property("en_tip").isValid())
        w->setToolTip(Tr(domain, English(w, "en_tip", w->toolTip())));
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(Tr(domain, English(w, "en_text", l->text())));
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(Tr(domain, English(w, "en_text", b->text())));
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(Tr(domain, English(w, "en_text", g->title())));
    else if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        QTreeWidgetItem *h = t->headerItem();
        for (int c = 0; c < h->columnCount(); ++c) {
            // Each column has its own key, en_col0, en_col1 and so on, because all the texts are
            // stored on the one tree widget.
            QByteArray key = "en_col" + QByteArray::number(c);
            h->setText(c, Tr(domain, English(w, key.constData(), h->text(c))));
        }
    } else if (auto *cb = qobject_cast<QComboBox *>(w);
               cb && cb->property("translateItems").toBool()) {
        for (int i = 0; i < cb->count(); ++i) {
            // Texts are remembered by position, so items must not be reordered or inserted once
            // the box has been translated.
            QByteArray key = "en_item" + QByteArray::number(i);
            cb->setItemText(i, Tr(domain, English(w, key.constData(), cb->itemText(i))));
        }
    }
    TranslateActions(w, domain);
}

} // namespace

void RegisterEmbeddedCatalogues() {
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const auto &f : EmbeddedCatalogues())
        RegisterCatalogueResource(std::string(f.Name), std::string(f.Data));
}

std::unique_ptr<QTranslator> InstallQtTranslation(const std::string &language) {
    // Qt's built-in texts are English already.
    if (language.empty() || language == "en")
        return nullptr;
    auto tr = std::make_unique<QTranslator>();
    if (!tr->load(Q("qtbase_" + language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // Qt does not take ownership, and a destroyed QTranslator removes itself from the application:
    // the caller must keep the result as long as the translation is wanted.
    QCoreApplication::installTranslator(tr.get());
    return tr;
}

void TranslateWidget(QWidget *window, const std::string &domain) {
    TranslateOne(window, domain);
    // A menu can be visited twice, as a child and through its action; the stored English text
    // makes the second visit harmless.
    for (QWidget *w : window->findChildren<QWidget *>())
        TranslateOne(w, domain);
}

QImage BitmapToImage(const TBitmap32 &bitmap) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return {};
    // This image only borrows the bitmap's pixels, whose 0xAARRGGBB layout matches the format.
    // AppIcon's bitmap dies at the end of each loop pass, so the borrowed image must not leave
    // this function.
    QImage img(reinterpret_cast<const uchar *>(bitmap.Pixels().data()), bitmap.Width(),
               bitmap.Height(), bitmap.Width() * 4, QImage::Format_ARGB32_Premultiplied);
    return img.copy(); // detach from the bitmap's memory
}

QIcon AppIcon(const std::string &name, const QString &themeName, int standardPixmap) {
    std::string source;
    for (const auto &f : EmbeddedIcons())
        if (f.Name == name)
            source = std::string(f.Data);
    QIcon icon;
    if (!source.empty()) {
        try {
            vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
            svg->SetSource(source);
            if (!svg->IsEmpty()) {
                for (int size : {16, 24, 32, 48, 64}) {
                    TBitmap32 bmp(size, size);
                    svg->PaintTo(bmp, 0, 0, float(size), float(size), true);
                    // A size with only transparent pixels is left out. If no size shows anything,
                    // the icon stays null and the theme icon is tried.
                    bool drawn = false;
                    for (uint32_t px : bmp.Pixels())
                        if (px >> 24)
                            drawn = true;
                    if (drawn)
                        icon.addPixmap(QPixmap::fromImage(BitmapToImage(bmp)));
                }
            }
        } catch (const std::exception &) {
            // Sizes added before the error are dropped too, so the fallback replaces the whole
            // icon.
            icon = QIcon(); // our engine cannot draw it yet
        }
    }
    if (!icon.isNull())
        return icon;
    icon = QIcon::fromTheme(themeName);
    if (!icon.isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::StandardPixmap(standardPixmap));
}

QLocale InterfaceLocale(const std::string &language, const QLocale &system) {
    if (language.empty())
        return system;
    const QLocale wanted(Q(language));
    // QLocale turns an unknown name into the C locale. For "de" a system set to Austrian German
    // keeps its own forms, while an English system gets the general German locale.
    if (wanted.language() == QLocale::C || wanted.language() == system.language())
        return system;
    return wanted;
}

TNumberFormat LocaleNumberFormat() {
    QLocale loc;
    TNumberFormat f;
    QString dec = loc.decimalPoint(), grp = loc.groupSeparator();
    // The format holds one char per separator, so only single ASCII characters are taken over. A
    // no-break space as group separator leaves the default of TNumberFormat in place.
    if (dec.size() == 1 && dec[0].unicode() < 0x80)
        f.DecimalSeparator = char(dec[0].unicode());
    if (grp.size() == 1 && grp[0].unicode() < 0x80)
        f.ThousandSeparator = char(grp[0].unicode());
    return f;
}

std::vector<std::string> ComboItems(const QComboBox *combo) {
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(S(combo->itemText(i)));
    return items;
}

void SetComboHistory(QComboBox *combo, const std::vector<std::string> &items) {
    combo->clear();
    for (const auto &s : items)
        combo->addItem(Q(s));
    if (!items.empty())
        combo->setCurrentIndex(0);
}

void AddToComboHistory(QComboBox *combo, const std::string &text, int maxEntries) {
    if (text.empty())
        return;
    // With "/b" added, /a, /b, /c becomes /b, /a, /c. An empty text returned above and changed
    // neither entries nor selection, so callers that want an empty field must clear it themselves.
    THistory h = ComboItems(combo);
    AddToHistoryList(h, text, maxEntries, false);
    SetComboHistory(combo, h);
}

} // namespace rastrel
