#include "sim/driver/input.h"

namespace sim {

InputFilter::InputFilter(Driver& driver, uint32_t switchCommand, uint32_t readCommand) {
    driver.On(switchCommand, [this](Exchange& exchange) { return Switch(exchange); });
    driver.On(readCommand, [this](Exchange& exchange) { return Read(exchange); });
    driver.PutInBackground(readCommand);
}

void InputFilter::Post(Bytes reply, HRESULT hr) {
    const std::lock_guard guard(m_lock);
    if (m_capturing)
        m_input.emplace_back(std::move(reply), hr);
    m_changed.notify_all();
}

bool InputFilter::IsCapturing() const {
    const std::lock_guard guard(m_lock);
    return m_capturing;
}

uint32_t InputFilter::IdleReads() const {
    const std::lock_guard guard(m_lock);
    return m_input.empty() ? m_reads : 0;
}

HRESULT InputFilter::Switch(const Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    m_capturing = exchange.U8(16) != 0;
    if (!m_capturing) {
        ++m_stops;
        m_input.clear();
        m_changed.notify_all();
    }
    return S_OK;
}

HRESULT InputFilter::Read(Exchange& exchange) {
    std::unique_lock guard(m_lock);
    const auto stopped = [this, stops = m_stops] { return !m_capturing || m_stops != stops; };
    ++m_reads;
    m_changed.wait(guard, [&] { return stopped() || !m_input.empty(); });
    --m_reads;
    if (stopped())
        return Aborted;
    if (exchange.Reply(m_input.front().first, MoreData) == MoreData)
        return MoreData;
    const HRESULT hr = m_input.front().second;
    m_input.pop_front();
    return hr;
}

Input::Input(Driver& driver)
    : keyboard(driver, 0x208, 0x20b), mouse(driver, 0x1f5, 0x1fd), touch(driver, 0x6b6, 0x6b8) {
    ServeKeyboard(driver);
    ServeMouse(driver);
    driver.On(0x6b7, [this](Exchange& exchange) { return exchange.Reply(touchConfiguration, MoreData); });
}

void Input::ServeKeyboard(Driver& driver) {
    driver.On(0x209, [this](Exchange& exchange) { return exchange.Reply(Bytes().U16(0).U16(indicators)); });
    driver.On(0x20a, [this](Exchange& exchange) {
        indicators = exchange.U16(18);
        return S_OK;
    });
    driver.On(0x20d, [this](Exchange& exchange) {
        keyboardMode = exchange.U32(16);
        return S_OK;
    });
}

void Input::ServeMouse(Driver& driver) {
    driver.On(0x1f6, [this](Exchange& exchange) { return exchange.Reply(Mouse(0, buttonState, cursorX, cursorY)); });
    driver.On(0x1f7, [this](Exchange& exchange) {
        cursorX = exchange.U32(16);
        cursorY = exchange.U32(20);
        return S_OK;
    });
    driver.On(0x1f8, [this](Exchange& exchange) { return exchange.Reply(Bytes().U32(cursorX).U32(cursorY)); });
    driver.Answer(0x1fb);
    driver.On(0x1fe, [this](Exchange& exchange) {
        acceleration = exchange.U32(16);
        threshold1 = exchange.U32(20);
        threshold2 = exchange.U32(24);
        speed = exchange.U32(28);
        return S_OK;
    });
    driver.On(0x1ff, [this](Exchange& exchange) {
        return exchange.Reply(Words({speed, threshold1, threshold2, acceleration}));
    });
}

Bytes Input::Key(uint16_t scanCode, uint8_t flags) {
    return Bytes().U16(scanCode).U8(flags).Append(Bytes(5, 0xcc));
}

Bytes Input::Mouse(uint16_t moveFlags, uint16_t buttonFlags, int32_t x, int32_t y) {
    return Bytes().U16(moveFlags).U16(buttonFlags).PadTo(12).U32(x).U32(y);
}

Bytes Input::Screen(int32_t physicalWidth, int32_t physicalHeight) {
    const auto axis = [](int32_t physicalMax) { return Bytes(72).SetU32(44, 32767).SetU32(52, physicalMax); };
    return Words({7, 0x7f}).Append(axis(physicalWidth)).Append(axis(physicalHeight)).PadTo(728);
}

Bytes Input::Touch(const Contact& contact, uint16_t payloadSize) {
    Bytes payload = Words({7, contact.buttonFlags}).U16(contact.fieldFlags).PadTo(56);
    payload.SetU32(16, contact.x).SetU32(24, contact.y).SetU32(40, contact.width).SetU32(48, contact.height);
    payload.SetU32(52, contact.id).resize(payloadSize);
    return Bytes().U16(0).U16(payloadSize).Append(payload);
}

} // namespace sim
