#include "sim/driver/processes.h"

namespace sim {

Bytes ListItem(uint32_t type, const Bytes& data) {
    return Words({type, data.size()}).Append(data);
}

Bytes ProcessRecord(uint32_t value1, std::wstring_view imagePath) {
    return ListItem(1, Words({value1})).Append(ListItem(3, Bytes().TerminatedText(imagePath)));
}

Processes::Processes(Driver& driver) {
    driver.On(0xd, [this](Exchange& exchange) { return ServeList(exchange); });
    driver.On(0x43, [this](Exchange& exchange) { return Terminate(exchange.U32(16), DefaultExitStatus); });
    driver.On(0x4b1, [this](Exchange& exchange) { return Terminate(exchange.U32(16), exchange.U32(20)); });
    driver.On(0x622, [this](Exchange& exchange) { return exchange.Reply(Words({Flags(exchange.U32(16))})); });
    driver.On(0x623, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        uint32_t& flags = m_flags[exchange.U32(16)];
        flags = (flags | exchange.U32(20)) & ~exchange.U32(24);
        return S_OK;
    });
}

void Processes::SetLists(std::initializer_list<Bytes> lists) {
    const std::lock_guard guard(m_lock);
    m_lists = lists;
}

uint32_t Processes::Flags(uint32_t pid) const {
    const std::lock_guard guard(m_lock);
    return m_flags.contains(pid) ? m_flags.at(pid) : 0;
}

HRESULT Processes::ServeList(Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    const Bytes list = m_lists.front();
    if (m_lists.size() > 1)
        m_lists.pop_front();
    return exchange.Reply(list.size() <= exchange.room.size() ? list : Words({list.size()}));
}

HRESULT Processes::Terminate(uint32_t pid, uint32_t exitStatus) const {
    if (pid != m_mortal)
        return E_ACCESSDENIED;
    const oxa::KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    return process && TerminateProcess(process.Get(), exitStatus) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

} // namespace sim
