#pragma once

#include <oxa/rtl/object.h>

#include <concepts>

namespace oxa {

/// One table that answers several ids: `Newest` derives from each of the others.
template <class Newest, class... Older>
struct Generations;

namespace detail {

template <class Interface>
struct InterfaceEntry {
    using Table = Interface;
    static constexpr bool Answers(InterfaceId id) noexcept { return id == Interface::Id; }
};

template <class Newest, class... Older>
struct InterfaceEntry<Generations<Newest, Older...>> {
    static_assert((std::derived_from<Newest, Older> && ...));
    using Table = Newest;
    static constexpr bool Answers(InterfaceId id) noexcept { return id == Newest::Id || ((id == Older::Id) || ...); }
};

template <class Entry>
using TableOf = typename InterfaceEntry<Entry>::Table;

} // namespace detail

/// Derives a class from its interfaces and answers `QueryInterface` for them. The first is the object's identity.
template <class Primary, class... Others>
class Implements : public detail::TableOf<Primary>, public detail::TableOf<Others>... {
public:
    uint32_t OXA_CALL AddRef() override = 0;
    uint32_t OXA_CALL Release() override = 0;

    ResultCode OXA_CALL QueryInterface(InterfaceId id, void** out) override {
        if (!out)
            return result::InvalidArgument;
        *out = id == IObject::Id ? Identity() : Find<Primary, Others...>(id);
        if (!*out)
            return result::InterfaceNotSupported;
        AddRef();
        return result::Ok;
    }

    IObject* Identity() noexcept { return static_cast<detail::TableOf<Primary>*>(this); }

private:
    template <class Entry, class... Rest>
    void* Find(InterfaceId id) noexcept {
        if (detail::InterfaceEntry<Entry>::Answers(id))
            return static_cast<detail::TableOf<Entry>*>(this);
        if constexpr (sizeof...(Rest) != 0)
            return Find<Rest...>(id);
        else
            return nullptr;
    }
};

/// For an object that is static, or a member of another: references to it are not counted.
template <class... Interfaces>
class Uncounted : public Implements<Interfaces...> {
public:
    uint32_t OXA_CALL AddRef() final { return 0; }
    uint32_t OXA_CALL Release() final { return 0; }
};

} // namespace oxa
