#include "app/gui/app_start.h"

#include <QApplication>
#include <QDir>
#include <clocale>
#include <filesystem>

#include "app/gui/gui_support.h"
#include "app/gui/rastrel_main.h"
#include "app/gui/shell_dir_dlg.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "platform/mounts.h"

namespace rastrel {

TStartup PrepareStart(const std::vector<std::string> &args, const TGetEnv &env,
                      const std::string &programDir) {
    TStartup st;
    RegisterEmbeddedCatalogues();
    AddResourceDomain(kDomainBaselib);
    AddResourceDomain(kDomainUnits);
    TStartPaths sp{DirWithDelimiter(programDir), kProgramName, XdgConfigHome(env),
                   S(QDir::currentPath())};
    st.CommandLine = ParseCommandLine(args);
    st.LanguageFile = LanguageFileName(st.CommandLine, sp, env);
    st.Language = ChooseLanguage(st.CommandLine, st.LanguageFile, env);
    UseLanguage(st.Language);
    // Dates, numbers and sizes are written as the interface language writes them.
    QLocale::setDefault(InterfaceLocale(st.Language));
    st.QtTranslation = InstallQtTranslation(st.Language);
    st.Paths = MakeAppPaths(sp, env);
    st.DocumentsDir = XdgUserDir(env, "DOCUMENTS", "Documents");
    st.DesktopDir = XdgUserDir(env, "DESKTOP", "Desktop");
    return st;
}

int RunRastrel(int argc, char **argv) {
    QApplication app(argc, argv);
    // Qt takes the user's locale for the C library too; the SVG engine reads
    // numbers with the C library and needs the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    TStartup st =
        PrepareStart(args, ProcessEnvironment(), S(QCoreApplication::applicationDirPath()));

    TMainForm form(st.Paths, nullptr);
    TShellDirDialog dirDialog(st.DocumentsDir, st.DesktopDir, NetworkMounts(), &form);
    SetShellDirDialog(&dirDialog);
    form.SetDirDialog(&dirDialog);
    form.show();
    // Files and folders given on the command line (a file manager's "Open
    // with") open as if dropped; relative ones name paths of the current
    // folder.
    if (!st.CommandLine.Paths.empty()) {
        std::vector<std::string> paths;
        std::error_code ec;
        for (const std::string &p : st.CommandLine.Paths)
            paths.push_back(std::filesystem::absolute(p, ec).lexically_normal().string());
        form.OpenPaths(paths);
    }
    return app.exec();
}

} // namespace rastrel
