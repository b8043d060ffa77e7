// Shared helpers of the window tests: the application object, temporary
// folders and answering modal dialogs from a timer.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace guitest {

/// The application object of the test process. It is never destroyed: Qt's
/// own globals are gone by the time static destructors run.
inline QApplication *App() {
    static QApplication *app = nullptr;
    if (!app) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv).release();
        std::setlocale(LC_NUMERIC, "C");
    }
    return app;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/rastrel_gui_XXXXXX";
        fPath = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }
    const std::string &Path() const { return fPath; }
    std::string operator/(const std::string &name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// Answers the modal dialogs that open next, one handler per dialog, in
/// order. Each handler gets the dialog when it has appeared.
class ModalAnswers {
public:
    void Then(std::function<void(QWidget *)> handler) { fHandlers.push_back(std::move(handler)); }
    void Start() {
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w == fLast || fHandlers.empty())
                return;
            fLast = w;
            auto h = std::move(fHandlers.front());
            fHandlers.pop_front();
            h(w);
            // A handler that stops early (a failed ASSERT inside it returns
            // from the handler) would leave the dialog open and the test
            // waiting for ever: close it, and fail.
            if (fLast && fLast->isVisible()) {
                ADD_FAILURE() << "a dialog handler left \"" << fLast->windowTitle().toStdString()
                              << "\" open";
                if (auto *d = qobject_cast<QDialog *>(fLast.data()))
                    d->reject();
                else
                    fLast->close();
            }
        });
        fTimer.start();
    }
    bool AllAnswered() const { return fHandlers.empty(); }

private:
    std::deque<std::function<void(QWidget *)>> fHandlers;
    QTimer fTimer;
    QPointer<QWidget> fLast; // null once that dialog is gone
};

} // namespace guitest
