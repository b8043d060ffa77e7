#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <map>

#include "app/gui/app_start.h"
#include "app/gui/gui_support.h"
#include "app/gui/rastrel_main.h"
#include "app/gui/settings_dlg.h"
#include "app/ini_file.h"
#include "app/lang_utils.h"
#include "gui_test_support.h"

// fontconfig keeps a cache for the life of the process, which LeakSanitizer
// reports as lost at exit.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

using namespace rastrel;
using guitest::TempDir;
using guitest::WriteFile;

namespace {

const char *kSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                      "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" fill=\"#c00\"/></svg>";
const char *kWide =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0,0,300,150\" stroke-width=\"7\">"
    "<circle cx=\"150\" cy=\"75\" r=\"60\" fill=\"blue\"/></svg>";

bool EngineDrawsDocuments() {
    try {
        auto svg = vexa::SharedSvgFactory()->NewSvg();
        svg->SetSource(kSquare);
        return !svg->IsEmpty() && svg->GetWidth() == 24.0f;
    } catch (const std::exception &) {
        return false;
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::App();
        UseLanguage("en");
        images = dir / "images";
        std::filesystem::create_directories(images);
        std::filesystem::create_directories(dir / "docs");
        paths.AppPath = dir.Path() + "/";
        paths.DefPath = dir / "docs/";
        paths.IniName = dir / "Rastrel.ini";
    }
    void WriteSettings(const std::string &text) { WriteFile(paths.IniName, text); }
    std::vector<std::string> LogLines(TMainForm &f) {
        std::vector<std::string> lines;
        for (const QString &l : f.meStatus->toPlainText().split('\n'))
            lines.push_back(S(l));
        return lines;
    }
    /// Lets the window's event loop run until the conversion has ended.
    static void WaitForRun(TMainForm &f) {
        QElapsedTimer t;
        t.start();
        while (f.Running() && t.elapsed() < 300000)
            QTest::qWait(5);
    }
    static std::vector<std::string> Names(TMainForm &f) {
        std::vector<std::string> n;
        for (int i = 0; i < f.lvFiles->topLevelItemCount(); ++i)
            n.push_back(S(f.lvFiles->topLevelItem(i)->text(0)));
        return n;
    }

    /// The next dialog is a message box: its text goes to `message`, and it
    /// is accepted.
    static void AcceptMessageBox(guitest::ModalAnswers &answers, std::string &message) {
        answers.Then([&message](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                message = S(box->text());
                box->accept();
            }
        });
    }

    TempDir dir;
    std::string images;
    TAppPaths paths;
};

} // namespace

TEST_F(MainWindowTest, ListsSvgFilesWithSizesAndStatus) {
    WriteFile(images + "/square.svg", kSquare);
    WriteFile(images + "/wide.svg", kWide);
    WriteFile(images + "/notes.txt", "x");
    std::string broken = "<svg width=\"10\" height=\"5\""; // never closed: does not parse
    broken.resize(1536, ' ');
    WriteFile(images + "/broken.svg", broken);
    WriteSettings("[Config]\nLastDir=" + images + "\n");
    TMainForm f(paths, nullptr);
    f.show();
    EXPECT_EQ(f.size(), QSize(531, 613));
    ASSERT_EQ(f.lvFiles->topLevelItemCount(), 3);

    std::map<std::string, QTreeWidgetItem *> byName;
    for (int i = 0; i < 3; ++i)
        byName[S(f.lvFiles->topLevelItem(i)->text(0))] = f.lvFiles->topLevelItem(i);
    ASSERT_TRUE(byName.count("broken.svg"));
    EXPECT_EQ(S(byName["broken.svg"]->text(2)), "1.50 KiB");
    EXPECT_EQ(S(byName["broken.svg"]->text(3)), "10x5"); // text search: the file does not parse
    // The parsed view box, also when it is written with commas.
    ASSERT_TRUE(EngineDrawsDocuments());
    EXPECT_EQ(S(byName["wide.svg"]->text(3)), "300x150");
    EXPECT_EQ(S(byName["square.svg"]->text(3)), "24x24");
    EXPECT_FALSE(byName["square.svg"]->text(1).isEmpty());

    // The first item is selected after listing.
    EXPECT_TRUE(f.lvFiles->topLevelItem(0)->isSelected());
    EXPECT_EQ(S(f.StatusText()), "1 image of 3 selected");
    f.btSelectNone->click();
    EXPECT_EQ(S(f.StatusText()), "3 matching images");
    f.btSelectAll->click();
    EXPECT_EQ(S(f.StatusText()), "3 images of 3 selected");
    EXPECT_EQ(S(f.edtImgDir->currentText()), images);
    EXPECT_EQ(S(f.edtPngDir->currentText()), "png");
}

