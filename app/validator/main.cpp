// RUNTIME_VALIDATOR: a console program; the installation engine and the diagnostic command file
// capture its output and decide by its exit code.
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
    return zelvo::validator::run(options);
}
