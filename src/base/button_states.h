// val_but — the managed buttons' saved states (unit Val_but)
#pragma once
#include <cstdint>
#include <map>

namespace kaltrix {

// Saved enabled states of a window's buttons, keyed by button number.
class val_but {
public:
    void set_state(std::int32_t key, bool enabled) { states_[key] = enabled; }
    // false for a key never stored
    bool get_state(std::int32_t key) const {
        auto it = states_.find(key);
        return it != states_.end() && it->second;
    }

private:
    std::map<std::int32_t, bool> states_;
};

} // namespace kaltrix