TEST_F(MainWindowTest, HeaderClicksSortNameAndSize) {
    WriteFile(images + "/b.svg", std::string(300, 'x'));
    WriteFile(images + "/A.svg", std::string(100, 'x'));
    WriteFile(images + "/c.svg", std::string(200, 'x'));
    WriteSettings("[Config]\nLastDir=" + images + "\n");
    TMainForm f(paths, nullptr);
    f.show();
    f.lvFiles->clearSelection();
    f.lvFiles->topLevelItem(0)->setSelected(true);
    const std::string selected = S(f.lvFiles->topLevelItem(0)->text(0));

    QHeaderView *h = f.lvFiles->header();
    emit h->sectionClicked(0); // counts as sorted by name: descending first
    EXPECT_EQ(Names(f), (std::vector<std::string>{"c.svg", "b.svg", "A.svg"}));
    emit h->sectionClicked(2);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"A.svg", "c.svg", "b.svg"}));
    emit h->sectionClicked(2);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"b.svg", "c.svg", "A.svg"}));
    emit h->sectionClicked(0);
    EXPECT_EQ(Names(f), (std::vector<std::string>{"A.svg", "b.svg", "c.svg"}));
    // Sorting keeps the selection.
    int selectedCount = 0;
    for (int i = 0; i < 3; ++i) {
        if (!f.lvFiles->topLevelItem(i)->isSelected())
            continue;
        ++selectedCount;
        EXPECT_EQ(S(f.lvFiles->topLevelItem(i)->text(0)), selected);
    }
    EXPECT_EQ(selectedCount, 1);
}

TEST_F(MainWindowTest, ConvertWritesLogAndFiles) {
    WriteFile(images + "/a.svg", kSquare);
    WriteFile(images + "/b.svg", kWide);
    WriteFile(images + "/c.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\nPngSize=32\n");
    TMainForm f(paths, nullptr);
    f.show();
    emit f.lvFiles->header()->sectionClicked(0);
    emit f.lvFiles->header()->sectionClicked(0); // a, b, c
    f.lvFiles->clearSelection();
    f.lvFiles->topLevelItem(0)->setSelected(true);
    f.lvFiles->topLevelItem(1)->setSelected(true);
    f.bbConvert->click();
    WaitForRun(f);

    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(f.bbConvert->isEnabled());
    // The engine must draw: a run in which every file fails is a failure here.
    ASSERT_TRUE(EngineDrawsDocuments());
    EXPECT_EQ(LogLines(f), (std::vector<std::string>{"Converting: a.svg -> out/a.png -> Done",
                                                     "Converting: b.svg -> out/b.png -> Done",
                                                     " => 2 png images were created", " => Done"}));
    EXPECT_TRUE(std::filesystem::exists(images + "/out/a.png"));
    EXPECT_TRUE(std::filesystem::exists(images + "/out/b.png"));
    EXPECT_FALSE(std::filesystem::exists(images + "/out/c.png"));
}

