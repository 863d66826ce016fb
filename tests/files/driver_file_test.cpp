#include "support/interception_test.h"
#include "support/temp_folder.h"

#include "sim/driver/files.h"
#include "sim/driver/logger.h"

#include <zorv/file.h>
#include <zorv/name_mapper.h>

#include <array>
#include <thread>

namespace {

using namespace zorv;
using oxa::SeekOrigin;
using sim::Bytes;
using sim::FileContext;
using sim::Words;

constexpr const wchar_t* Name = LR"(\Device\HarddiskVolume71\a.txt)";

/// A blocking event that the host made: its own, or a wrapper around one of the library's, which passes on every call
/// and every query that it does not answer itself. Its memory is nothing like that of the library's events.
class HostEvent : public sim::ScopedObject<oxa::Generations<ISyncEvent, IEvent089, IEvent085>> {
public:
    explicit HostEvent(IEvent089* inner = nullptr) : m_inner(inner) {}

    ResultCode OXA_CALL QueryInterface(oxa::InterfaceId id, void** out) override {
        const ResultCode code = ScopedObject::QueryInterface(id, out);
        return code == oxa::result::InterfaceNotSupported && m_inner ? m_inner->QueryInterface(id, out) : code;
    }

    ResultCode OXA_CALL GetInfo(EventInfo& info) const override {
        return Pass([&](IEvent089& e) { return e.GetInfo(info); });
    }
    ResultCode OXA_CALL GetSequenceNo(uint64_t& no) const override {
        return Pass([&](IEvent089& e) { return e.GetSequenceNo(no); });
    }
    ResultCode OXA_CALL GetFunctionId(FunctionID& id) const override {
        return Pass([&](IEvent089& e) { return e.GetFunctionId(id); });
    }
    ResultCode OXA_CALL GetParam(uint32_t id, const void*& value, uint32_t& size) const override {
        return Pass([&](IEvent089& e) { return e.GetParam(id, value, size); });
    }
    ResultCode OXA_CALL GetProcessingType(ProcessingType::ProcessingType& type) const override {
        return Pass([&](IEvent089& e) { return e.GetProcessingType(type); });
    }
    ResultCode OXA_CALL Pend(uint32_t ms) override {
        return Pass([&](IEvent089& e) { return e.Pend(ms); });
    }
    ResultCode OXA_CALL Postpone(bool impersonate) override {
        return Pass([&](IEvent089& e) { return e.Postpone(impersonate); });
    }
    ResultCode OXA_CALL ImpersonateImmediately() override {
        return Pass([&](IEvent089& e) { return e.ImpersonateImmediately(); });
    }
    ResultCode OXA_CALL IsImpersonating(bool& impersonating) const override {
        return Pass([&](IEvent089& e) { return e.IsImpersonating(impersonating); });
    }
    ResultCode OXA_CALL AddReplyTargetVerdict(const TargetVerdict& verdict) override {
        return Pass([&](IEvent089& e) { return e.AddReplyTargetVerdict(verdict); });
    }
    ResultCode OXA_CALL ResetReplyTargetVerdict(uint32_t type) override {
        return Pass([&](IEvent089& e) { return e.ResetReplyTargetVerdict(type); });
    }
    ResultCode OXA_CALL Reply(BasicVerdict::BasicVerdict verdict) override {
        return Pass([&](IEvent089& e) { return e.Reply(verdict); });
    }
    ResultCode OXA_CALL PreReply(BasicVerdict::BasicVerdict verdict, uint32_t ms) override {
        return Pass([&](IEvent089& e) { return e.PreReply(verdict, ms); });
    }
    ResultCode OXA_CALL SetUserPtrContext(void* context) override {
        return Pass([&](IEvent089& e) { return e.SetUserPtrContext(context); });
    }
    ResultCode OXA_CALL GetUserPtrContext(void*& context) override {
        return Pass([&](IEvent089& e) { return e.GetUserPtrContext(context); });
    }
    ResultCode OXA_CALL SetUserObjectContext(oxa::IObject* context) override {
        return Pass([&](IEvent089& e) { return e.SetUserObjectContext(context); });
    }
    ResultCode OXA_CALL GetUserObjectContext(oxa::IObject*& context) override {
        return Pass([&](IEvent089& e) { return e.GetUserObjectContext(context); });
    }
    ResultCode OXA_CALL RevertImpersonation() override {
        return Pass([&](IEvent089& e) { return e.RevertImpersonation(); });
    }
    ResultCode OXA_CALL PreReplyAndDeferHandlers(BasicVerdict::BasicVerdict verdict, uint32_t ms) override {
        return Pass([&](IEvent089& e) { return e.PreReplyAndDeferHandlers(verdict, ms); });
    }
    bool OXA_CALL IsSynchronous() const override { return true; }
    const QRTIF_MULEVENT_HDR* OXA_CALL GetMessageHeader() const override {
        return m_inner ? AsSyncEvent(m_inner)->GetMessageHeader() : nullptr;
    }
    ResultCode OXA_CALL DeferRemainingHandlers() override {
        return Pass([&](IEvent089& e) { return AsSyncEvent(&e)->DeferRemainingHandlers(); });
    }

private:
    template <class Call>
    ResultCode Pass(Call call) const {
        return m_inner ? call(*m_inner) : oxa::result::NotSupported;
    }

