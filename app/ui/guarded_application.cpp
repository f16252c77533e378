/*
 * Each event is delivered inside a try; an escaping exception goes to report_uncaught and notify
 * returns false.
 */
#include "ui/guarded_application.h"

#include "core/app_log.h"

namespace zelvo {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        app_log::report_uncaught(std::current_exception());
        return false;
    }
}

}  // namespace zelvo
