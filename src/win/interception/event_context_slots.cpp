#include "interception/event_context_slots.h"

#include "utils/errors.h"

namespace zorv {

void EventContextSlots::Reset(uint32_t count) noexcept {
    m_slots.clear();
    m_count = count;
}

void EventContextSlots::SetPointer(uint32_t index, void* pointer) {
    const oxa::CriticalSection::Guard guard(m_lock);
    SlotAt(index).pointer = pointer;
}

void* EventContextSlots::GetPointer(uint32_t index) {
    const oxa::CriticalSection::Guard guard(m_lock);
    return SlotAt(index).pointer;
}

void EventContextSlots::SetStoredObject(uint32_t index, oxa::objptr_t<oxa::IObject> object) {
    // The old object goes with the argument, after the lock is left: its destructor is the client's code.
    const oxa::CriticalSection::Guard guard(m_lock);
    swap(SlotAt(index).object, object);
}

oxa::objptr_t<oxa::IObject> EventContextSlots::GetStoredObject(uint32_t index) {
    const oxa::CriticalSection::Guard guard(m_lock);
    return SlotAt(index).object;
}

EventContextSlots::ContextSlot& EventContextSlots::SlotAt(uint32_t index) {
    if (index >= m_count)
        throw ZorvppException(result::InvalidIndex) << "context slot = " << index;
    m_slots.resize(m_count);
    return m_slots[index];
}

} // namespace zorv
