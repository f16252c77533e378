// ZELVO_QT_CHECK.exe: the Qt load check the engine runs from the install folder. Starting at all
// proves that Qt's libraries and their C++ runtime load; the application object then loads the
// platform plugin (a failure there aborts with a non-zero exit code).
#include <QApplication>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget probe;
    probe.resize(16, 16);
    std::printf("Qt %s\n", qVersion());
    std::printf("plataforma %s\n", qPrintable(QGuiApplication::platformName()));
    return 0;
}
