/*
 * Reads and writes the boolean feature flags in the shared settings store, each falling back to
 * its default.
 */
#include "core/r33/options.h"

namespace zelvo::r33 {

bool Options::get(const Flag& flag) const {
    const json v = store_->value(flag.key);
    return v.is_boolean() ? v.get<bool>() : flag.fallback;
}

void Options::set(const Flag& flag, bool on) { store_->set(flag.key, on); }

bool Options::save() {
    for (const Flag& f : kAllFlags)
        if (!store_->value(f.key).is_boolean()) store_->set(f.key, f.fallback);
    return store_->flush();
}

}  // namespace zelvo::r33
