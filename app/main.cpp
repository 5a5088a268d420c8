// Program entry: the window Form1 on the line its settings name, then the message loop until
// the window has been closed and the handler that was running has returned.
#include <QApplication>

#include "console/qt/main_window.h"
#include "port/line_port.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ConsoleEnvironment environment;
    environment.port = MakeLinePort();
    Form1Window window(std::move(environment));
    window.show();
    return QApplication::exec();
}
