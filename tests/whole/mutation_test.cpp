#include "mutator.h"

#include "support/blobs.h"
#include "support/interception_test.h"

#include "sim/driver/processes.h"
#include "sim/windows/registry.h"

#include <zorv/process.h>

namespace {

using namespace blobs;
using namespace zorv;
using oxa::objptr_t;
using sim::ListItem;
using Values = sim::ScopedKey::Values;

/// Every block of the library ends at a guard page, and each input is made to end with its block.
class MutationTest : public InterceptionTest {
protected:
    MutationTest() {
        heap.UseGuardPages();
        driver.StopRecording();
        host.environment.Set(L"SystemRoot", m_systemRoot.Path());
    }

    void MutateEventMessages();
    void MutateLoggerBatches();
    void MutateProcessLists();
    void MutateImageLoadRules();
    void MutateEarlyLaunchRules();
    void MutateJournals();

private:
    /// `feed` tells whether the library has accepted the input. A run in which it takes all or none shows nothing.
    void Repeat(const char* what, uint32_t rounds, const std::function<bool()>& feed) {
        uint32_t accepted = 0;
        for (uint32_t round = 0; round < rounds && !HasFailure(); ++round) {
            SCOPED_TRACE(testing::Message() << what << ", round " << round);
            host.tracer.Clear();
            accepted += feed();
        }
        EXPECT_GT(accepted, 0u) << what;
        EXPECT_LT(accepted, rounds) << what;
    }

    /// One of the values is damaged behind a checksum that is right.
    Values MutateOne(Values values) {
        Bytes& value = std::next(values.begin(), m_mutator.Below(values.size()))->second;
        value = Sealed(Bytes(sim::ByteView(m_mutator.Mutate(value, 4)).subspan(4)));
        return values;
    }

    /// Each kind of parameter gets its turn at the end.
    sim::Event SampleEvent() {
        sim::Event event = FileEvent()
                               .Word(0x500, 7)
                               .Name(0x0b, LR"(\Device\HarddiskVolume1\a.txt)")
                               .Name(0x0c, LR"(\Device\Mup\server\b)")
                               .With(0x501, sim::Hex("010203"));
        std::ranges::rotate(event.parameters, event.parameters.begin() + m_mutator.Below(4));
        return event;
    }

