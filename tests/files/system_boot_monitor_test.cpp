/*
 * Checks how the driver's log of accessed files is turned into objects: the monitor gives volumes,
 * a volume gives its files, and a file finds its own path. The simulated `log` answers the driver
 * requests, 0x5aa for volumes and 0x5ab for the files of one, while `volume` opens files by their
 * reference numbers. Files hold the volume open and look up their names on demand, so lifetimes
 * and handle counts are tested along with the contents. Releasing an enumerator of volumes also
 * stops the logging.
 */
#include "support/interception_test.h"
#include "support/temp_folder.h"

#include "sim/driver/access_log.h"
#include "sim/windows/file_references.h"

#include <zorv/boot_monitor.h>
#include <zorv/name_mapper.h>

#include <winternl.h>

#include <numeric>

namespace {

using namespace zorv;
using oxa::objptr_t;
using oxa::types::wstring_t;
using sim::Words;

class SystemBootMonitorTest : public InterceptionTest {
protected:
    // The enumerator is released on return, so the volume has to outlive it. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    objptr_t<IAccessedVolume> FirstVolume() {
        objptr_t<IAccessedVolumesEnumerator> volumes;
        objptr_t<IAccessedVolume> first;
        EXPECT_OK(monitor->GetAccessedVolumes(volumes.put()));
        EXPECT_OK(volumes->Next(first.put()));
        return first;
    }

    const std::wstring device = L"\\Device\\HarddiskVolume77";
    sim::AccessLog& log = driver.Use<sim::AccessLog>();
    sim::FileReferences volume{library.Module(), device};
    const objptr_t<ISystemBootMonitor> monitor = host.Create<ISystemBootMonitor>(class_id::SystemBootMonitor);
};

TEST_F(SystemBootMonitorTest, LoggingRunsFromTheStartUntilAnEnumeratorIsReleased) {
    const auto control = oxa::query_interface_cast<ISystemBootMonitorControl>(monitor);
    objptr_t<IAccessedVolumesEnumerator> volumes;
    ASSERT_OK(control->StartAccessFilesLogging());
    ASSERT_OK(monitor->GetAccessedVolumes(volumes.put()));
    // Reaching the end does not stop the logging; only the release below does.
    EXPECT_CODE(volumes->Next(nullptr), 1);
    EXPECT_TRUE(log.IsLogging());
    volumes.reset();
    EXPECT_FALSE(log.IsLogging());

    // Starting and stopping both go through this request, so both now fail.
    driver.Fail(0x5ac, E_ACCESSDENIED);
    EXPECT_CODE(control->StartAccessFilesLogging(), 0x80000045);
    ASSERT_OK(monitor->GetAccessedVolumes(volumes.put()));
    // Taking a second enumerator into the same pointer releases the first. A release has no result
    // to return, so the failed stop shows only in the trace.
    ASSERT_OK(monitor->GetAccessedVolumes(volumes.put()));
    EXPECT_TRUE(host.tracer.Has(300, "Stop access files logging failed. res = -2147024891"));

    host.locator.Withdraw(0xaeb57efe);
    volumes.reset();
    EXPECT_TRUE(host.tracer.Has(300, "GetDriverConnection failed"));
}

TEST_F(SystemBootMonitorTest, ALogAbove1024BytesIsListedWholeAndInOrder) {
    const auto nameOf = [&](uint32_t id) { return id == 3 ? L"" : device + std::to_wstring(id); };
    for (uint32_t id = 0; id < 40; ++id)
        log.AddVolume(id, nameOf(id));
    objptr_t<IAccessedVolumesEnumerator> volumes;
    ASSERT_OK(monitor->GetAccessedVolumes(volumes.put()));
    // The names alone come to 2010 bytes, 9 of 50 and 30 of 52, so a first request with 1024 bytes
    // cannot hold the log and a second one follows.
    EXPECT_EQ(driver.Requests(0x5aa).size(), 2u);

    objptr_t<IAccessedVolume> next;
    for (uint32_t expected = 0; expected < 40; ++expected) {
        // 99 is not among the ids in the log, so an output left unwritten would be noticed.
        uint32_t id = 99;
        wstring_t name;
        ASSERT_OK(volumes->Next(next.put()));
        ASSERT_OK(next->GetVolumeId(id));
        ASSERT_OK(next->GetDeviceName(name));
        EXPECT_EQ(id, expected);
        EXPECT_EQ(name.c_str(), nameOf(expected));
    }
    EXPECT_CODE(volumes->Next(next.put()), 1);

    uint32_t id = 0;
    ASSERT_OK(volumes->Reset());
    // A null output skips one volume, so the next call gives id 1. The enumerator of files rejects
    // null instead.
    ASSERT_OK(volumes->Next(nullptr));
    ASSERT_OK(volumes->Next(next.put()));
    ASSERT_OK(next->GetVolumeId(id));
    EXPECT_EQ(id, 1u);
}

TEST_F(SystemBootMonitorTest, ADamagedGrowingOrRefusedLogGivesNoEnumerator) {
    // The driver's refusal comes back as its own HRESULT, 0x80070005, where starting the log turns
    // the same error into 0x80000045.
    const std::tuple<sim::Bytes, HRESULT, uint32_t> cases[] = {
        {Words({1, 0, 2}), S_OK, 0x8000005c},       {Words({1, 5, 0}), S_OK, 0x8000005c},
        {Words({1, 0xfffffff8}), S_OK, 0x8000005c}, {sim::Bytes(1032), S_OK, 0x8000005c},
        {{}, E_ACCESSDENIED, 0x80070005},           {sim::Bytes(2000), sim::InsufficientBuffer, 0x80000044},
    };
    for (const auto& [reply, hr, code] : cases) {
        IAccessedVolumesEnumerator* volumes = nullptr;
        driver.ClearRequests();
        driver.Answer(0x5aa, reply, hr);
        EXPECT_CODE(monitor->GetAccessedVolumes(&volumes), code) << reply;
        EXPECT_EQ(volumes, nullptr);
    }
    // The requests are cleared in each round, so these five belong to the last case: a log that
    // never fits is asked for five times and then given up.
    EXPECT_EQ(driver.Commands(), std::vector<uint32_t>(5, 0x5aa));
    EXPECT_CODE(monitor->GetAccessedVolumes(nullptr), 0x80000046);
}

