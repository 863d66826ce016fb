#include "support/library_test.h"

#include "sim/driver/processes.h"

#include <zorv/process.h>

#include <winternl.h>

namespace {

using namespace system_interceptors::process_manager;
using namespace zorv;
using sim::Words;

/// A real process that never gets to run.
class Child {
public:
    Child() {
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        EXPECT_TRUE(CreateProcessW(program, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &startup, &started));
        CloseHandle(started.hThread);
        m_process.Reset(started.hProcess);
    }
    ~Child() { TerminateProcess(m_process.Get(), 0); }

    uint32_t Id() const { return GetProcessId(m_process.Get()); }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(m_process.Get(), &code);
        return code;
    }

private:
    oxa::KernelHandle m_process;
};

/// What both fronts do alike.
template <class Front>
class ProcessFrontTest : public LibraryTest {
protected:
    static constexpr bool IsManager = std::same_as<Front, IProcessManager>;
    using Flags = std::conditional_t<IsManager, uint64_t, uint32_t>;

    ProcessFrontTest() { driver.ClearRequests(); }

    sim::Processes& processes = driver.Use<sim::Processes>();
    oxa::objptr_t<Front> front = host.Create<Front>(IsManager ? class_id::ProcessManager : class_id::ProcessTools);
};

using Fronts = testing::Types<IProcessManager, IProcessTools>;
TYPED_TEST_SUITE(ProcessFrontTest, Fronts);

TYPED_TEST(ProcessFrontTest, TerminatingAndWaitingEndsARealChild) {
    const Child first;
    this->processes.AllowTermination(first.Id());
    EXPECT_OK(this->front->TerminateWithExitStatusAndWait(first.Id(), 42, INFINITE));
    EXPECT_EQ(first.ExitCode(), 42u);

    const Child second;
    this->processes.AllowTermination(second.Id());
    EXPECT_OK(this->front->TerminateAndWait(second.Id(), INFINITE));
    EXPECT_EQ(second.ExitCode(), sim::Processes::DefaultExitStatus);

    EXPECT_EQ(this->driver.Requests(),
              (Requests{Wire(0x4b1, Words({first.Id(), 42})), Wire(0x43, Words({second.Id()}))}));
}

TYPED_TEST(ProcessFrontTest, AWaitFailsWithTheOpenTheRequestOrTheTime) {
    const uint32_t self = GetCurrentProcessId();

    EXPECT_CODE(this->front->TerminateAndWait(0xfffffff0, INFINITE), 0x80000046);
    EXPECT_TRUE(this->host.tracer.Has(300, "GetLastError(): 87"));
    EXPECT_EQ(this->driver.Requests(), Requests{});

    EXPECT_CODE(this->front->TerminateWithExitStatusAndWait(self, 1, INFINITE), 0x80000045);

    this->driver.Answer(0x43);
    EXPECT_CODE(this->front->TerminateAndWait(self, 0), 0x80000221);
}

TYPED_TEST(ProcessFrontTest, OnlyTheToolsLeaveAFailedTerminationWithStatusUntraced) {
    EXPECT_CODE(this->front->TerminateWithExitStatus(8, 1), 0x80000045);
    EXPECT_EQ(this->host.tracer.Count(300, "HRESULT = 0x80070005. "), this->IsManager ? 1u : 0u);
    this->host.tracer.Clear();
    EXPECT_CODE(this->front->Terminate(8), 0x80000045);
    EXPECT_EQ(this->host.tracer.Count(300, "HRESULT = 0x80070005. "), 1u);
}

