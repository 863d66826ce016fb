#pragma once

#include <oxa/rtl/module.h>
#include <oxa/rtl/objbase.h>
#include <oxa/system/spin_lock.h>

#include <optional>

namespace oxa {

/// The static factory of class `T`.
template <class T>
class SimpleObjectFactory final : public Uncounted<IObjectFactory> {
public:
    /// Builds the factory on first use. Requests for different classes never wait for each other.
    static IObjectFactory* Instance() noexcept {
        static constinit StaticSpinLock lock;
        static constinit std::optional<SimpleObjectFactory> factory;

        const StaticSpinLock::Guard guard(lock);
        if (!factory)
            factory.emplace();
        return &*factory;
    }

    ResultCode OXA_CALL CreateInstance(IServiceLocator* locator, InterfaceId id, void** out) override {
        if (!out)
            return result::InvalidArgument;
        *out = nullptr;
        if (!locator)
            return result::InvalidArgument;

        objptr_t<T> object;
        const ResultCode code = CreateWithFinalConstruct(locator, object);
        return Failed(code) ? code : object->QueryInterface(id, out);
    }
};

} // namespace oxa