TEST_F(SystemBootMonitorTest, AVolumeListsMoreThan256FilesWithTheirIdentities) {
    std::vector<uint64_t> references(300);
    // The low word of a reference counts up from 0 and the high word is 9, so file 299 has the
    // reference 0x9'0000012b and the identity {7, {299, 9}}.
    std::iota(references.begin(), references.end(), 0x9'00000000);
    log.AddVolume(7, device, references);
    objptr_t<IFileEnumerator> files;
    ASSERT_OK(FirstVolume()->GetAccessedFiles(files.put()));
    // 300 files do not fit the first request, so the same question, the device name, is sent
    // twice.
    EXPECT_EQ(driver.Requests(0x5ab), Requests(2, Wire(0x5ab, sim::Bytes().Text(device))));
    EXPECT_CODE(files->Next(nullptr), 0x80000046);

    objptr_t<IFile> file;
    for (uint32_t index = 0; index < references.size(); ++index) {
        FileID id;
        ASSERT_OK(files->Next(file.put()));
        ASSERT_OK(oxa::query_interface_cast<IFileIdProvider>(file)->GetFileID(id));
        ASSERT_EQ(id, (FileID{7, {index, 9}}));
    }
    EXPECT_CODE(files->Next(file.put()), 1);
    ASSERT_OK(files->Reset());
    EXPECT_OK(files->Next(file.put()));
}

TEST_F(SystemBootMonitorTest, AFileOutlivesItsEnumeratorAndLooksItsNameUpOnce) {
    const TempFolder folder;
    log.AddVolume(7, device, {42});
    objptr_t<IFileEnumerator> files;
    objptr_t<IFile> file;
    ASSERT_OK(FirstVolume()->GetAccessedFiles(files.put()));
    ASSERT_OK(files->Next(file.put()));
    files.reset();

    wstring_t path;
    EXPECT_CODE(file->GetUserPath(path), 0x8000004c);
    // The failed lookup above is not remembered: once the reference leads to a file, the next call
    // succeeds.
    volume.files[42] = folder.Write(L"boot.ini");
    ASSERT_OK(file->GetKernelPath(path));
    EXPECT_EQ(path.c_str(), sim::KernelNameOf(folder / L"boot.ini"));
    ASSERT_OK(file->GetUserPath(path));
    EXPECT_EQ(path.c_str(), folder / L"boot.ini");
    // One opening failed and one succeeded. GetUserPath then worked from the name already found,
    // without a third.
    EXPECT_EQ(volume.opensById, 2u);

    file.reset();
    // With the enumerator gone, the file was the last to hold the volume open.
    EXPECT_FALSE(volume.IsVolumeOpen());
}

// The check that follows every test would see either of them left open.
TEST_F(SystemBootMonitorTest, TheVolumeThatAFileKeepsAndTheFileOpenedByItsReferenceCountAsOpen) {
    const TempFolder folder;
    log.AddVolume(7, device, {42});
    volume.files[42] = folder.Write(L"boot.ini");
    // The name mapper's interceptor keeps its own.
    host.Service<IFileNameMapper>();
    const size_t before = handles.OpenHandles();
    objptr_t<IFileEnumerator> files;
    objptr_t<IFile> file;
    ASSERT_OK(FirstVolume()->GetAccessedFiles(files.put()));
    ASSERT_OK(files->Next(file.put()));
    files.reset();
    // The one extra handle is the volume's, now kept by the file alone.
    EXPECT_EQ(handles.OpenHandles(), before + 1);

    size_t whileNamed = 0;
    const auto name = SIM_REPLACE(library.Module(), NtQueryObject, [&](auto original, auto... args) {
        // The name is queried while the file is open by its reference, so the count taken here
        // includes that handle and the volume's. If no query were made, it would stay 0 and the
        // test would fail.
        whileNamed = handles.OpenHandles();
        return original(args...);
    });
    wstring_t path;
    ASSERT_OK(file->GetKernelPath(path));
    EXPECT_EQ(whileNamed, before + 2);
    file.reset();
    EXPECT_EQ(handles.OpenHandles(), before);
}

TEST_F(SystemBootMonitorTest, AVolumeThatCannotBeListedOrOpenedGivesNoEnumerator) {
    // `volume` stands for another device name, so this one can be listed from the log but not
    // opened.
    log.AddVolume(7, L"\\Device\\Gone", {42});
    const auto gone = FirstVolume();
    IFileEnumerator* files = nullptr;

    EXPECT_CODE(gone->GetAccessedFiles(&files), 0x8000004b);
    // The `\\?\GLOBALROOT` prefix lets a Win32 call open a kernel device name.
    EXPECT_TRUE(host.tracer.Has(300, "Can't open volume: \\\\?\\GLOBALROOT\\Device\\Gone"));
    // The volume still cannot be opened, yet the driver's error is the one returned, so a failed
    // listing takes precedence.
    driver.Fail(0x5ab, sim::NotFound);
    EXPECT_CODE(gone->GetAccessedFiles(&files), 0x80070490);
    EXPECT_EQ(files, nullptr);
}

} // namespace
