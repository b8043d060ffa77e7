/*
 * Runs the choice dialog, the message box and the directory dialog for real and checks what they
 * return, show and change on disk. A modal call blocks the test, so each test first queues its
 * handlers in a ModalAnswers and starts it; the timer then calls them from inside the dialog's own
 * event loop. Handlers copy what they see into local variables and close the dialog, and the
 * checks mostly follow once the call has returned. The directory tests work in a temporary tree
 * made afresh for each test, so deleting there is real.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/gui/gui_support.h"
#include "app/gui/select_dlg.h"
#include "app/gui/shell_dir_dlg.h"
#include "app/lang_utils.h"
#include "gui_test_support.h"

using namespace rastrel;
using guitest::ModalAnswers;
using guitest::TempDir;
using guitest::WriteFile;
namespace fs = std::filesystem;

namespace {

// The application object must exist before any widget is built, and English is set because the
// tests compare captions and find buttons by their text.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::App();
        UseLanguage("en");
    }
};

// The ampersand that marks a shortcut key is removed before comparing, so "&No" matches "No". When
// nothing matches, the dialog stays open and ModalAnswers closes it, so the test fails but does
// not hang.
void ClickButtonLabelled(QWidget *dlg, const QString &text) {
    for (QAbstractButton *b : dlg->findChildren<QAbstractButton *>()) {
        if (b->text().remove('&') == text) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

} // namespace

TEST_F(DialogTest, ChoiceDialogResults) {
    // The result is the index of the clicked button, or -1 for Cancel and Escape. Cancel comes
    // after the two given labels, hence Buttons()[2]. With the option ticked, button 0 gives 256,
    // while cancelling still gives plain -1, not 255.
    const struct {
        const char *what;
        std::function<void(TSelectDialog &)> act;
        int result;
    } cases[] = {
        {"second button", [](TSelectDialog &d) { d.Buttons()[1]->click(); }, 1},
        {"cancel button", [](TSelectDialog &d) { d.Buttons()[2]->click(); }, -1},
        {"escape", [](TSelectDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, -1},
        {"ticked option",
         [](TSelectDialog &d) {
             d.cbOption->setChecked(true);
             d.Buttons()[0]->click();
         },
         256},
        {"ticked option, cancel",
         [](TSelectDialog &d) {
             d.cbOption->setChecked(true);
             d.Buttons()[2]->click();
         },
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TSelectDialog dlg;
        ModalAnswers answers;
        answers.Then([&](QWidget *) { c.act(dlg); });
        answers.Start();
        int r = dlg.Execute(QPoint(-1, -1), "Delete directory", "Delete \"/x\"", dtConfirmation,
                            false, {"Definitely", "To recycle bin"}, "Remember", 0, 0);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(S(dlg.windowTitle()), "Delete directory");
    }
}

TEST_F(DialogTest, ChoiceDialogRowsAndFocus) {
    TSelectDialog dlg;
    ModalAnswers answers;
    std::vector<QRect> rects;
    QString focused, cancelText;
    // Geometry and focus are read here, while the dialog is laid out and active.
    answers.Then([&](QWidget *) {
        for (QPushButton *b : dlg.Buttons())
            rects.push_back(b->geometry());
        // focusWidget() returns a plain QWidget, which has no text(), so the label is read as a
        // property. Without a focused widget the string stays empty and the check below fails
        // instead of crashing.
        focused = dlg.focusWidget() ? dlg.focusWidget()->property("text").toString() : QString();
        cancelText = dlg.Buttons().back()->text();
        dlg.Buttons()[3]->click();
    });
    answers.Start();
    // Pre-selection 2 focuses the third button; no title: the type's caption.
    int r = dlg.Execute(QPoint(-1, 0), "", "Choose", dtInformation, true, {"a", "b", "c", "d"}, "",
                        0, 2);
    EXPECT_EQ(r, 3);
    // Four labels plus Cancel. This is an ASSERT because the lines below index up to rects[4].
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0].y(), rects[2].y());
    EXPECT_GT(rects[3].y(), rects[0].y());
    EXPECT_EQ(rects[3].y(), rects[4].y());
    EXPECT_EQ(rects[4].right(), rects[2].right()); // right-aligned rows
    // QRect::right() is left + width - 1, so + 1 gives the first pixel after the button and 5 is
    // the gap. A button at 100 that is 80 wide has right() 179, and the next one starts at 185.
    EXPECT_EQ(rects[3].right() + 1 + 5, rects[4].left());
    EXPECT_EQ(focused, "c");
    EXPECT_EQ(cancelText, "Cancel");
    EXPECT_EQ(S(dlg.windowTitle()), "Information");
    // isHidden() tells that the box itself was hidden for the empty option text; isVisible() would
    // be false in any closed dialog.
    EXPECT_TRUE(dlg.cbOption->isHidden());
}

TEST_F(DialogTest, MessageBoxTitleButtonsAndTimeout) {
    ModalAnswers answers;
    QString title, text;
    answers.Then([&](QWidget *w) {
        title = w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w))
            text = box->text();
        ClickButtonLabelled(w, "No");
    });
    answers.Start();
    int r = ShowMessageDialog("", "Title|Message|more", dtWarning, nullptr, 0, QPoint(-1, -1),
                              mbYes | mbNo);
    // With an empty title argument the text is split at the first bar only, so the second bar
    // stays in the message.
    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(S(title), "Title");
    EXPECT_EQ(S(text), "Message|more");

    // Nobody clicks: the box closes by itself and answers OK.
    r = ShowMessageDialog("Given", "Quiet", dtInformation, nullptr, 1, QPoint(5000, 5000),
                          mbOK | mbCancel);
    // The timer of answers still runs, but its queue is empty, so it leaves this second box alone.
    EXPECT_EQ(r, mrOk);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

class DirDialogTest : public DialogTest {
protected:
    // The base SetUp has to run too, or the dialogs would be built without an application object.
    void SetUp() override {
        DialogTest::SetUp();
        docs = tmp / "docs";
        fs::create_directories(docs);
        fs::create_directories(tmp / "pick/sub");
    }
    TempDir tmp;
    std::string docs;
};

TEST_F(DirDialogTest, ExecuteReturnsChosenDirectoryAndKeepsHistory) {
    TShellDirDialog dlg(docs, "", {});
    ModalAnswers answers;
    QString field;
    bool okEnabled = false;
    answers.Then([&](QWidget *) {
        field = dlg.cbxSelectedDir->currentText();
        okEnabled = dlg.btbOK->isEnabled();
        dlg.btbOK->click();
    });
    answers.Start();
    std::string dir = tmp / "pick/sub";
    ASSERT_TRUE(dlg.Execute("Directory with SVG images", true, true, false, "", dir));
    // dir is both input and result: it goes in without a final slash and comes back with one,
    // while the field and the history keep the form without it.
    EXPECT_EQ(dir, tmp / "pick/sub/");
    EXPECT_EQ(S(field), tmp / "pick/sub");
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(dlg.DirList, (THistory{tmp / "pick/sub"}));
    EXPECT_EQ(dlg.Root(), rkComputer);
    EXPECT_EQ(S(dlg.windowTitle()), "Directory with SVG images");

    // A directory that is gone: the documents directory; cancel keeps dir.
    ModalAnswers cancel;
    std::string shown;
    // A second ModalAnswers is needed because dlg is the same widget as before, and the first one
    // skips the dialog it answered last.
    cancel.Then([&](QWidget *) {
        shown = dlg.CurrentPath();
        dlg.btbCancel->click();
    });
    cancel.Start();
    std::string gone = tmp / "gone/away";
    EXPECT_FALSE(dlg.Execute("x", true, true, false, "", gone));
    EXPECT_EQ(gone, tmp / "gone/away");
    EXPECT_EQ(shown, docs);
}

TEST_F(DirDialogTest, EmptyDirectoryWithoutHomeShowsDesktopRoot) {
    TShellDirDialog dlg(docs, tmp / "pick", {});
    dlg.NavigateTo("");
    EXPECT_EQ(dlg.Root(), rkDesktop);
    EXPECT_EQ(dlg.CurrentPath(), "");
}

TEST_F(DirDialogTest, DefiniteDeleteRemovesTreeButNotLinkTargets) {
    const std::string victim = tmp / "pick/victim";
    fs::create_directories(victim + "/inner");
    WriteFile(victim + "/a.txt", "a");
    WriteFile(victim + "/inner/b.txt", "b");
    fs::create_directories(tmp / "keep");
    WriteFile(tmp / "keep/k.txt", "k");
    fs::create_directory_symlink(tmp / "keep", victim + "/inner/link");

    TShellDirDialog dlg(docs, "", {});
    dlg.NavigateTo(victim);
    // Must stop the test here: after a failed navigation DeleteFolder would act on some other
    // folder.
    ASSERT_EQ(dlg.CurrentPath(), victim);
    ModalAnswers answers;
    QString question, info;
    answers.Then([&](QWidget *w) {
        auto *choice = qobject_cast<TSelectDialog *>(w);
        ASSERT_NE(choice, nullptr);
        question = choice->stCaption->text();
        choice->Buttons()[0]->click(); // "Definitely"
    });
    // DeleteFolder opens the question first and the report second, so the handlers are queued in
    // that order.
    answers.Then([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            info = box->text();
        ClickButtonLabelled(w, "OK");
    });
    answers.Start();
    dlg.DeleteFolder();
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(S(question), "Delete \"" + victim + "\"");
    // The directories are victim and inner; the files are a.txt, b.txt and the link, which counts
    // as one file and is not followed into keep.
    EXPECT_EQ(S(info), "2 directories with 3 files deleted!");
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(tmp / "keep/k.txt"));
    EXPECT_EQ(dlg.CurrentPath(), tmp / "pick"); // one folder up
}

TEST_F(DirDialogTest, CancelledDeleteKeepsEverything) {
    const std::string victim = tmp / "pick/sub";
    TShellDirDialog dlg(docs, "", {});
    dlg.NavigateTo(victim);
    ModalAnswers answers;
    // One handler is enough, as no report is expected after Escape.
    answers.Then([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    answers.Start();
    dlg.DeleteFolder();
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_EQ(dlg.CurrentPath(), victim);
}

TEST_F(DirDialogTest, DeleteToTrashMovesIntoTheUsersTrash) {
    // The trash of a home of our own, on the same file system as the folder.
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QByteArray::fromStdString(tmp / "home"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp / "home/.local/share"));
    // Only the data folder is prepared; Trash/files below it has to come from the deletion itself.
    fs::create_directories(tmp / "home/.local/share");
    const std::string victim = tmp / "pick/trashme";
    fs::create_directories(victim);
    WriteFile(victim + "/f.txt", "f");

    TShellDirDialog dlg(docs, "", {});
    dlg.NavigateTo(victim);
    ModalAnswers answers;
    QString info;
    answers.Then([](QWidget *w) { qobject_cast<TSelectDialog *>(w)->Buttons()[1]->click(); });
    answers.Then([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            info = box->text();
        ClickButtonLabelled(w, "OK");
    });
    answers.Start();
    dlg.DeleteFolder();
    // Later tests in this process must not see a HOME inside the folder that TempDir removes.
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);

    EXPECT_FALSE(fs::exists(victim));
    // Finding f.txt shows that the folder was moved with its contents.
    EXPECT_TRUE(fs::exists(tmp / "home/.local/share/Trash/files/trashme/f.txt"));
    EXPECT_EQ(S(info), victim + " moved to Recycle Bin!");
}
