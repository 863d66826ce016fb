#include "secure_input/input_capture.h"

#include <oxa/system/waitable.h>

#include <algorithm>
#include <array>

namespace zorv {
namespace {

constexpr uint32_t LeastRetries = 3;
constexpr DWORD RetryPauseMs = 10;

} // namespace

InputCapture::~InputCapture() {
    RequestShutdown();
    // Nobody can try again later, and the reader must not outlive its owner. If the driver goes on refusing, the next
    // input ends the reader.
    if (m_on) {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        if (SwitchOffPersistently([&] { return m_current && m_current->IsRunning(); }) && m_current)
            AwaitRead(*m_current);
    }
    // The runs' threads are waited for as they go.
}

oxa::CriticalSection& InputCapture::SwitchLockOf(Device device) noexcept {
    static std::array<oxa::CriticalSection, static_cast<size_t>(Device::Count)> locks;
    return locks.at(static_cast<size_t>(device));
}

void InputCapture::Start(Reader reader) {
    JoinReturned();
    // One that gave the device up has switched it off as far as the driver let it; one that has returned reads no more.
    const bool replaced = m_current && (m_current->m_ended || !(m_on && m_current->IsRunning()));
    std::unique_ptr<Run> fresh;
    if (!m_current || replaced) {
        {
            // Room for every run that there may be, so that leaving one never fails.
            const oxa::CriticalSection::Guard guard(m_leftLock);
            m_left.reserve(m_left.size() + 2);
        }
        fresh = std::make_unique<Run>();
        ThrowIfError(oxa::CreateManualEvent(fresh->m_shutdownEvent));
        ThrowIfError(oxa::CreateManualEvent(fresh->m_readEvent));
        fresh->m_number = ++m_runs;
    } else {
        m_current->m_shutdown = false;
        ResetEvent(m_current->m_shutdownEvent.Get());
        m_current->m_stopping = false;
        m_current->m_ended = false;
    }
    {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        if (replaced) {
            if (m_current->m_ended)
                m_on = false;
            m_current->m_replaced = true;
            m_current->m_caller.End();
            m_current->RequestShutdown();
            Leave(std::move(m_current));
        }
        SwitchTo(true);
    }
    if (!fresh)
        return;

    oxa::ScopeExit rollBack([&] { Boundary(m_tracer, [&] { SwitchTo(false); }); });
    Run& run = *fresh;
    oxa::ThreadTask task = [this, &run, reader = std::move(reader)]() mutable {
        const ThreadMark<InputCapture> mark(this);
        const ClientCaller::Scope reading(run.m_caller);
        // Destroyed while the thread is still marked: what it holds may be a client's last reference.
        const Reader own = std::move(reader);
        const oxa::ScopeExit giveUp([&] {
            run.MarkEnded();
            if (!run.m_ended)
                return;
            const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
            if (!run.m_replaced)
                SwitchOffPersistently([] { return false; });
        });
        return own(run);
    };
    ThrowIfError(run.m_thread.Start(std::move(task)), m_texts.start);
    rollBack.Dismiss();
    m_current = std::move(fresh);
}

InputCapture::Stopped InputCapture::Stop() {
    JoinReturned();
    Run* const run = m_current.get();
    if (run)
        run->m_stopping = true;
    // The reader that is left running may still give the device up on its own.
    oxa::ScopeExit refused([&] {
        if (run)
            run->m_stopping = false;
    });
    {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        SwitchTo(false);
        refused.Dismiss();
        if (!run)
            ThrowIfError(result::InvalidHandle, m_texts.join);
        run->m_caller.End();
        run->RequestShutdown();
        AwaitRead(*run);
    }
    const Stopped stopped(run->m_number);
    Leave(std::move(m_current));
    return stopped;
}

void InputCapture::Finish(Stopped stopped) {
    if (ClientThreadMark::IsOnCurrentThread())
        return;
    std::unique_ptr<Run> run;
    {
        const oxa::CriticalSection::Guard guard(m_leftLock);
        const auto left = std::ranges::find(m_left, stopped.m_number, [](const auto& kept) { return kept->m_number; });
        // One that is gone has been joined after its reader had returned.
        if (left == m_left.end())
            return;
        run = std::move(*left);
        m_left.erase(left);
    }
    try {
        Join(*run);
    } catch (...) {
        // Its reader may still run: it is waited for again later. The room it had is still there.
        Leave(std::move(run));
        throw;
    }
}

void InputCapture::EndClientCalls() noexcept {
    if (m_current)
        m_current->m_caller.End();
    RequestShutdown();
}

void InputCapture::RequestShutdown() noexcept {
    if (m_current)
        m_current->RequestShutdown();
}

void InputCapture::Run::RequestShutdown() noexcept {
    m_shutdown = true;
    if (m_shutdownEvent)
        SetEvent(m_shutdownEvent.Get());
}

void InputCapture::Run::EndRead() noexcept {
    m_reading = false;
    if (m_readEvent)
        SetEvent(m_readEvent.Get());
}

void InputCapture::AwaitRead(Run& run) noexcept {
    if (!run.m_readEvent)
        return;
    for (;;) {
        ResetEvent(run.m_readEvent.Get());
        if (!run.m_reading)
            return;
        WaitForSingleObject(run.m_readEvent.Get(), INFINITE);
    }
}

void InputCapture::SwitchTo(bool on) {
    ThrowIfFailed(m_setState(on), m_texts.switching);
    m_on = on;
}

bool InputCapture::SwitchOffPersistently(const std::function<bool()>& keepTrying) noexcept {
    if (Succeeded(Boundary(m_tracer, [&] { ThrowIfFailed(m_setState(false), m_texts.switching); })))
        return true;
    for (uint32_t retry = 0; retry < LeastRetries || keepTrying(); ++retry) {
        Sleep(RetryPauseMs);
        if (SUCCEEDED(m_setState(false)))
            return true;
    }
    return false;
}

void InputCapture::Leave(std::unique_ptr<Run> run) noexcept {
    const oxa::CriticalSection::Guard guard(m_leftLock);
    // The start of the run has made room for it.
    m_left.push_back(std::move(run));
}

void InputCapture::JoinReturned() noexcept {
    std::vector<std::unique_ptr<Run>> returned;
    {
        const oxa::CriticalSection::Guard guard(m_leftLock);
        for (auto left = m_left.begin(); left != m_left.end();) {
            if (!(*left)->HasReturned()) {
                ++left;
                continue;
            }
            try {
                returned.push_back(std::move(*left));
            } catch (const std::bad_alloc&) {
                break;
            }
            left = m_left.erase(left);
        }
    }
    // Their threads have gone, whatever closing their handles gives.
    for (const std::unique_ptr<Run>& run : returned)
        Boundary(m_tracer, [&] { Join(*run); });
}

void InputCapture::Join(Run& run) {
    ThrowIfError(run.m_thread.Join(), m_texts.join);
    ThrowIfError(run.m_thread.Close(), m_texts.close);
}

bool InputCapture::Run::IsRunning() const noexcept {
    return m_thread.IsJoinable() && WaitForSingleObject(m_thread.Handle(), 0) == WAIT_TIMEOUT;
}

bool InputCapture::Run::HasReturned() const noexcept {
    return !m_thread.IsJoinable() || WaitForSingleObject(m_thread.Handle(), 0) == WAIT_OBJECT_0;
}

void InputCapture::Run::MarkEnded() noexcept {
    if (!m_shutdown && !m_stopping)
        m_ended = true;
}

} // namespace zorv
