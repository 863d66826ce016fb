#pragma once

#include <utility>

namespace oxa {

/// Runs an action, which must not throw, on every way out of a scope unless it was dismissed.
template <class Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) noexcept : m_action(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (m_armed)
            m_action();
    }

    void Dismiss() noexcept { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

} // namespace oxa