    Mutator m_mutator;
    sim::SystemRoot m_systemRoot;
};

/// Copies every byte that the event hands out.
void ReadAllOf(IEvent089& event) {
    EventInfo info;
    event.GetInfo(info);
    for (const uint32_t id : {0x0b, 0x0c, 0x309, 0x30a, 0x30b, 0x500, 0x501, 1001, 1002, 1006})
        ParamOf(event, id);
}

void ReadAndPostpone(IEvent089& event) {
    ReadAllOf(event);
    event.Postpone(false);
}

void MutationTest::MutateEventMessages() {
    constexpr uint32_t ReceiveBlockRoom = 1080;

    ScriptedHandler& handler = NewHandler(ReadAllOf);
    sim::Event::FilterRecord filter = Submit(NewClient(), handler);

    Repeat("event messages", 1000, [&] {
        // One that fills the receive block, or a long one, which gets a block of its own size.
        const uint32_t size = ReceiveBlockRoom + 100 * m_mutator.Below(2);
        filter.parameters = SampleEvent().parameters;
        for (sim::Event::Parameter& parameter : filter.parameters)
            parameter.flags |= 0x2;
        Bytes valid = FileEvent().For(filter).For(filter).PaddedTo(size).Encode(0);
        // The last filter's parameters, which end the message, may serve as the common ones too.
        if (m_mutator.Below(2) != 0) {
            const uint32_t records = sim::U32At(valid, 36);
            valid.SetU32(44, records + sim::U32At(valid, records) + 32).SetU32(48, filter.parameters.size());
        }
        Bytes message = m_mutator.Mutate(valid, 4);
        if (message.size() != size && m_mutator.Below(4) != 0)
            message.SetU32(4, message.size());

        const uint32_t calls = handler.syncCalls;
        events.Await(events.RaiseBytes(message));
        return handler.syncCalls != calls;
    });
    EXPECT_EQ(events.StrayReplies(), 0u);
}

void MutationTest::MutateLoggerBatches() {
    constexpr uint32_t BatchSize = 0x40000;

    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    ScriptedHandler& witness = NewHandler();
    handler.onAsync = ReadAndPostpone;
    handler.onPostponed = ReadAllOf;
    const sim::Event::FilterRecord filter = SubmitNonBlocking(client, handler);
    const sim::Event::FilterRecord witnessFilter = SubmitNonBlocking(client, witness);
    const size_t emptyFiller = FileEvent().With(0x600, {}).EncodeLogged(witnessFilter, 0).size();

    Repeat("logger batches", 300, [&] {
        Bytes records = SampleEvent().EncodeLogged(filter, logger.NewMark());
        const size_t last = records.size();
        records.Append(SampleEvent().EncodeLogged(filter, logger.NewMark()));
        const size_t validSize = records.size();
        records = m_mutator.Mutate(records);
        if (records.size() != validSize && m_mutator.Below(4) != 0)
            records.SetU32(last + 4, records.size() - last);

        // A sound record in front fills the batch buffer up, and must not suffer from what follows.
        const Bytes filling(BatchSize - records.size() - emptyFiller);
        const uint32_t calls = handler.asyncCalls;
        const uint32_t witnessed = witness.asyncCalls;
        logger.Post(std::move(FileEvent().With(0x600, filling).EncodeLogged(witnessFilter, 0).Append(records)));
        logger.AwaitDelivery();
        EXPECT_GT(witness.asyncCalls, witnessed);
        return handler.asyncCalls == calls + 2;
    });
    EXPECT_TRUE(WaitUntil([&] { return handler.postponedCalls == handler.asyncCalls; }));
}

void MutationTest::MutateProcessLists() {
    using namespace system_interceptors::process_manager;
    constexpr uint32_t RoomForGrowth = 2048;

    auto& processes = driver.Use<sim::Processes>();
    const auto manager = host.Create<IProcessManager>(class_id::ProcessManager);
    const auto tools = host.Service<IProcessTools>();
    std::vector<Bytes> items = {ListItem(4, Bytes().Text(L"C:\\")), ListItem(5, Bytes().TerminatedText(L"run"))};
    for (const uint32_t type : {2, 6, 10, 12, 14, 15, 16, 17})
        items.push_back(ListItem(type, Bytes(type == 12 ? 16 : 8, 0xee)));

    Repeat("process lists", 1000, [&] {
        Bytes valid = sim::ProcessRecord(8, L"a.exe").Append(sim::ProcessRecord(12, L"b.exe"));
        std::ranges::rotate(items, items.begin() + 1);
        for (const Bytes& item : items)
            valid.Append(item);
        const Bytes damaged = m_mutator.Mutate(valid);
        // Between the request for its size and the one for itself, the list grows until it fills the buffer.
        const Bytes probed = ListItem(1, Words({4}));
        const Bytes grown =
            Bytes(probed).Append(ListItem(7, Bytes(RoomForGrowth - 8 - damaged.size()))).Append(damaged);

        processes.SetLists({probed, grown});
        objptr_t<IProcessList> list;
        EXPECT_OK(tools->CreateProcessList(list.put()));
        for (ProcessListEntry entry; list && list->Next(entry) == 0;) {
        }

        processes.SetLists({probed, grown});
        objptr_t<IProcessEnumerator> enumerator;
        ResultCode code = manager->Enumerate(enumerator.put());
        for (objptr_t<IProcess> process; code == 0 && (code = enumerator->Next(process.put())) == 0;) {
            ProcessInformation information;
            EXPECT_OK(process->GetInformation(information));
        }
        return code == 1;
    });
}

Bytes HashElements() {
    return Md5Element(1, 11)
        .Append(Words({76, 1, Sha1, 20, 2, 28, 68}))
        .Append(Hash(2, 20))
        .Append(Hash(3, 20))
        .Append(Words({22, 33}));
}

void MutationTest::MutateImageLoadRules() {
    using namespace image_load_filter;

    const auto manager = host.Create<IDatabaseManager>(class_id::ImageLoadDatabaseManager);
    sim::ScopedKey key{R"(System\CurrentControlSet\Services\zorv\Parameters)"};

    Repeat("image-load rules", 400, [&] {
        key.Fill(MutateOne({{"ImageControlDatabase", Blob(2, 77, 66, 2, HashElements())}}));
        objptr_t<IFilterSet> set;
        objptr_t<IHashFilterSet> hashes;
        IHashFilterSet::Verdict verdict;
        EXPECT_OK(manager->CreateDatabase(set.put()));
        return set && set->GetHashFilters(hashes.put()) == 0 && hashes->Lookup(Key(3, Sha1, 20), verdict) == 0;
    });
}

void MutationTest::MutateEarlyLaunchRules() {
    using namespace driver_load_filter;

    const auto manager = host.Create<IFilterManager>(class_id::DriverLoadFilterManager);
    sim::ScopedKey key{R"(ELAM\Corvane Lab)"};
    const Bytes names = NameElement(2, LR"(\SYSTEMROOT\A.SYS)", 1).Append(NameElement(3, L"AB", 2));
    const Values valid = {{"Block0", Block(2, HashElements())},
                          {"Config", Blob(1, 77, 66, 1, Words({28, 0, 1, 16, Md5, 16, 1}))},
                          {"OneTimeRules", Blob(3, 0, 0, 1, Md5Element(4, 44).Append(names))}};

    Repeat("early-launch rules", 400, [&] {
        key.Fill(MutateOne(valid));
        objptr_t<IFilterSet> set;
        const bool accepted = manager->GetActiveFilterSet(set.put()) == 0;
        EXPECT_EQ(accepted, bool{set});
        return accepted;
    });
}

void MutationTest::MutateJournals() {
    using namespace driver_load_filter;

    sim::ScopedKey key{R"(System\CurrentControlSet\Services\edrun\Parameters\Journal)"};
    // Without the padding behind them, the sizes of the texts are small numbers.
    const Bytes entry = Action().SetU32(40, 4).SetU32(48, 6);
    const Values valid = {{"Digest", Digest(2)},
                          {"Block0", Block(1, entry)},
                          {"Block1", Block(2, Element(3).Append(Element(1, Words({7, 8, 9}))))}};

    Repeat("journals", 400, [&] {
        key.Fill(MutateOne(valid));
        objptr_t<IJournal> journal;
        if (host.Create(class_id::DriverLoadJournal, journal) != 0)
            return false;
        for (uint32_t index = 0; index < journal->GetEntryCount(); ++index) {
            ActionInformation action;
            FilterSetInformation load;
            journal->GetActionEntry(index, action);
            journal->GetFilterSetLoadEntry(index, load);
        }
        return true;
    });
}

TEST_F(MutationTest, NoDamagedInputIsReadPastItsEnd) {
    MutateEventMessages();
    MutateLoggerBatches();
    MutateProcessLists();
    MutateImageLoadRules();
    MutateEarlyLaunchRules();
    MutateJournals();
}

} // namespace
