#pragma once

// The two kinds of objects on the host's side: services, handlers, and what services hand out.

#include "sim/misuse.h"

#include <oxa/rtl/implements.h>
#include <oxa/rtl/objptr.h>

#include <atomic>
#include <string>
#include <typeinfo>

namespace sim {

namespace result = oxa::result;
using oxa::ResultCode;

/// An object that lives in a C++ scope. Destroying it while somebody holds a reference ends the program.
template <class... Interfaces>
class ScopedObject : public oxa::Implements<Interfaces...> {
public:
    ~ScopedObject() {
        if (m_references != 0)
            Misuse(std::string("a reference is left to ") + typeid(ScopedObject).name());
    }

    uint32_t OXA_CALL AddRef() override { return ++m_references; }
    uint32_t OXA_CALL Release() override {
        const int32_t references = --m_references;
        if (references < 0)
            Misuse(std::string("one release too many of ") + typeid(ScopedObject).name());
        return references;
    }

    uint32_t References() const { return m_references; }

private:
    std::atomic<int32_t> m_references = 0;
};

/// The number of `CountedObject`s that are alive.
inline std::atomic<int32_t> liveCountedObjects = 0;

/// An object that its last reference deletes. `Make` creates one.
template <class... Interfaces>
class CountedObject : public oxa::Implements<Interfaces...> {
public:
    CountedObject() { ++liveCountedObjects; }
    virtual ~CountedObject() { --liveCountedObjects; }

    uint32_t OXA_CALL AddRef() override { return ++m_references; }
    uint32_t OXA_CALL Release() override {
        const uint32_t references = --m_references;
        if (references == 0)
            delete this;
        return references;
    }

private:
    std::atomic<uint32_t> m_references = 1;
};

template <class T, class... Args>
oxa::objptr_t<T> Make(Args&&... args) {
    return oxa::objptr_t<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace sim
