/*
 * Builds a child process environment. Each inherited "NAME=value" entry whose name matches the
 * given name is dropped, with ASCII letters folded to upper case for the comparison. The new pair
 * is then appended last. This works for narrow and wide strings alike.
 */
#include "installer/core/child_env.h"

namespace zelvo::install {

namespace {

template <class Ch>
Ch fold(Ch c) {
    return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - 'a' + 'A') : c;
}

template <class Str>
bool has_name(const Str& entry, const Str& name) {
    // The name ends at the first "=" after the first character.
    auto eq = entry.find(static_cast<typename Str::value_type>('='), 1);
    // The "=" must sit right after name.size() characters, so "PATHEXT=..." never matches the name
    // "PATH".
    if (eq == Str::npos || eq != name.size()) return false;
    for (size_t i = 0; i < eq; ++i)
        if (fold(entry[i]) != fold(name[i])) return false;
    return true;
}

}  // namespace

template <class Str>
std::vector<Str> environment_with(const std::vector<Str>& inherited, const Str& name, const Str& value) {
    std::vector<Str> out;
    out.reserve(inherited.size() + 1);
    for (const Str& entry : inherited)
        if (!has_name(entry, name)) out.push_back(entry);
    Str added = name;
    added += static_cast<typename Str::value_type>('=');
    added += value;
    out.push_back(std::move(added));
    return out;
}

template std::vector<std::string> environment_with(const std::vector<std::string>&, const std::string&,
                                                   const std::string&);
template std::vector<std::wstring> environment_with(const std::vector<std::wstring>&, const std::wstring&,
                                                    const std::wstring&);

}  // namespace zelvo::install
