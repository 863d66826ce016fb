#include "support/interception_test.h"
#include "support/temp_folder.h"

#include "sim/driver/file_locks.h"
#include "sim/driver/meta_information.h"

#include <zorv/encryption.h>
#include <zorv/file_lock.h>

namespace {

using namespace zorv::encryption;
using sim::Bytes;
using sim::Hex;

class EncryptedFileTest : public InterceptionTest {
protected:
    /// The result is all that keeps the file open.
    oxa::objptr_t<IEncryptedFile> OpenLocked() {
        driver.Use<sim::FileLocks>();
        oxa::objptr_t<zorv::IFileLock> lock;
        oxa::objptr_t<oxa::IIO> io;
        oxa::objptr_t<IEncryptedFile> file;
        const auto locks = host.Create<zorv::IFileLockManager>(zorv::class_id::FileLockManager);
        oxa::CheckResult(locks->LockFile(path.c_str(), lock.put()));
        oxa::CheckResult(lock->CreateLockedFile(oxa::io_access::Read, oxa::io_share::Read,
                                                oxa::io_disposition::OpenExisting, 0, io.put()));
        oxa::CheckResult(factory->CreateEncryptedFileFromIo(io.get(), file.put()));
        return file;
    }

    /// The event has had its verdict when this returns.
    oxa::objptr_t<IEncryptedFile> FromEvent(const sim::Event& raised) {
        oxa::objptr_t<IEncryptedFile> file;
        Handle(raised,
               [&](zorv::IEvent089& event) { EXPECT_OK(factory->CreateEncryptedFileFromEvent(&event, file.put())); });
        return file;
    }

    oxa::objptr_t<IEncryptedFileCopyDetector> FromCopy(const sim::Event& raised) {
        return oxa::QueryInterface<IEncryptedFileCopyDetector>(FromEvent(raised).get());
    }

    /// Starts with a vector that is not empty.
    static Bytes MetaInfoOf(IEncryptedFile& file, uint32_t expected = 0) {
        oxa::types::vector_t<uint8_t> metaInfo(9);
        EXPECT_CODE(file.GetMetaInfo(metaInfo), expected);
        return Bytes(metaInfo.begin(), metaInfo.end());
    }

    static ByteRange Range(const Bytes& bytes) { return sim::ByteView(bytes); }

