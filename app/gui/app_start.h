// The start of the program: paths, language, translations, then the windows.
#pragma once

#include <QTranslator>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"

namespace rastrel {

/// What the start sequence decided before any window exists.
struct TStartup {
    TCommandLine CommandLine;
    std::string LanguageFile;
    std::string Language;
    TAppPaths Paths;
    std::string DocumentsDir;
    std::string DesktopDir;
    std::unique_ptr<QTranslator> QtTranslation;
};

/// Sets the paths and the language for the command-line arguments (without
/// the program name) and the environment, registers the resource-string
/// domains and the linked-in catalogues and installs the translations. Needs
/// a QApplication.
TStartup PrepareStart(const std::vector<std::string> &args, const TGetEnv &env,
                      const std::string &programDir);

/// The whole program: start sequence, main window, directory dialog, message
/// loop. Returns the exit code.
int RunRastrel(int argc, char **argv);

} // namespace rastrel
