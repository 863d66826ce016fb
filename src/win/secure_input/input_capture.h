#pragma once

#include "driver_client/context.h"
#include "utils/client_caller.h"
#include "utils/errors.h"
#include "utils/thread_scopes.h"

#include <oxa/system/critical_section.h>
#include <oxa/system/native_thread.h>
#include <oxa/util/scope_exit.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace zorv {

/// The capture of one input device: the driver's switch, and the threads that block in the driver's reads. Only
/// switching off ends such a read.
///
/// Each start runs a reader of its own (a `Run`), with its own flags and its own `ClientCaller`. A stop ends its run's
/// calls and switches off, but the run's reader may still be in a client's call that waits for what the stopping
/// thread holds; so a start never waits for a run that a stop has left finishing, and the stopped run keeps its flags
/// and its ended calls while a new one runs. A host thread waits for its stopped run with `Finish`, outside its own
/// locks; a thread that calls clients leaves it to be joined once it has ended, or by the destruction.
///
/// The switch is the device's, shared by every capture of it in the process. A read that a reader has sent before a
/// stop, but that reaches the driver only after the switch-off, would wait for good if another capture switched the
/// device on in between. So a stop keeps the device off until its run's read has come back (`ReadOnce`), and no
/// capture switches it on meanwhile; that wait never waits for a client.
///
/// A reader that ends other than by `Stop` or a shutdown has given the device up, so it switches it off: else the
/// user's keyboard or mouse would stay captured for nobody. `HasEnded` then tells the owner to `Start` again.
///
/// The owner serialises `Start` and `Stop` with a lock that the readers never take, and declares this member after all
/// that the readers use.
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

    /// One start's reader, as its thread sees it.
    class Run {
    public:
        /// It calls the clients through it.
        const ClientCaller& Caller() const noexcept { return m_caller; }
        bool IsShuttingDown() const noexcept { return m_shutdown; }
        /// Signalled by a shutdown: the reader pauses on it between attempts.
        HANDLE ShutdownEvent() const noexcept { return m_shutdownEvent.Get(); }

        /// Sends one read, unless a shutdown or a stop has begun (then it gives nothing). Every read of the driver goes
        /// through it, so that a stop knows when none is on its way.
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
        friend class InputCapture;

        void RequestShutdown() noexcept;
        void EndRead() noexcept;
        void MarkEnded() noexcept;
        /// Its thread has not returned yet.
        bool IsRunning() const noexcept;
        /// Its thread is known to have returned.
        bool HasReturned() const noexcept;

        /// Tells the stopped runs apart.
        uint64_t m_number = 0;
        std::atomic<bool> m_shutdown = false;
        std::atomic<bool> m_stopping = false;
        std::atomic<bool> m_ended = false;
        std::atomic<bool> m_reading = false;
        /// Set under the device's switch lock once another run has taken its place: it switches nothing off then.
        bool m_replaced = false;
        /// Marked by the reader itself, which may call its clients before `Start` has returned.
        ClientCaller m_caller;
        oxa::KernelHandle m_shutdownEvent;
        /// Signalled when a read comes back.
        oxa::KernelHandle m_readEvent;
        oxa::NativeThread m_thread;
    };

    using Reader = std::function<uint32_t(Run& run)>;

    /// A run that `Stop` has switched off and whose calls it has ended; `Finish` waits for it.
    class [[nodiscard]] Stopped {
    private:
        friend class InputCapture;
        explicit Stopped(uint64_t number) noexcept : m_number(number) {}
        uint64_t m_number;
    };

    InputCapture(oxa::ITracer* tracer, Device device, Switch setState, FailureTexts texts) noexcept
        : m_tracer(tracer), m_device(device), m_setState(std::move(setState)), m_texts(texts) {}
    /// Switches off what is still on, and waits for every reader.
    ~InputCapture();

    /// Switches on, and off again when the thread cannot be started. A reader that still runs after a failed `Stop` is
    /// kept in place of a new one; one that has ended is left to finish on its own. Never waits for a reader. Throws.
    void Start(Reader reader);
    /// Switches off, ends the calls of the run and waits until its read has come back, which never waits for a client.
    /// Without a run it throws `result::InvalidHandle`. It may be called again after any failure.
    Stopped Stop();
    /// Once the owner holds none of its locks: on a host thread, waits for the stopped run's reader to return. A thread
    /// on which the library calls clients does not wait, since the reader may be in a call that waits for it.
    void Finish(Stopped stopped);

    bool IsOn() const noexcept { return m_on; }
    bool HasReader() const noexcept { return m_current != nullptr; }
    /// The caller is a reader of this capture, and so inside a call of a client: a stop there would wait for itself.
    bool IsOnReaderThread() const noexcept { return ThreadMark<InputCapture>::IsOnCurrentThread(this); }
    /// On a thread that calls clients, for the owner's last release: no client is called any more, and the reader
    /// returns.
    void EndClientCalls() noexcept;
    /// The reader has stopped reading on its own.
    bool HasEnded() const noexcept { return m_current && m_current->m_ended; }

    /// Tells the reader to return after its current read, whatever that gives, and ends its pause. `Start` takes it
    /// back.
    void RequestShutdown() noexcept;

private:
    /// Held by a start while it switches the device on, by a stop from its switch-off until its run's read has come
    /// back, and by a reader that gives the device up.
    static oxa::CriticalSection& SwitchLockOf(Device device) noexcept;

    /// After a switch-off: waits until the run is in no read, which the switch-off ends or fails at once.
    static void AwaitRead(Run& run) noexcept;
    void SwitchTo(bool on);
    /// Switches off, and tries again a few times and for as long as `keepTrying` says. True once the driver took it.
    bool SwitchOffPersistently(const std::function<bool()>& keepTrying) noexcept;
    /// Keeps the run until its reader has returned.
    void Leave(std::unique_ptr<Run> run) noexcept;
    /// Joins the left runs whose readers have returned; it waits for none.
    void JoinReturned() noexcept;
    void Join(Run& run);

    oxa::ITracer* m_tracer;
    Device m_device;
    Switch m_setState;
    FailureTexts m_texts;
    bool m_on = false;
    uint64_t m_runs = 0;
    /// The run of the last start, until a stop.
    std::unique_ptr<Run> m_current;
    /// Guards `m_left`; held for no wait.
    oxa::CriticalSection m_leftLock;
    /// Stopped and replaced runs whose readers nobody has joined yet.
    std::vector<std::unique_ptr<Run>> m_left;
};

} // namespace zorv
