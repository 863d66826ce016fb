#pragma once

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// The pointer and the object that handlers attach to an event, one pair for each filter. Any thread may use it.
/// Memory is taken only when a slot is first used, and is kept. An index that is out of range throws
/// `result::InvalidIndex`.
class EventContextSlots {
public:
    /// Releases the stored objects and makes `count` empty slots. Nobody else may be using the slots.
    void Reset(uint32_t count) noexcept;

    void SetPointer(uint32_t index, void* pointer);
    void* GetPointer(uint32_t index);

    void SetStoredObject(uint32_t index, oxa::objptr_t<oxa::IObject> object);
    oxa::objptr_t<oxa::IObject> GetStoredObject(uint32_t index);

private:
    struct ContextSlot {
        void* pointer = nullptr;
        oxa::objptr_t<oxa::IObject> object;
    };

    ContextSlot& SlotAt(uint32_t index);

    oxa::CriticalSection m_lock;
    uint32_t m_count = 0;
    oxa::types::vector_t<ContextSlot> m_slots;
};

} // namespace zorv