TYPED_TEST(ProcessFrontTest, FlagsTravelAs32Bits) {
    using Flags = typename TestFixture::Flags;
    EXPECT_OK(this->front->UpdateFlags(8, static_cast<Flags>(0x5'80001001), static_cast<Flags>(0x6'00000001)));
    Flags flags = ~Flags{};
    EXPECT_OK(this->front->GetFlags(8, flags));
    EXPECT_EQ(flags, 0x80001000u);
    EXPECT_EQ(this->driver.Requests(), (Requests{Wire(0x623, Words({8, 0x80001001, 1})), Wire(0x622, Words({8}))}));

    this->driver.Shorten(0x622, 3);
    EXPECT_CODE(this->front->GetFlags(12, flags), 0x8000004b);
    EXPECT_EQ(flags, 0x80001000u);
}

TYPED_TEST(ProcessFrontTest, ProcessZeroIsRefusedWithoutARequest) {
    typename TestFixture::Flags flags = 0;
    EXPECT_CODE(this->front->GetFlags(0, flags), 0x80000046);
    EXPECT_CODE(this->front->UpdateFlags(0, 1, 0), 0x80000046);
    EXPECT_CODE(this->front->Terminate(0), 0x80000046);
    EXPECT_CODE(this->front->TerminateWithExitStatus(0, 1), 0x80000046);
    EXPECT_EQ(this->driver.Requests(), Requests{});
}

TYPED_TEST(ProcessFrontTest, AProcessIsCriticalWhenWindowsBreaksOnItsTermination) {
    const uint32_t self = GetCurrentProcessId();
    NTSTATUS status = 0;
    ULONG breaks = 0;
    const auto query =
        SIM_REPLACE(this->library.Module(), NtQueryInformationProcess,
                    [&](auto, HANDLE process, int kind, void* value, ULONG size, ULONG*) {
                        EXPECT_EQ(std::tuple(GetProcessId(process), kind, size), std::tuple(self, 29, 4));
                        *static_cast<ULONG*>(value) = breaks;
                        return status;
                    });
    bool critical = true;
    EXPECT_OK(this->front->IsSystemCriticalProcess(self, critical));
    EXPECT_FALSE(critical);
    breaks = 0x100;
    EXPECT_OK(this->front->IsSystemCriticalProcess(self, critical));
    EXPECT_TRUE(critical);

    status = static_cast<NTSTATUS>(0xc0000022);
    EXPECT_CODE(this->front->IsSystemCriticalProcess(self, critical), 0x8000004b);
    EXPECT_TRUE(this->host.tracer.Has(300, "NTSTATUS = 0xc0000022. NtQueryInformationProcess failed. pid = " +
                                               std::to_string(self)));
    EXPECT_CODE(this->front->IsSystemCriticalProcess(0, critical), 0x80000046);
    EXPECT_TRUE(
        this->host.tracer.Has(300, "GetLastError(): 87Can't open process for PROCESS_QUERY_INFORMATION. pid = 0"));
}

using ProcessClassTest = LibraryTest;

TEST_F(ProcessClassTest, TheToolsAnswerFiveIdsWithOneTable) {
    const auto tools = host.Service<IProcessTools>();
    for (const oxa::InterfaceId id : {0x3f639c0cu, 0x4864ac9au, 0x80b0d975u, 0xa10709afu, 0xd9f0a1b5u}) {
        oxa::objptr_t<IProcessTools> same;
        EXPECT_OK(tools->QueryInterface(id, same.put_void()));
        EXPECT_EQ(same, tools);
    }
}

TEST_F(ProcessClassTest, TheManagerKnowsNoSingleProcessAndNoGroups) {
    const auto manager = host.Create<IProcessManager>(class_id::ProcessManager);
    IProcess* process = nullptr;
    RestrictionGroup group;
    group.value = 5;
    EXPECT_CODE(manager->GetInformation(4, &process), 0x80000043);
    EXPECT_CODE(manager->GetInformationByUniqueId(4, &process), 0x80000043);
    EXPECT_CODE(manager->SetRestrictionGroup(4, group), 0x80000043);
    EXPECT_OK(manager->GetRestrictionGroup(4, group));
    EXPECT_EQ(group.value, 0u);
}

} // namespace
