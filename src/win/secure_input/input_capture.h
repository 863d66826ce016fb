#pragma once

#include "driver_client/context.h"
#include "utils/client_caller.h"
#include "utils/errors.h"

#include <oxa/system/critical_section.h>
#include <oxa/system/native_thread.h>
#include <oxa/util/scope_exit.h>

#include <atomic>
#include <optional>

namespace zorv {

/// The capture of one input device: the driver's switch, and the thread that blocks in the driver's reads. Only
/// switching off ends such a read.
///
/// The switch is the device's, shared by every capture of it in the process. A read that the reader has sent before a
/// stop, but that reaches the driver only after the switch-off, would wait for good if another capture switched the
/// device on in between. So a stop keeps the device off until its reader's read has come back (`ReadOnce`), and no
/// capture switches it on meanwhile; that wait never waits for a client.
///
/// A reader that ends other than by `Stop` or a shutdown has given the device up, so it switches it off: else the
/// user's keyboard or mouse would stay captured for nobody. `HasEnded` then tells the owner to `Start` again.
///
/// The owner serialises `Start` and `Stop` with a lock that the reader never takes, and declares this member after all
/// that the reader uses.
class InputCapture {
public:
    using Switch = std::function<HRESULT(uint8_t state)>;

    /// What the error of each step says.
    struct FailureTexts {
        const char* switching = nullptr;
        const char* start = nullptr;
        const char* join = nullptr;
        const char* close = nullptr;
    };

    /// The devices whose switch is shared.
    enum class Device : uint8_t { Keyboard, Mouse, Touch, Count };

    InputCapture(oxa::ITracer* tracer, Device device, Switch setState, FailureTexts texts) noexcept
        : m_tracer(tracer), m_device(device), m_setState(std::move(setState)), m_texts(texts) {}
    /// Switches off what is still on, and waits for the reader.
    ~InputCapture();

    /// Switches on, and off again when the thread cannot be started. A reader that still runs after a failed `Stop` is
    /// kept in place of the new one. Throws.
    void Start(oxa::ThreadTask reader);
    /// Switches off and waits for the reader; without one it throws `result::InvalidHandle`. It may be called again
    /// after any failure.
    void Stop();

    bool IsOn() const noexcept { return m_on; }
    bool HasReader() const noexcept { return m_thread.IsJoinable(); }
    /// The caller is the reader, and so inside a call of a client: a stop there would wait for itself.
    bool IsOnReaderThread() const noexcept { return m_reader.IsCurrentThread(); }
    /// The reader calls the clients through it.
    const ClientCaller& Reader() const noexcept { return m_reader; }
    /// On the reader, for the owner's last release: no client is called any more, and the reader returns.
    void EndClientCalls() noexcept {
        m_reader.End();
        RequestShutdown();
    }
    /// The reader has stopped reading on its own.
    bool HasEnded() const noexcept { return m_ended; }

    /// Tells the reader to return after its current read, whatever that gives, and ends its pause. `Start` takes it
    /// back.
    void RequestShutdown() noexcept;
    bool IsShuttingDown() const noexcept { return m_shutdown; }
    /// Signalled by `RequestShutdown`: the reader pauses on it between attempts.
    HANDLE ShutdownEvent() const noexcept { return m_shutdownEvent.Get(); }

    /// On the reader: sends one read, unless a shutdown or a stop has begun (then it gives nothing). Every read of the
    /// driver goes through it, so that a stop knows when none is on its way.
    template <class Read>
    std::optional<HRESULT> ReadOnce(const Read& read) {
        m_reading = true;
        if (IsShuttingDown() || m_stopping) {
            EndRead();
            return std::nullopt;
        }
        const HRESULT hr = read();
        EndRead();
        return hr;
    }

    /// The reader of a device that answers each read with one record. A reply below `neededSize` bytes is passed
    /// over. Returns the failed read's answer, S_FALSE when `deliver` returned false, or S_OK after a shutdown.
    template <class Record, class Read, class Deliver>
    HRESULT ReadRecords(uint32_t neededSize, Read read, Deliver deliver) {
        // Marked before the owner's reader tells its clients, so that one who starts again then is not left alone.
        const oxa::ScopeExit ended([&] { MarkEnded(); });
        while (!IsShuttingDown()) {
            Record record = {};
            uint32_t returned = 0;
            const std::optional<HRESULT> sent = ReadOnce([&] { return read(&record, &returned); });
            if (!sent)
                break;
            const HRESULT hr = *sent;
            // A driver that has more to say than fits has still filled the record.
            const bool overflowed = hr == qrt::MoreData;
            if (FAILED(hr) && !overflowed)
                return hr;
            if ((overflowed || returned >= neededSize) && !deliver(record))
                return S_FALSE;
        }
        return S_OK;
    }

private:
    /// Held by a start while it switches the device on, and by a stop from its switch-off until its reader's read has
    /// come back.
    static oxa::CriticalSection& SwitchLockOf(Device device) noexcept;

    void EndRead() noexcept;
    /// After a switch-off: waits until the reader is in no read, which the switch-off ends or fails at once.
    void AwaitRead() noexcept;
    void SwitchTo(bool on);
    /// Switches off, and tries again a few times and for as long as `keepTrying` says. True once the driver took it.
    bool SwitchOffPersistently(const std::function<bool()>& keepTrying) noexcept;
    void JoinReader();
    bool IsReading() const noexcept;
    /// On the reader's thread.
    void MarkEnded() noexcept;

    oxa::ITracer* m_tracer;
    Device m_device;
    Switch m_setState;
    FailureTexts m_texts;
    bool m_on = false;
    std::atomic<bool> m_shutdown = false;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_ended = false;
    std::atomic<bool> m_reading = false;
    /// Marked by the reader itself, which may call its clients before `Start` has returned.
    ClientCaller m_reader;
    oxa::KernelHandle m_shutdownEvent;
    /// Signalled when a read comes back.
    oxa::KernelHandle m_readEvent;
    oxa::NativeThread m_thread;
};

} // namespace zorv
