/*
 * Builds the remote API's Operations table as lambdas over two guarded pointers. Pause and volume
 * go to the suite manager, and channel actions go to the R32 manager.
 */
#include "features/remote_control/remote_operations.h"

namespace zelvo::remote {

// Each lambda captures a QPointer by value. Once its object is destroyed, the operation does
// nothing, play returns false and visible_channels returns an empty pair.
Operations operations_of(QPointer<suite::CompleteSuiteManager> s, QPointer<r32::R32Manager> z) {
    Operations ops;
    ops.toggle_pause = [s] {
        if (s) s->toggle_pause();
    };
    ops.adjust_volume = [s](int step) {
        if (s) s->adjust_volume(step);
    };
    ops.zap = [z](int step) {
        if (z) z->zap(step);
    };
    ops.last_channel = [z] {
        if (z) z->last_channel();
    };
    // The received digits are set and then committed at once, as if number entry had finished.
    ops.tune_number = [z](const QString& digits) {
        if (!z) return;
        z->set_digits(digits);
        z->_commit_digits();
    };
    ops.play = [z](const std::shared_ptr<const Channel>& c) { return z && z->_play(c); };
    ops.visible_channels = [z]() -> std::pair<ChannelList, std::vector<std::size_t>> {
        if (!z) return {};
        auto v = z->_visible_channels();
        return {v.list, v.rows};
    };
    return ops;
}


}  // namespace zelvo::remote
