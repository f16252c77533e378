#pragma once
// The remote runs the suite's pause and volume and zapping's operations, as the keys do.
#include <QPointer>

#include "features/complete_suite/complete_suite_manager.h"
#include "features/features_r32/r32_manager.h"
#include "features/remote_control/remote_server.h"

namespace zelvo::remote {

// Either may go away first: its operations then do nothing.
Operations operations_of(QPointer<suite::CompleteSuiteManager> suite, QPointer<r32::R32Manager> zapping);

}  // namespace zelvo::remote
