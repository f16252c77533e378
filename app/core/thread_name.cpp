#include "core/thread_name.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include "core/app_log.h"

namespace zelvo {

void name_this_thread(const std::string& name) {
    app_log::set_thread_name(name);
#if defined(__linux__)
    // The kernel keeps 15 bytes of it.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace zelvo
