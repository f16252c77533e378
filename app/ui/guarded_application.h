#pragma once
// The application object: an error escaping an event handler is logged as "Excecao nao tratada"
// and the event loop goes on, instead of taking the whole player down.
#include <QApplication>

namespace zelvo {

class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zelvo