TEST_F(MainWindowTest, SettingsWrittenAtCloseAreReadAtNextStart) {
    WriteFile(images + "/a.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\nPngSize=100\n[PngDirs]\nHistory0=old\n");
    {
        TMainForm f(paths, nullptr);
        f.show();
        EXPECT_EQ(f.ImgSize, 256); // not offered: 256
        EXPECT_TRUE(f.rgSizeGroup->button(6)->isChecked());
        EXPECT_FALSE(f.cbExactEdges->isChecked());
        f.cbExactEdges->click(); // the edge rule of the preview and the runs
        EXPECT_EQ(f.IconSvg->GetCoverageRule(), vexa::crExact);
        f.rgSizeGroup->button(1)->click(); // 24
        f.rgFormatGroup->button(2)->click();
        f.edtPngDir->setEditText("pngs");
        f.resize(600, 650);
        f.close();
    }
    TIniFile ini(paths.IniName);
    EXPECT_EQ(ini.ReadInteger("Config", "PngSize", 0), 24);
    EXPECT_EQ(ini.ReadInteger("Config", "Width", 0), 600);
    EXPECT_EQ(ini.ReadString("Config", "LastDest", ""), "pngs");
    EXPECT_EQ(ini.ReadString("PngDirs", "History0", ""), "png");
    EXPECT_EQ(ini.ReadString("PngDirs", "History1", ""), "old");
    EXPECT_EQ(ini.ReadString("Config", "Antialias", ""), "exact");

    TMainForm g(paths, nullptr);
    g.show();
    EXPECT_EQ(g.ImgSize, 24);
    EXPECT_TRUE(g.cbExactEdges->isChecked());
    EXPECT_EQ(g.IconSvg->GetCoverageRule(), vexa::crExact);
    EXPECT_TRUE(g.rgSizeGroup->button(1)->isChecked());
    EXPECT_EQ(g.rgFormatGroup->checkedId(), 2);
    EXPECT_EQ(S(g.edtPngDir->currentText()), "pngs");
    EXPECT_EQ(g.size(), QSize(600, 650));
    EXPECT_EQ(S(g.edtImgDir->currentText()), images);
}

TEST_F(MainWindowTest, EmptyPngDirectoryStaysEmpty) {
    WriteFile(images + "/a.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=\n[PngDirs]\nHistory0=png\n");
    {
        TMainForm f(paths, nullptr);
        f.show();
        EXPECT_EQ(S(f.edtPngDir->currentText()), "");
        f.close();
    }
    EXPECT_EQ(TIniFile(paths.IniName).ReadString("Config", "LastDest", "x"), "");
}