    /// Where one of the library's events keeps its fields.
    std::array<uint8_t, 4096> m_unrelated = {};
    IEvent089* m_inner;
};

class FileFactoryTest : public InterceptionTest {
protected:
    FileFactoryTest() {
        kernelNames.AddDrive(L'K', LR"(\Device\HarddiskVolume71)");
        files.Put(Name, Sample());
    }
    ~FileFactoryTest() override {
        file.reset();
        EXPECT_EQ(files.OpenHandles(), handlesLeft);
    }

    static sim::Files::File Sample() {
        return {.content = Bytes::From("0123456789", 10),
                .attributes = 0x21,
                .creationTime = 0x1'0000'0001,
                .lastAccessTime = 0x2'0000'0002,
                .lastWriteTime = 0x3'0000'0003,
                .md5 = Bytes(16, 0x5d)};
    }

    void OpenByName() { ASSERT_OK(factory->OpenFileByKernelName(Name, 1, file.put())); }
    void OpenFrom(const sim::Event& event) {
        Handle(event, [&](IEvent089& raised) { EXPECT_OK(factory->OpenFile(&raised, 0, file.put())); });
    }

    template <class Interface>
    oxa::objptr_t<Interface> As() const {
        return oxa::QueryInterface<Interface>(file.get());
    }

    std::string Read(uint32_t size) const {
        std::string text(size, '?');
        uint32_t read = 0;
        EXPECT_OK(file->Read(text.data(), size, read));
        return text.substr(0, read);
    }

    int64_t Position() const {
        uint64_t position = 0;
        EXPECT_OK(file->GetPosition(position));
        return position;
    }

    std::wstring Path() const {
        oxa::types::wstring_t path;
        EXPECT_OK(As<IFileProperties>()->GetPath(path));
        return std::wstring(path.view());
    }

    sim::Files& files = driver.Use<sim::Files>();
    size_t handlesLeft = 0;
    // The shared mapper registers its application now, and not amid the requests that a test counts.
    const oxa::objptr_t<oxa::IObject> mapper = host.Service<IFileNameMapper>();
    const oxa::objptr_t<IFileFactory> factory = host.Create<IFileFactory>(class_id::FileFactory);
    oxa::objptr_t<oxa::IIO> file;
};

// What both kinds of file have in common.

struct Kind {
    bool ofEvent;
    uint32_t read, size, information, identity, changeRecord, status, update;

    friend void PrintTo(const Kind& kind, std::ostream* stream) { *stream << (kind.ofEvent ? "event" : "direct"); }
};

class DriverFileTest : public FileFactoryTest, public testing::WithParamInterface<Kind> {
protected:
    DriverFileTest() { kind.ofEvent ? OpenFrom(FileEvent().Name(0x0b, Name)) : OpenByName(); }

