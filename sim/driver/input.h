#pragma once

#include "sim/driver/driver.h"

#include <condition_variable>
#include <deque>

namespace sim {

/// One input filter. A read blocks until there is input; switching capture off fails it, and all later ones.
class InputFilter {
public:
    InputFilter(Driver& driver, uint32_t switchCommand, uint32_t readCommand);

    /// The reply to one read, which gives `hr` with it. One that does not fit is kept, and the read gives `MoreData`.
    /// Input is dropped while capture is off, as it would go to the desktop.
    void Post(Bytes reply, HRESULT hr = S_OK);

    bool IsCapturing() const;
    /// The number of reads that wait with nothing left to take: all input so far has been dealt with.
    uint32_t IdleReads() const;

private:
    HRESULT Switch(const Exchange& exchange);
    HRESULT Read(Exchange& exchange);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_capturing = false;
    uint32_t m_stops = 0;
    uint32_t m_reads = 0;
    std::deque<std::pair<Bytes, HRESULT>> m_input;
};

/// The keyboard, mouse and touch filters.
class Input {
public:
    explicit Input(Driver& driver);

    static Bytes Key(uint16_t scanCode, uint8_t flags = 0);
    static Bytes Mouse(uint16_t moveFlags, uint16_t buttonFlags, int32_t x, int32_t y);
    /// One entry of the touch configuration, with every capability.
    static Bytes Screen(int32_t physicalWidth, int32_t physicalHeight);

    struct Contact {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t id = 0;
        uint32_t buttonFlags = 1;
        uint16_t fieldFlags = 0x1b;
    };
    /// One packet of a touch batch, cut or padded to `payloadSize`.
    static Bytes Touch(const Contact& contact, uint16_t payloadSize = 56);

    InputFilter keyboard;
    InputFilter mouse;
    InputFilter touch;

    std::atomic<uint16_t> indicators = 0;
    std::atomic<uint32_t> keyboardMode = 0;
    std::atomic<int32_t> cursorX = 0;
    std::atomic<int32_t> cursorY = 0;
    std::atomic<uint16_t> buttonState = 0;
    std::atomic<uint32_t> acceleration = 0;
    std::atomic<uint32_t> threshold1 = 0;
    std::atomic<uint32_t> threshold2 = 0;
    std::atomic<uint32_t> speed = 10;
    /// Change it only while no capture is being started.
    Bytes touchConfiguration = Words({1}).Append(Screen(3840, 4320));

private:
    void ServeKeyboard(Driver& driver);
    void ServeMouse(Driver& driver);
};

} // namespace sim