TEST_F(MainWindowTest, GermanStartTranslatesCaptions) {
    TempDir home;
    std::map<std::string, std::string> vars = {
        {"HOME", home.Path()}, {"XDG_CONFIG_HOME", home / "cfg"}, {"LANG", "en_US.UTF-8"}};
    TGetEnv env = [vars](const std::string &n) -> std::optional<std::string> {
        auto it = vars.find(n);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
    TStartup st = PrepareStart({"/lang:de"}, env, dir.Path());
    EXPECT_EQ(st.Language, "de");
    EXPECT_EQ(st.Paths.IniName, home / "cfg/Velmora/Rastrel.ini");
    {
        TMainForm f(st.Paths, nullptr);
        EXPECT_EQ(S(f.windowTitle()), "Konvertiere SVG-Bilder in PNG-Bilder");
        EXPECT_EQ(S(f.bbConvert->text()), "Konvertiere");
        EXPECT_EQ(S(f.Label2->text()), "Verzeichnis für PNG-Bilder");
        EXPECT_EQ(S(f.rgFormat->title()), "Fester Wert für");
        EXPECT_EQ(S(f.rgFormatGroup->button(1)->text()), "Höhe");
        EXPECT_EQ(S(f.btSelectNone->toolTip()), "Alle abwählen");
        EXPECT_EQ(S(f.lvFiles->headerItem()->text(3)), "Bildgröße");
        EXPECT_EQ(_("No images selected"), "Keine Bilder ausgewählt");
        EXPECT_EQ(DomainText(kDomainDialogs, "Cancel"), "Abbrechen");
        EXPECT_EQ(ResourceText("Version"), "Version");
        // The reasons of failed files, engine messages with a number included.
        EXPECT_EQ(TranslateMessage("The bitmap is too large."), "Die Bitmap ist zu gro\xC3\x9F.");
        EXPECT_EQ(TranslateMessage("The file ends on line 12 before its <svg> element is closed"),
                  "Die Datei endet in Zeile 12, bevor ihr <svg>-Element geschlossen wird");
        EXPECT_EQ(TranslateMessage("Not 7 known"), "Not 7 known");
        EXPECT_EQ(SafeFormat(_("No such file: %s"), {"/x.svg"}), "Datei nicht gefunden: /x.svg");
        EXPECT_EQ(S(f.cbExactEdges->text()), "Exakte Kanten");
        EXPECT_EQ(S(f.cbSubfolders->text()), "Unterordner einbeziehen");
        EXPECT_EQ(S(f.rbOtherSizes->text()), "Andere:");
        EXPECT_EQ(S(f.btnBackground->text()), "Hintergrund");
        EXPECT_EQ(S(f.btnOpenPngDir->text()), "PNG-Ordner");
        EXPECT_EQ(S(f.btnOpenPngDir->toolTip()),
                  "Öffnet den PNG-Ordner der letzten Konvertierung im Dateimanager");
        EXPECT_EQ(S(f.bbSettings->toolTip()), "Einstellungen");
        EXPECT_EQ(ProgressText(3, 7, 1), "3 von 7, 1 fehlgeschlagen");
        // The convert button holds its longest German caption.
        f.show();
        const QFontMetrics fm(f.bbConvert->font());
        EXPECT_GE(f.bbConvert->width(),
                  fm.horizontalAdvance(Q(_("Stopping..."))) + 2 * kConvertTextMargin);
        // System errors, summaries with their plural forms, and numbers,
        // sizes and dates as German writes them.
        EXPECT_EQ(SystemErrorText(EISDIR), "Ist ein Verzeichnis");
        EXPECT_EQ(SystemErrorText(EACCES), "Zugriff verweigert");
        EXPECT_EQ(PluralText("%u png image was created", "%u png images were created", 1),
                  "Es wurde %u png-Bild erstellt");
        EXPECT_EQ(PluralText("%u png image was created", "%u png images were created", 2),
                  "Es wurden %u png-Bilder erstellt");
        EXPECT_EQ(FormatSize(false, 53760, LocaleNumberFormat()), "52,5 KiB");
        EXPECT_EQ(S(QLocale().toString(QDate(2026, 12, 14), QLocale::ShortFormat)), "14.12.26");
        f.close();
    }
    TStartup en = PrepareStart({"-LANG:en"}, env, dir.Path());
    EXPECT_EQ(en.Language, "en");
    TMainForm g(en.Paths, nullptr);
    EXPECT_EQ(S(g.windowTitle()), "Convert SVG images to PNG");
    EXPECT_EQ(FormatSize(false, 53760, LocaleNumberFormat()), "52.5 KiB");
    g.close();
}

// A folder typed into the image-folder field and confirmed with Enter is
// listed (and is what Convert reads); a folder that does not exist is
// reported and the list stays as it was.
TEST_F(MainWindowTest, EnterInTheFolderFieldListsIt) {
    WriteFile(images + "/square.svg", kSquare);
    const std::string other = dir / "other";
    std::filesystem::create_directories(other);
    WriteFile(other + "/a.svg", kSquare);
    WriteFile(other + "/b.SVG", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\n");
    TMainForm f(paths, nullptr);
    f.show();
    ASSERT_EQ(Names(f), std::vector<std::string>{"square.svg"});

    // The key goes where Qt sends it: to the widget with the focus, which
    // for an editable combo box is the box (its line edit's focus proxy).
    f.activateWindow();
    f.edtImgDir->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), f.edtImgDir);
    f.edtImgDir->setEditText(Q(other + "/"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    std::vector<std::string> names = Names(f);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.svg", "b.SVG"}));
    EXPECT_EQ(S(f.edtImgDir->currentText()), other);

    std::string message;
    guitest::ModalAnswers answers;
    AcceptMessageBox(answers, message);
    answers.Start();
    f.edtImgDir->setEditText(Q(dir / "missing"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_NE(message.find("missing does not exist"), std::string::npos) << message;
    EXPECT_EQ(Names(f).size(), 2u);

    // Enter of the keypad in the PNG folder field puts the text on top of
    // its history.
    f.activateWindow(); // the message box had it
    f.edtPngDir->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), f.edtPngDir);
    f.edtPngDir->setEditText("icons-png");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(S(f.edtPngDir->itemText(0)), "icons-png");
}

// During a run Convert is the Stop button; Stop, Escape and closing the
// window each end the run (files in progress write nothing), and the log says
// how many files were converted.
TEST_F(MainWindowTest, StopEscapeAndCloseEndARun) {
    for (int i = 0; i < 60; ++i)
        WriteFile(images + "/f" + std::to_string(100 + i) + ".svg", kWide);
    const struct {
        const char *how;
        std::function<void(TMainForm &)> act;
    } ways[] = {
        {"stop button", [](TMainForm &f) { f.bbConvert->click(); }},
        {"escape", [](TMainForm &f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"close", [](TMainForm &f) { f.close(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\nPngSize=512\n");
        TMainForm f(paths, nullptr);
        f.show();
        f.btSelectAll->click();
        std::string caption;
        // Runs at the first moment the window answers during the run.
        QTimer::singleShot(0, &f, [&] {
            caption = S(f.bbConvert->text());
            way.act(f);
        });
        f.bbConvert->click();
        WaitForRun(f);
        EXPECT_FALSE(f.Running());
        EXPECT_EQ(caption, "Stop");
        EXPECT_EQ(S(f.bbConvert->text()), "Convert");
        const std::vector<std::string> lines = LogLines(f);
        int done = 0;
        for (const std::string &l : lines)
            done += l.size() > 7 && l.compare(l.size() - 7, 7, "-> Done") == 0;
        EXPECT_LT(done, 60);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      "  *** Conversion stopped after " + std::to_string(done) + " of 60 files"),
            lines.end());
        EXPECT_EQ(lines.back(), " => Stopped");
        int pngs = 0;
        if (std::filesystem::exists(images + "/out"))
            for (const auto &e : std::filesystem::directory_iterator(images + "/out"))
                pngs += e.path().extension() == ".png" ? 1 : 0;
        EXPECT_EQ(pngs, done);
        EXPECT_EQ(f.isVisible(), std::string(way.how) != "close");
        EXPECT_EQ(S(f.StatusText()), "60 images of 60 selected");
        std::filesystem::remove_all(images + "/out");
    }
}

namespace {

/// A picture that takes seconds to draw: ten thousand large circles through
/// nested references.
std::string HeavySvg() {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 100\">"
                    "<defs><g id=\"c0\">";
    for (int i = 0; i < 10; ++i)
        s += "<circle cx=\"" + std::to_string(40 + i) +
             "\" cy=\"50\" r=\"45\" "
             "fill=\"#0c08\"/>";
    s += "</g>";
    for (int level = 1; level <= 3; ++level) {
        s += "<g id=\"c" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            s += "<use xlink:href=\"#c" + std::to_string(level - 1) + "\"/>";
        s += "</g>";
    }
    return s + "</defs><use xlink:href=\"#c3\"/></svg>";
}

} // namespace

// The run goes on beside the window: the event loop keeps turning while heavy
// files are drawn, and Stop ends the files in progress within a second,
// leaving no PNG file (nor a temporary one) behind.
TEST_F(MainWindowTest, LongRunLeavesTheWindowResponsiveAndStopsAtOnce) {
    for (int i = 0; i < 4; ++i)
        WriteFile(images + "/heavy" + std::to_string(i) + ".svg", HeavySvg());
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\nPngSize=1024\n");
    TMainForm f(paths, nullptr);
    f.show();
    // The preview draws the first heavy file on the window's thread when the
    // run ends; it is kept out of the measurement of the run.
    f.pbxSvg->hide();
    f.btSelectAll->click();

    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start(10);
    f.bbConvert->click();
    // The click returns at once; the window answers while the files are drawn.
    QTest::qWait(800);
    ASSERT_TRUE(f.Running()) << "the files were drawn too fast to stop";
    ticker.stop();
    EXPECT_LT(longestGap, 750); // generous: the machine may be busy

    QElapsedTimer stopClock;
    stopClock.start();
    f.bbConvert->click(); // Stop
    WaitForRun(f);
    EXPECT_LT(stopClock.elapsed(), 1000);
    const std::vector<std::string> lines = LogLines(f);
    EXPECT_EQ(lines.back(), " => Stopped");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  *** Conversion stopped after 0 of 4 files"),
              lines.end());
    if (std::filesystem::exists(images + "/out")) {
        EXPECT_TRUE(std::filesystem::is_empty(images + "/out"));
    }
}

// Files and folders dropped from a file manager: a folder is listed, files
// are listed with their folder and become the selection.
TEST_F(MainWindowTest, DroppedFoldersAndFilesAreListedAndSelected) {
    WriteFile(images + "/a.svg", kSquare);
    const std::string other = dir / "other";
    std::filesystem::create_directories(other);
    for (const char *name : {"/x.svg", "/y.svg", "/z.svg"})
        WriteFile(other + name, kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\n");
    TMainForm f(paths, nullptr);
    f.show();
    auto drop = [&](const std::vector<std::string> &dropped) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto &p : dropped)
            urls.append(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p))));
        mime.setUrls(urls);
        // As a drag arrives: it enters the window, then is dropped.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&f, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent ev(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &ev);
    };
    drop({other});
    EXPECT_EQ(Names(f), (std::vector<std::string>{"x.svg", "y.svg", "z.svg"}));
    EXPECT_EQ(S(f.edtImgDir->currentText()), other);
    drop({images + "/a.svg"});
    EXPECT_EQ(Names(f), std::vector<std::string>{"a.svg"});
    drop({other + "/x.svg", other + "/z.svg"});
    std::vector<std::string> selected;
    for (int i = 0; i < f.lvFiles->topLevelItemCount(); ++i)
        if (f.lvFiles->topLevelItem(i)->isSelected())
            selected.push_back(S(f.lvFiles->topLevelItem(i)->text(0)));
    EXPECT_EQ(selected, (std::vector<std::string>{"x.svg", "z.svg"}));
    EXPECT_EQ(S(f.StatusText()), "2 images of 3 selected");
    // Paths from the command line take the same way; nothing that exists
    // leaves the list as it is.
    EXPECT_FALSE(f.OpenPaths({other + "/missing.svg", images + "/a.png"}));
    EXPECT_EQ(Names(f), (std::vector<std::string>{"x.svg", "y.svg", "z.svg"}));
    EXPECT_TRUE(f.OpenPaths({images + "/a.svg"}));
    EXPECT_EQ(Names(f), std::vector<std::string>{"a.svg"});
}