    const Kind kind = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Both, DriverFileTest,
                         testing::Values(Kind{true, FileContext(0), FileContext(3), FileContext(9), FileContext(0xe),
                                              FileContext(0xf), FileContext(0x11), FileContext(0x12)},
                                         Kind{false, 0x98, 0x9b, 0x9d, 0xd6, 0xd6, 0x610, 0x611}),
                         testing::PrintToStringParamName());

TEST_P(DriverFileTest, ReadsInPiecesWithOneRequestEachAndSeeks) {
    EXPECT_EQ(Read(4), "0123");
    EXPECT_EQ(Read(40), "456789");
    EXPECT_EQ(Read(4), "");
    EXPECT_EQ(driver.Requests(kind.read).size(), 3u);

    uint64_t position = 0;
    EXPECT_OK(file->Seek(SeekOrigin::End, -3, &position));
    EXPECT_EQ(position, 7u);
    EXPECT_OK(file->Seek(SeekOrigin::Current, -1, nullptr));
    EXPECT_EQ(Read(2), "67");
    EXPECT_CODE(file->Seek(SeekOrigin(3), 1, &position), 0x80000046);

    EXPECT_CODE(file->Seek(SeekOrigin::Current, -9, nullptr), kind.ofEvent ? 0x80000059 : 0);
    EXPECT_EQ(Position(), kind.ofEvent ? 8 : -1);
    EXPECT_OK(file->Seek(SeekOrigin::Begin, -5, nullptr));
    EXPECT_EQ(Position(), -5);
}

TEST_P(DriverFileTest, DescribesTheFileAndRefusesToChangeIt) {
    const auto properties = As<IFileProperties>();
    uint32_t word = 0;
    uint64_t size = 0;
    oxa::datetime_t created, accessed, written;
    FileID id;

    EXPECT_EQ(Path(), LR"(K:\a.txt)");
    EXPECT_OK(properties->GetAttributes(word));
    EXPECT_OK(properties->GetSize(size));
    EXPECT_OK(properties->GetCreationTime(created));
    EXPECT_OK(properties->GetLastAccessTime(accessed));
    EXPECT_OK(properties->GetLastWriteTime(written));
    EXPECT_EQ((std::vector<uint64_t>{word, size, created.Ticks(), accessed.Ticks(), written.Ticks()}),
              (std::vector<uint64_t>{0x21, 10, 0x1'0000'0001, 0x2'0000'0002, 0x3'0000'0003}));
    EXPECT_OK(As<IFileIdProvider>()->GetFileID(id));
    EXPECT_EQ(id, (FileID{1, {2, 3}}));

    oxa::hash::md5_t digest;
    EXPECT_CODE(As<IFileHash>()->GetMD5(digest), kind.ofEvent ? 0x80000042 : 0);
    EXPECT_EQ(digest.bytes[15], kind.ofEvent ? 0 : 0x5d);

    const auto mode = As<IFileMode>();
    EXPECT_OK(mode->GetSupportedModes(word));
    EXPECT_EQ(word, 1u);
    EXPECT_OK(mode->SetMode(1));
    for (const ResultCode code : {mode->SetMode(2), file->Write("x", 1, word), file->SetSize(0), file->Flush(),
                                  properties->SetAttributes(0), properties->SetCreationTime(created),
                                  properties->SetLastWriteTime(created), properties->SetLastAccessTime(created)})
        EXPECT_CODE(code, 0x80000042);
    EXPECT_EQ(oxa::QueryInterface<oxa::IObject>(mode.get()).get(), file.get());
}

TEST_P(DriverFileTest, TheChangeRecordIsFilledWhateverItsFlagsAnswer) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0x800, 0}, {0, 1}, {0x2800, 0x80000042}};
    for (const auto& [flags, expected] : cases) {
        files.Put(Name, {.content = {}, .changeFlags = flags});
        FileChangeInfo info;
        EXPECT_CODE(As<IFileChangeInfoProvider>()->GetFileChangeInfo(info), expected);
        EXPECT_EQ(info, (FileChangeInfo{{1, {2, 3}}, 4}));
    }
}

