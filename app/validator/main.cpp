// RUNTIME_VALIDATOR: a console program; the installation engine and the diagnostic command file
// capture its output and decide by its exit code.
#include <cstdio>
#include <cstdlib>

#include "core/app_log.h"
#include "platform/runtime_probe.h"
#include "validator/validator.h"

int main(int argc, char** argv) {
    zelvo::platform::use_utf8_console();
    zelvo::app_log::install_excepthook();
    zelvo::validator::Options options;
    options.executable = zelvo::platform::executable_path();
    options.base_folder = options.executable.parent_path();
    options.argc = &argc;
    options.argv = argv;
    const int code = zelvo::validator::run(options);
    // A background task outlived the close (the run failed "Encerramento" for it): exit's clean-up
    // would wait for it, and the installer with it.
    if (zelvo::validator::work_left_running()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