    const TempFolder folder;
    const std::wstring path = folder.Write(L"secret.txt");
    sim::MetaInformation& metaInformation = driver.Use<sim::MetaInformation>();
    const oxa::objptr_t<IEncryptedFileFactory> factory =
        host.Create<IEncryptedFileFactory>(zorv::class_id::EncryptedFileFactory);
};

TEST_F(EncryptedFileTest, MetaInformationRoundTripsOnALockedFile) {
    metaInformation.Set(path, Hex("010203"));
    EXPECT_EQ(MetaInfoOf(*OpenLocked()), Hex("010203"));

    const Bytes large = Bytes(5000, 7).U32(0x11223344);
    EXPECT_OK(OpenLocked()->UpdateMetaInfo(Range(large)));
    EXPECT_CODE(OpenLocked()->UpdateMetaInfo({}), 0x80000046);
    EXPECT_EQ(MetaInfoOf(*OpenLocked()), large);
}

TEST_F(EncryptedFileTest, AFileWithoutMetaInformationIsNoError) {
    const auto file = OpenLocked();
    host.tracer.Clear();
    EXPECT_EQ(MetaInfoOf(*file, 0x8000004c), Bytes());
    EXPECT_CODE(file->UpdateMetaInfo(Range(Hex("01"))), 0x8000004c);
    EXPECT_EQ(host.tracer.Count(600, "zorvpp\tGetMetaInfo: Meta info not found"), 1u);
    EXPECT_EQ(host.tracer.Count(600, "zorvpp\tUpdateMetaInfo: Meta info not found"), 1u);
    EXPECT_FALSE(host.tracer.Has(300, ""));
}

TEST_F(EncryptedFileTest, OnlyWhatTheSecondReplyHoldsIsHandedOut) {
    const struct {
        Bytes reply;
        HRESULT hr;
        uint32_t code;
        Bytes expected;
    } cases[] = {
        {Hex("0102"), S_OK, 0, Hex("0102")},
        {Hex("0102030405"), S_OK, 0x8000004b, {}},
        {Hex("01020304"), E_ACCESSDENIED, 0x80000045, {}},
        {{}, sim::NotFound, 0x8000004c, {}},
    };
    const auto file = OpenLocked();
    for (const auto& second : cases) {
        driver.On(0x646, [&](sim::Exchange& exchange) {
            exchange.Reply(exchange.room.empty() ? Bytes(4) : second.reply);
            return exchange.room.empty() ? S_OK : second.hr;
        });
        EXPECT_EQ(MetaInfoOf(*file, second.code), second.expected);
    }
}

TEST_F(EncryptedFileTest, WhatTheDriverDoesNotServeFailsAndSendsNothing) {
    const auto opened = OpenLocked();
    const auto plain = FromEvent(FileEvent());
    const auto copy = FromCopy(sim::Event(22, 1));
    const Bytes key = Hex("a1a2a3a4");
    driver.ClearRequests();

    for (IEncryptedFile* file : std::initializer_list<IEncryptedFile*>{opened.get(), plain.get(), copy.get()}) {
        Status status;
        EXPECT_CODE(file->SetEncryptionKey(Range(key), Range(key), status), 0x8000004b);
        EXPECT_CODE(file->ApplyEncryptionKey(Range(key), status), 0x8000004b);
        EXPECT_CODE(file->GetFileStatus(status), 0x8000004b);
    }
    EXPECT_EQ(MetaInfoOf(*plain, 0x8000004b), Bytes());
    EXPECT_CODE(plain->UpdateMetaInfo(Range(key)), 0x8000004b);
    EXPECT_CODE(copy->DecryptDestination(), 0x8000004b);

    EXPECT_EQ(driver.Requests(), Requests());
    EXPECT_EQ(host.tracer.Count(300, "HRESULT = 0x80004001. QRT_SetFileEncryptedStateEx failed"), 5u);
    EXPECT_EQ(host.tracer.Count(300, "HRESULT = 0x80004001. QRT_SetFileEncryptedState failed"), 1u);
}

TEST_F(EncryptedFileTest, ACopyYieldsItsSource) {
    const std::pair<Bytes, std::wstring> cases[] = {
        {Bytes().TerminatedText(L"\\Device\\HarddiskVolume1\\a.txt"), L"C:\\a.txt"},
        {Bytes().TerminatedText(L"text"), L"text"},
        {Bytes().Text(L"text"), L"text"},
        {Bytes(), L""},
    };
    for (const auto& [parameter, source] : cases) {
        EncryptedFileSourceInfo info = {L"earlier"};
        EXPECT_OK(FromCopy(sim::Event(22, 1, 7).With(0x388, parameter))->GetSourceInfo(info));
        EXPECT_EQ(std::wstring(info.source.view()), source);
    }
    EncryptedFileSourceInfo info;
    EXPECT_CODE(FromCopy(sim::Event(22, 1))->GetSourceInfo(info), 0x8000004c);
}

TEST_F(EncryptedFileTest, ACopyYieldsItsStatus) {
    const struct {
        sim::Event event;
        uint32_t code;
        std::pair<uint32_t, uint32_t> statusAndReason;
    } cases[] = {
        {sim::Event(22, 1).Word(901, 0), 0, {2, 0}},
        {sim::Event(22, 1).Word(901, 5), 0, {1, 5}},
        {sim::Event(22, 1).With(901, Hex("000000")), 0x80000040, {9, 9}},
        {sim::Event(22, 1), 0x8000004c, {9, 9}},
    };
    for (const auto& [event, code, statusAndReason] : cases) {
        Status status;
        FailureReason reason;
        status.value = reason.value = 9;
        EXPECT_CODE(FromCopy(event)->GetDestinationStatus(status, reason), code);
        EXPECT_EQ(std::pair(status.value, reason.value), statusAndReason);
    }
}

TEST_F(EncryptedFileTest, OtherEventsAreNoCopies) {
    for (const sim::Event& event : {sim::Event(22, 2), sim::Event(3, 1)}) {
        oxa::objptr_t<IEncryptedFileCopyDetector> detector;
        EXPECT_CODE(oxa::TryQueryInterface(FromEvent(event).get(), detector), 0x80000001);
    }
}

TEST_F(EncryptedFileTest, TheFactoryRefusesWhatItCannotUse) {
    oxa::objptr_t<IEncryptedFile> file;
    EXPECT_CODE(factory->CreateEncryptedFileFromIo(nullptr, file.put()), 0x80000046);
    EXPECT_CODE(factory->CreateEncryptedFileFromEvent(nullptr, file.put()), 0x80000046);

    // The file of an event has no handle.
    const auto files = host.Create<zorv::IFileFactory>(zorv::class_id::FileFactory);
    Handle(FileEvent(), [&](zorv::IEvent089& event) {
        oxa::objptr_t<oxa::IIO> io;
        ASSERT_OK(files->OpenFile(&event, 0, io.put()));
        EXPECT_CODE(factory->CreateEncryptedFileFromIo(io.get(), file.put()), 0x80000001);
    });

    ScriptedHandler& handler = NewHandler();
    handler.onAsync = [&](zorv::IEvent089& event) {
        EXPECT_CODE(factory->CreateEncryptedFileFromEvent(&event, file.put()), 0x80000040);
    };
    SubmitNonBlocking(NewClient(), handler, {22, 1, 0});
    logger.Raise(sim::Event(22, 1));
    logger.AwaitDelivery();
    EXPECT_EQ(handler.asyncCalls, 1u);
    EXPECT_FALSE(file);
}

} // namespace
