#pragma once

#include "support/library_test.h"
#include "support/wait.h"

#include "sim/driver/input.h"
#include "sim/windows/services.h"

#include <zorv/driver_connection.h>
#include <zorv/secure_input.h>

#include <sstream>

using Lines = std::vector<std::string>;

/// What the clients of a test were told, one line a call.
class InputLog {
public:
    template <class... Pieces>
    oxa::ResultCode Write(const Pieces&... pieces) {
        std::ostringstream line;
        (line << ... << pieces);
        const std::lock_guard guard(m_lock);
        m_lines.push_back(line.str());
        if (throwAfterWriting)
            throw std::runtime_error("a client's own trouble");
        return 0;
    }

    Lines Take() {
        const std::lock_guard guard(m_lock);
        return std::exchange(m_lines, {});
    }

    std::atomic<bool> throwAfterWriting = false;

private:
    std::mutex m_lock;
    Lines m_lines;
};

/// Writes its name and the bytes of each event.
struct KeyClient : sim::ScopedObject<zorv::secure_keyboard::IInputClient> {
    using Event = zorv::secure_keyboard::KeyboardEvent;

    explicit KeyClient(InputLog& log, std::string name = "") : log(log), name(std::move(name)) {}
    oxa::ResultCode OXA_CALL OnKeyDown(const Event* event) override { return Write("down ", event); }
    oxa::ResultCode OXA_CALL OnKeyUp(const Event* event) override { return Write("up ", event); }

    oxa::ResultCode Write(const char* slot, const Event* event) {
        onKey();
        return log.Write(name, slot, sim::Bytes::From(event, sizeof *event));
    }

    InputLog& log;
    std::string name;
    std::function<void()> onKey = [] {};
};

struct MouseHandler : sim::ScopedObject<zorv::secure_mouse::IMouseDataHandler> {
    explicit MouseHandler(InputLog& log) : log(log) {}
    oxa::ResultCode OXA_CALL OnMouseData(int32_t x, int32_t y, uint16_t buttons) override {
        onData();
        return log.Write(x, ",", y, " ", std::hex, buttons);
    }
    oxa::ResultCode OXA_CALL OnCaptureEnded() override {
        ++ends;
        return 0;
    }

    InputLog& log;
    std::atomic<uint32_t> ends = 0;
    std::function<void()> onData = [] {};
};

struct TouchHandler : sim::ScopedObject<zorv::secure_touch::ISecureTouchHandler> {
    explicit TouchHandler(InputLog& log) : log(log) {}
    oxa::ResultCode OXA_CALL OnTouch(const zorv::secure_touch::TouchEvent* event) override {
        onTouch();
        return log.Write(event->x, ",", event->y, " ", event->width, "x", event->height, " flags ", event->flags,
                         " id ", event->contactId);
    }

    InputLog& log;
    std::function<void()> onTouch = [] {};
};

/// A machine on which the input filters run.
class InputTest : public LibraryTest {
protected:
    InputTest() {
        services.states = {{L"zqkbdflt", SERVICE_RUNNING}, {L"zqmouflt", SERVICE_RUNNING}};
        host.Service<zorv::IDriverConnection>();
        driver.ClearRequests();
    }
    ~InputTest() override { EXPECT_EQ(services.OpenHandles(), 0); }

    /// Posts the replies, and returns what the clients have made of them.
    Lines Deliver(sim::InputFilter& filter, const std::vector<sim::Bytes>& replies, HRESULT hr = S_OK) {
        for (const sim::Bytes& reply : replies)
            filter.Post(reply, hr);
        EXPECT_TRUE(WaitUntil([&] { return filter.IdleReads() == 1; }));
        return log.Take();
    }

    sim::Input& input = driver.Use<sim::Input>();
    sim::Services services{library.Module()};
    InputLog log;
};
