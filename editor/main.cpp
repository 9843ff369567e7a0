// Editor: the multi-document editor of the suite's model and history files.
// Command line: an optional name of a file to open at start.
#include "editor/main_window.hpp"
#include "editor/search_dialogs.hpp"
#include "editor/services.hpp"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    using namespace tarvona::editor;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvona Editor"));
    const QStringList arguments = QCoreApplication::arguments();
    // Settings and help file lie beside the program.
    const QString programDirectory = QCoreApplication::applicationDirPath();
    EditorServices services;
    TMainForm form(services, QDir(programDirectory).filePath(QStringLiteral("Editor.ini")), programDirectory,
                   arguments.size() > 1 ? arguments.at(1) : QString());
    ConfirmReplaceDialog() = new TConfirmReplaceDialog();
    form.show();
    const int status = app.exec();
    delete ConfirmReplaceDialog().data();
    return status;
}
