#pragma once
// An action a feature binds to a key: named `prefix + name` for tests and accessibility, its
// handler's errors logged rather than thrown into Qt's event loop.
#include <QAction>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <utility>

#include "core/app_log.h"

namespace zelvo {

inline QAction* make_key_action(QWidget* parent, QObject* context, const QString& prefix, const QString& name,
                                std::function<void()> handler) {
    auto* action = new QAction(name, parent);
    action->setObjectName(prefix + name);
    QObject::connect(action, &QAction::triggered, context, [handler = std::move(handler), name] {
        try {
            handler();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha no atalho " + name.toStdString(),
                                   std::current_exception());
        }
    });
    return action;
}

}  // namespace zelvo
