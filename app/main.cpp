// Program entry: the window Form1 on the termios port, then the message loop until the
// window has been closed and the handler that was running has returned.
#include <QApplication>

#include "console/main_window.h"
#include "port/line_port.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ConsoleEnvironment environment;
    environment.port = MakeLinePort();
    TForm1 Form1(std::move(environment));
    Form1.show();
    return QApplication::exec();
}