// Convert never converts another folder than the one the field shows: a
// folder typed without Enter is listed first, and the next click converts it.
// Names that are not UTF-8 are kept as the file system's bytes.
TEST_F(MainWindowTest, ConvertReadsTheFolderShownAndNamesAsBytes) {
    WriteFile(images + "/old.svg", kSquare);
    const std::string typed = dir / "typed";
    std::filesystem::create_directories(typed);
    WriteFile(typed + "/caf\xE9.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\nPngSize=16\n");
    TMainForm f(paths, nullptr);
    f.show();
    f.edtImgDir->setEditText(Q(typed));
    f.bbConvert->click();
    WaitForRun(f);
    EXPECT_FALSE(std::filesystem::exists(images + "/out"));
    ASSERT_EQ(f.lvFiles->topLevelItemCount(), 1);
    QTreeWidgetItem *item = f.lvFiles->topLevelItem(0);
    EXPECT_FALSE(item->text(1).isEmpty()); // the date
    EXPECT_NE(S(item->text(2)), "0 B");
    EXPECT_EQ(S(item->text(3)), "24x24");
    item->setSelected(true);
    f.bbConvert->click();
    WaitForRun(f);
    EXPECT_TRUE(std::filesystem::exists(typed + "/out/caf\xE9.png"))
        << S(f.meStatus->toPlainText());
    EXPECT_EQ(LogLines(f).back(), " => Done");
}