TEST_P(DriverFileTest, StatusesShareOneWordAndChangeOnlyTheirOwnBits) {
    files.Put(Name, {.content = {}, .status = 0xf'0000'0100});
    const auto trust = As<IFileTrustStatus>();
    const auto flags = As<IFileFlags>();
    const auto whitelist = As<IFileWhitelistStatus>();
    const auto statuses = [&] {
        IFileTrustStatus::SourceStatus source;
        IFileTrustStatus::TrustedStatus trusted;
        IFileWhitelistStatus::Status listed;
        uint32_t word = 0;
        EXPECT_OK(trust->GetUntrustedSourceStatus(source));
        EXPECT_OK(trust->GetTrustedStatus(trusted));
        EXPECT_OK(whitelist->GetStatus(listed));
        EXPECT_OK(flags->GetFlags(word));
        return Words({source.value, trusted.value, listed.value, word});
    };

    EXPECT_OK(trust->SetTrustedStatus(trusted_file_status::Trusted));
    EXPECT_OK(whitelist->SetStatus(file_whitelist_status::Enum(0xe)));
    EXPECT_EQ(statuses(), Words({0, 1, 2, 0x144}));

    EXPECT_OK(trust->SetUntrustedSourceStatus(untrusted_source_status::UntrustedSource));
    EXPECT_OK(trust->SetTrustedStatus(trusted_file_status::Enum(2)));
    EXPECT_OK(flags->UpdateFlags(0x21, 0x101));
    EXPECT_EQ(statuses(), Words({1, 0, 3, 0x63}));
    EXPECT_EQ(files.Get(Name).status, 0xf'0000'0063u);
}