// Lengths typed in place of the offered ones: several give one PNG file per
// length, named "<name>-<N>.png"; a text that does not read is reported and
// nothing runs. The progress bar counts the files and those that failed.
TEST_F(MainWindowTest, TypedSideLengthsAndProgress) {
    WriteFile(images + "/a.svg", kSquare);
    WriteFile(images + "/b.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\n");
    TMainForm f(paths, nullptr);
    f.show();
    f.btSelectAll->click();
    QTest::keyClicks(f.edtSizes, "16, 40");
    EXPECT_TRUE(f.rbOtherSizes->isChecked()); // typing chooses the typed lengths
    f.bbConvert->click();
    WaitForRun(f);
    ASSERT_TRUE(EngineDrawsDocuments());
    EXPECT_EQ(QImage(Q(images + "/out/a-16.png")).size(), QSize(16, 16));
    EXPECT_EQ(QImage(Q(images + "/out/a-40.png")).size(), QSize(40, 40));
    EXPECT_FALSE(std::filesystem::exists(images + "/out/a.png"));
    // b.svg has no size: it fails.
    EXPECT_EQ(S(f.pbRun->format()), "2 of 2, 1 failed");
    EXPECT_EQ(f.pbRun->value(), 2);
    EXPECT_FALSE(f.pbRun->isVisible()); // shown during the run only

    std::string message;
    guitest::ModalAnswers answers;
    AcceptMessageBox(answers, message);
    answers.Start();
    std::filesystem::remove_all(images + "/out");
    f.edtSizes->setText("16, big");
    f.bbConvert->click();
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_NE(message.find("from 1 to 20000"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(images + "/out"));

    // One typed length is written under the file's own name.
    f.edtSizes->setText("300");
    f.bbConvert->click();
    WaitForRun(f);
    EXPECT_EQ(QImage(Q(images + "/out/a.png")).size(), QSize(300, 300));
    f.close();
    TMainForm g(paths, nullptr); // the typed lengths are kept, and chosen
    EXPECT_TRUE(g.rbOtherSizes->isChecked());
    EXPECT_EQ(S(g.edtSizes->text()), "300");
}

// With subfolders the list shows the files below the folder by their path,
// and their PNG files go to the same subfolders of the PNG folder, over the
// chosen background; the PNG folder can then be opened.
TEST_F(MainWindowTest, SubfoldersBackgroundAndOpenPngFolder) {
    WriteFile(images + "/top.svg", kWide);
    std::filesystem::create_directories(images + "/sub");
    WriteFile(images + "/sub/inner.svg", kWide);
    WriteSettings("[Config]\nLastDir=" + images + "\nLastDest=out\nPngSize=32\n");
    TMainForm f(paths, nullptr);
    std::vector<std::string> opened;
    f.OpenFolder = [&](const std::string &folder) {
        opened.push_back(folder);
        return true;
    };
    f.show();
    EXPECT_EQ(Names(f), std::vector<std::string>{"top.svg"});
    EXPECT_FALSE(f.btnOpenPngDir->isVisibleTo(&f));
    f.cbSubfolders->click();
    EXPECT_EQ(Names(f), (std::vector<std::string>{"sub/inner.svg", "top.svg"}));
    f.SetBackground(0xFFFFFFFF);
    f.btSelectAll->click();
    f.bbConvert->click();
    WaitForRun(f);
    ASSERT_TRUE(EngineDrawsDocuments());
    const QImage inner(Q(images + "/out/sub/inner.png"));
    ASSERT_EQ(inner.size(), QSize(32, 16)) << S(f.meStatus->toPlainText());
    EXPECT_EQ(inner.pixel(0, 0), 0xFFFFFFFFu); // the corner is the background, not transparent
    EXPECT_TRUE(std::filesystem::exists(images + "/out/top.png"));

    ASSERT_TRUE(f.btnOpenPngDir->isVisibleTo(&f));
    f.btnOpenPngDir->click();
    EXPECT_EQ(opened, std::vector<std::string>{images + "/out"});
    f.close();
    TIniFile ini(paths.IniName);
    EXPECT_TRUE(ini.ReadBool("Config", "Subfolders", false));
    EXPECT_EQ(ini.ReadString("Config", "Background", ""), "#ffffff");
}

// The preview grows with the window (it stays square until its splitter
// is moved) and shows the picture over the chosen background.
TEST_F(MainWindowTest, PreviewGrowsWithTheWindow) {
    WriteFile(images + "/square.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images + "\n");
    TMainForm f(paths, nullptr);
    f.show();
    QApplication::processEvents();
    f.pbxSvg->repaint();
    ASSERT_TRUE(EngineDrawsDocuments());
    const int small = f.PreviewImage().width();
    EXPECT_GE(small, 140);
    EXPECT_LE(small, kDefaultStatusHeight);
    f.resize(900, 1000);
    QApplication::processEvents();
    f.pbxSvg->repaint();
    EXPECT_EQ(f.pbxSvg->width(), f.pbxSvg->height());
    EXPECT_GT(f.PreviewImage().width(), small + 100);
    EXPECT_EQ(f.PreviewImage().width(), f.PreviewImage().height());
    // The square's corner is transparent, and takes the background.
    EXPECT_EQ(qAlpha(f.PreviewImage().pixel(0, 0)), 0);
    f.SetBackground(0xFF000000);
    f.pbxSvg->repaint();
    EXPECT_EQ(f.PreviewImage().pixel(0, 0), 0xFF000000u);

    // A width chosen by the splitter beside the log is kept, also at the
    // next start.
    f.spPreview->setSizes({250, 600});
    emit f.spPreview->splitterMoved(250, 1);
    f.close();
    EXPECT_EQ(TIniFile(paths.IniName).ReadInteger("Config", "PreviewWidth", 0), 250);
    TMainForm g(paths, nullptr);
    g.show();
    QApplication::processEvents();
    EXPECT_EQ(g.pbxSvg->width(), 250);
}

// The settings dialog edits the work-limit factor, the folders documents
// may read and the fonts; they apply at once and are kept in the settings.
TEST_F(MainWindowTest, SettingsDialogEditsLimitsFoldersAndFonts) {
    WriteFile(images + "/a.svg", kSquare);
    WriteSettings("[Config]\nLastDir=" + images +
                  "\nLimits=4\nSerifFamily=Old Serif\n"
                  "[AllowFiles]\nDir0=/srv/art\n");
    {
        TMainForm f(paths, nullptr);
        f.show();
        EXPECT_EQ(CurrentFontChoices().serifFamily, "Old Serif");
        guitest::ModalAnswers answers;
        answers.Then([&](QWidget *w) {
            auto *dlg = qobject_cast<TSettingsDialog *>(w);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->edtLimits->value(), 4);
            ASSERT_EQ(dlg->lbAllowFiles->count(), 1);
            EXPECT_EQ(S(dlg->lbAllowFiles->item(0)->text()), "/srv/art");
            EXPECT_EQ(S(dlg->edtFamilies[1]->currentText()), "Old Serif");
            dlg->edtLimits->setValue(16);
            dlg->AddEntries(dlg->lbAllowFiles, {"/srv/art", " /home/me/shared "});
            dlg->edtFamilies[3]->setEditText("DejaVu Sans Mono");
            dlg->edtFamilies[1]->setEditText("");
            dlg->AddEntries(dlg->lbFontDirs, {"/srv/fonts"});
            dlg->accept();
        });
        answers.Start();
        f.bbSettings->click();
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(f.WorkLimits(), 16);
        EXPECT_EQ(f.IconSvg->GetTrustedFolders(),
                  (std::vector<std::string>{"/srv/art", "/home/me/shared"}));
        EXPECT_EQ(CurrentFontChoices().monospaceFamily, "DejaVu Sans Mono");
        EXPECT_EQ(CurrentFontChoices().serifFamily, "");
        f.close();
    }
    TIniFile ini(paths.IniName);
    EXPECT_EQ(ini.ReadInteger("Config", "Limits", 0), 16);
    EXPECT_EQ(ini.ReadString("Config", "MonospaceFamily", ""), "DejaVu Sans Mono");
    EXPECT_EQ(ini.ReadString("AllowFiles", "Dir1", ""), "/home/me/shared");
    EXPECT_EQ(ini.ReadString("FontDirs", "Dir0", ""), "/srv/fonts");
    SetFontChoices({}); // the next tests start from the built-in choice
}