TEST_P(DriverFileTest, ShortOrFailedRepliesLeaveTheOutputsUntouched) {
    // Room for any of the outputs.
    union Output {
        FileChangeInfo info;
        FileID id;
        uint64_t size;
        uint32_t word;
        oxa::datetime_t time;
    } out = {{{7, {7, 7}}, 7}};
    const struct {
        uint32_t command;
        uint32_t shortSize;
        std::function<ResultCode()> call;
    } cases[] = {
        {kind.size, 7, [&] { return file->GetSize(out.size); }},
        {kind.size, 7, [&] { return file->Seek(SeekOrigin::End, 0, &out.size); }},
        {kind.information, 35, [&] { return As<IFileProperties>()->GetAttributes(out.word); }},
        {kind.information, 35, [&] { return As<IFileProperties>()->GetLastWriteTime(out.time); }},
        {kind.identity, 11, [&] { return As<IFileIdProvider>()->GetFileID(out.id); }},
        {kind.changeRecord, 15, [&] { return As<IFileChangeInfoProvider>()->GetFileChangeInfo(out.info); }},
        {kind.status, 4, [&] { return As<IFileFlags>()->GetFlags(out.word); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        driver.Shorten(row.command, row.shortSize);
        EXPECT_CODE(row.call(), row.command == 0xd6 ? 0x8000004b : 0x80010100);
        driver.Fail(row.command, E_ACCESSDENIED);
        EXPECT_CODE(row.call(), 0x80000045);
        driver.Heal(row.command);
        EXPECT_EQ(Bytes::From(&out, sizeof out), Words({7, 7, 7, 7}));
    }

    driver.Fail(kind.update, E_FAIL);
    EXPECT_CODE(As<IFileFlags>()->UpdateFlags(1, 0), 0x8000004b);
    EXPECT_CODE(As<IFileTrustStatus>()->SetTrustedStatus(trusted_file_status::Trusted), 0x8000004b);

    char buffer[4];
    driver.Answer(kind.read, Bytes(5));
    EXPECT_CODE(file->Read(buffer, sizeof buffer, out.word), 0x80010100);
    driver.Fail(kind.read, E_ACCESSDENIED);
    EXPECT_CODE(file->Read(buffer, sizeof buffer, out.word), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(
        300, kind.ofEvent ? "EventFileIo::Read failed ! Started at "
                          : "Failed to read [4] from pseudo file. Native res: 80070005, OXA res: 80000045"));
    EXPECT_EQ(out.word, 7u);
    EXPECT_EQ(Position(), 0);
}

// The file of an event.

TEST_F(FileFactoryTest, AHandlerDecidesByTheContentAndAKeptFileStillSendsItsOwnMark) {
    constexpr const wchar_t* Other = LR"(\Device\HarddiskVolume71\other.txt)";
    files.Put(Other, {.content = Bytes(10, 'x')});
    oxa::objptr_t<oxa::IIO> kept;
    Intercept([&](IEvent089& event) {
        ASSERT_OK(factory->OpenFile(&event, 0, file.put()));
        Read(2) == "01" ? Deny(event) : Allow(event);
        if (!kept)
            kept = file;
    });

    const sim::Verdict first = events.Ask(FileEvent().Name(0x55, Name));
    EXPECT_TRUE(first.Denies());
    // More events than loop threads, so that the first one's thread is likely to take another.
    for (int count = 0; count < 40; ++count)
        EXPECT_FALSE(events.Ask(FileEvent().Name(0x55, Other)).Denies());

    file = kept;
    EXPECT_EQ(Read(2), "23");
    EXPECT_EQ(driver.Requests(FileContext(0)).back(), Wire(6, Words({first.Mark(), 0, 2, 0, 0})));
    EXPECT_EQ(Path(), LR"(K:\a.txt)");

    EXPECT_OK(As<IFileTrustStatus>()->SetTrustedStatus(trusted_file_status::NotTrusted));
    EXPECT_OK(As<IFileWhitelistStatus>()->SetStatus(file_whitelist_status::Status2));
    EXPECT_EQ(driver.Requests(FileContext(0x12)),
              (Requests{Wire(6, Words({first.Mark(), 0x12, 0, 0, 0}).U64(4).U64(0)),
                        Wire(6, Words({first.Mark(), 0x12, 0, 0, 0x10}).U64(0x60).U64(0x40))}));
}

TEST_F(FileFactoryTest, AHostsOwnBlockingEventIsRefusedAndItsWrapperAroundOneOfOursIsServed) {
    HostEvent own;
    EXPECT_CODE(factory->OpenFile(&own, 0, file.put()), 0x80000046);
    EXPECT_FALSE(file);
    EXPECT_EQ(own.References(), 0u);

    Handle(FileEvent().Name(0x55, Name), [&](IEvent089& event) {
        HostEvent wrapper(&event);
        ASSERT_OK(factory->OpenFile(&wrapper, 0, file.put()));
        EXPECT_EQ(wrapper.References(), 0u);
        EXPECT_EQ(Read(2), "01");
        EXPECT_EQ(Path(), LR"(K:\a.txt)");
    });
}

TEST_F(FileFactoryTest, APathWithoutAUserFormEndsAtItsTerminatorOrItsSize) {
    const std::pair<Bytes, std::wstring> cases[] = {
        {Bytes().Text(L"raw"), L"raw"},
        {Bytes().TerminatedText(L"raw").Text(L"rest"), L"raw"},
        {Bytes{0x41}, L""},
        {Bytes(), L""},
    };
    for (const auto& [parameter, expected] : cases) {
        OpenFrom(FileEvent().With(0x0b, parameter));
        EXPECT_EQ(Path(), expected);
    }

    OpenFrom(FileEvent());
    oxa::types::wstring_t path;
    EXPECT_CODE(As<IFileProperties>()->GetPath(path), 0x8000004c);
    EXPECT_CODE(factory->OpenFile(nullptr, 0, file.put()), 0x80000046);
}

TEST_F(FileFactoryTest, TheFileOfANonBlockingEventIsOpenedByItsName) {
    auto& logger = driver.Use<sim::Logger>();
    ResultCode code = 0;
    ScriptedHandler& handler = NewHandler();
    handler.onAsync = [&](IEvent089& event) { code = factory->OpenFile(&event, 2, file.put()); };
    Client& client = NewClient();
    oxa::objptr_t<IFilter> filter;
    ASSERT_OK(client.interceptor->CreateNonBlockingFilter(filter.put()));
    ASSERT_OK(filter->SetFunctionId(&FileFunction));
    ASSERT_OK(client.interceptor->SubmitFilter(filter.get(), &handler));

    const std::pair<sim::Event, uint32_t> cases[] = {
        {FileEvent(), 0x8000004c},
        {FileEvent().Name(0x0b, L""), 0x80000046},
        {FileEvent().With(0x0b, Bytes().Text(Name)).Word(0x99, 0x41414141), 0},
    };
    for (const auto& [event, expected] : cases) {
        logger.Raise(event);
        logger.AwaitDelivery();
        EXPECT_CODE(code, expected);
    }
    EXPECT_EQ(driver.Requests(0x97), Requests{Wire(0x97, Words({1, 7, 1, 0x28, 0, 0, 3}).Text(Name))});
}

// A file by name.

TEST_F(FileFactoryTest, NamesAndFlagsReachTheDriverAndEachOpenIsClosedOnce) {
    const TempFolder folder;
    const std::wstring path = folder.Write(L"b.txt");
    files.Put(sim::KernelNameOf(path), Sample());

    for (const uint32_t flags : {0, 2, 0xff})
        EXPECT_OK(factory->OpenFileByKernelName(Name, flags, file.put()));
    EXPECT_OK(factory->CreateFileW(path.c_str(), 2, 0, 1, 0, file.put()));
    EXPECT_EQ(Path(), path);

    Bytes accesses;
    for (const Bytes& request : driver.Requests(0x97))
        accesses.U32(sim::U32At(request, 16));
    EXPECT_EQ(accesses, Words({0, 0x80, 0x81, 1}));

    EXPECT_CODE(factory->CreateFileW((folder / L"missing").c_str(), 0, 0, 0, 0, file.put()), 0x80010102);
    EXPECT_CODE(factory->OpenFileByKernelName(LR"(\Device\Missing)", 1, file.put()), 0x80010102);
    EXPECT_CODE(factory->OpenFileByKernelName(LR"(C:\a.txt)", 1, file.put()), 0x80000046);
    EXPECT_TRUE(host.tracer.Has(300, R"(HRESULT = 0x80070057.  with file name = C:\a.txt)"));
    driver.Answer(0x97, Bytes(7, 1));
    EXPECT_CODE(factory->OpenFileByKernelName(Name, 1, file.put()), 0x80010100);
    EXPECT_EQ(driver.Requests(0x99).size(), 4u);
}

TEST_F(FileFactoryTest, AFailedCloseIsTraced) {
    OpenByName();
    driver.Fail(0x99, E_HANDLE);
    file.reset();
    handlesLeft = 1;
    EXPECT_TRUE(host.tracer.Has(300, "Close pseudo file failed. Native res: 80070006, OXA res: 80010101"));
}

TEST_F(FileFactoryTest, ACachedPropertyCostsOneRequestHoweverManyThreadsAsk) {
    constexpr uint32_t Threads = 8;
    OpenByName();
    const auto properties = As<IFileProperties>();
    uint32_t attributes = 0;
    driver.Fail(0x9d, E_FAIL, 1);
    EXPECT_CODE(properties->GetAttributes(attributes), 0x8000004b);

    std::atomic<uint32_t> asking = 0;
    const sim::Driver::Handler answer = driver.On(0x9d, [&](sim::Exchange& exchange) {
        EXPECT_TRUE(WaitUntil([&] { return asking == Threads; }));
        return answer(exchange);
    });
    std::vector<std::jthread> threads(Threads);
    std::ranges::generate(threads, [&] {
        return std::jthread([&] {
            uint32_t mine = 0;
            ++asking;
            EXPECT_OK(properties->GetAttributes(mine));
            EXPECT_EQ(mine, 0x21u);
        });
    });
    threads.clear();
    EXPECT_EQ(driver.Requests(0x9d).size(), 2u);

    oxa::datetime_t time;
    FileID id;
    for (int round = 0; round < 2; ++round) {
        EXPECT_OK(properties->GetCreationTime(time));
        EXPECT_OK(properties->GetLastWriteTime(time));
        EXPECT_OK(As<IFileIdProvider>()->GetFileID(id));
    }
    EXPECT_EQ(driver.Requests(0x9d).size(), 5u);
    EXPECT_EQ(driver.Requests(0xd6).size(), 1u);
}

} // namespace
