#include "support/library_test.h"

#include "sim/driver/processes.h"

#include <zorv/process.h>

namespace {

using namespace system_interceptors::process_manager;
using namespace zorv;
using sim::Bytes;
using sim::ListItem;
using sim::ProcessRecord;
using sim::Words;

/// The image paths that a front delivers, and the code that ends the walk.
struct Walk {
    std::vector<std::wstring> paths;
    ResultCode end = 0;
};

class ProcessListTest : public LibraryTest {
protected:
    oxa::objptr_t<IProcessEnumerator> Enumerate() {
        oxa::objptr_t<IProcessEnumerator> enumerator;
        EXPECT_OK(manager->Enumerate(enumerator.put()));
        return enumerator;
    }

    oxa::objptr_t<IProcessList> List() {
        oxa::objptr_t<IProcessList> list;
        EXPECT_OK(tools->CreateProcessList(list.put()));
        return list;
    }

    static Walk WalkOf(IProcessEnumerator& enumerator) {
        Walk walk;
        for (oxa::objptr_t<IProcess> process; (walk.end = enumerator.Next(process.put())) == 0;) {
            oxa::types::wstring_t path;
            EXPECT_OK(process->GetImagePath(path));
            walk.paths.emplace_back(path.view());
        }
        return walk;
    }

    static Walk WalkOf(IProcessList& list) {
        Walk walk;
        for (ProcessListEntry entry; oxa::Succeeded(walk.end = list.Next(entry));)
            walk.paths.emplace_back(entry.imagePath.view());
        return walk;
    }

    sim::Processes& processes = driver.Use<sim::Processes>();
    oxa::objptr_t<IProcessManager> manager = host.Create<IProcessManager>(class_id::ProcessManager);
    oxa::objptr_t<IProcessTools> tools = host.Service<IProcessTools>();
};

const Bytes FullRecord = ListItem(1, Words({11}))
                             .Append(ListItem(2, Words({99})))
                             .Append(ListItem(7, sim::Hex("010203")))
                             .Append(ListItem(2, Words({12})))
                             .Append(ListItem(3, Bytes().TerminatedText(L"C:\\a rather long image.exe")))
                             .Append(ListItem(4, Bytes().Text(L"C:\\unterminated")))
                             .Append(ListItem(5, Bytes().TerminatedText(L"run").TerminatedText(L"hidden")))
                             .Append(ListItem(6, Words({6, 60})))
                             .Append(ListItem(10, Words({0xf0000010, 5})))
                             .Append(ListItem(12, Words({1, 2, 3, 4, 5})))
                             .Append(ListItem(14, Words({14, 140})))
                             .Append(ListItem(15, Words({15, 150})))
                             .Append(ListItem(16, sim::Hex("0105aa")))
                             .Append(ListItem(17, Words({17})));

TEST_F(ProcessListTest, BothFrontsWalkAGrowingListWhateverItsEnding) {
    const std::wstring large(3000, L'x');
    const std::vector<std::wstring> all = {L"first", large, L"last"};
    const struct {
        Bytes ending;
        size_t delivered;
        uint32_t enumeratorEnd;
        uint32_t listEnd;
    } cases[] = {
        {{}, 3, 1, 0x80000046},
        {Words({0}), 3, 1, 0x8000004b},
        {Words({0, 0, 1, 4, 9}), 3, 1, 0x8000004b},
        {Words({1, 5, 9}), 3, 0x8000004b, 0x8000004b},
        {Words({5, 0xfffffff8}), 2, 0x8000004b, 0x8000004b},
        // Fewer bytes than an item's head are padding.
        {sim::Hex("05"), 3, 1, 0x8000004b},
        {sim::Hex("0500"), 3, 1, 0x8000004b},
        {sim::Hex("050000"), 3, 1, 0x8000004b},
        {sim::Hex("01000000 ffffff"), 3, 1, 0x8000004b},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.ending);
        const Bytes small = ProcessRecord(1, all[0]);
        const Bytes grown =
            Bytes(small).Append(ProcessRecord(2, all[1])).Append(ProcessRecord(3, all[2])).Append(row.ending);
        const auto check = [&](const auto& front, uint32_t end) {
            // The second pass walks the same snapshot.
            processes.SetLists({small});
            for (int pass = 0; pass < 2; ++pass) {
                const Walk walk = WalkOf(*front);
                EXPECT_EQ(walk.paths, std::vector(all.begin(), all.begin() + row.delivered));
                EXPECT_CODE(walk.end, end);
                EXPECT_CODE(WalkOf(*front).end, end);
                EXPECT_OK(front->Reset());
            }
        };
        processes.SetLists({small, grown});
        check(Enumerate(), row.enumeratorEnd);
        processes.SetLists({small, grown});
        check(List(), row.listEnd);
    }
}

TEST_F(ProcessListTest, AProcessHasEveryFieldAndOutlivesItsEnumerator) {
    processes.SetLists({FullRecord});
    oxa::objptr_t<IProcess> process;
    ASSERT_OK(Enumerate()->Next(process.put()));

    const auto get = [&]<class T>(ResultCode (OXA_CALL IProcess::*getter)(T&)) {
        T value = 7;
        EXPECT_OK((*process.*getter)(value));
        return uint64_t{value};
    };
    ProcessInformation information;
    information.commandLine = oxa::types::wstring_t(&host.allocator);
    ASSERT_OK(process->GetInformation(information));
    const std::vector<uint64_t> expected = {11, 12, 60ull << 32 | 6, 0xf0000010, 140ull << 32 | 14, 150ull << 32 | 15,
                                            17, 0};
    EXPECT_EQ(expected, (std::vector{get(&IProcess::GetValue1), get(&IProcess::GetValue2), get(&IProcess::GetValue6),
                                     get(&IProcess::GetValue10), get(&IProcess::GetValue14), get(&IProcess::GetValue15),
                                     get(&IProcess::GetValue17), get(&IProcess::GetExtraValue)}));
    EXPECT_EQ(expected, (std::vector<uint64_t>{information.value1, information.value2, information.value6,
                                               information.value10, information.value14, information.value15,
                                               information.value17, information.extraValue}));
    EXPECT_EQ(information.imagePath.view(), L"C:\\a rather long image.exe");
    EXPECT_EQ(information.commandLine.get_allocator(), &host.allocator);

    oxa::types::wstring_t text;
    EXPECT_OK(process->GetStartingDirectory(text));
    EXPECT_EQ(text.view(), L"C:\\unterminated");
    EXPECT_OK(process->GetCommandLineW(text));
    EXPECT_EQ(text.view(), L"run");
    oxa::types::bytes_t bytes;
    EXPECT_OK(process->GetStartingUserId(bytes));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), sim::Hex("0105aa"));
    EXPECT_OK(process->GetDigest(bytes));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Words({1, 2, 3, 4}));
}

TEST_F(ProcessListTest, AnEntryKeepsNothingOfTheRecordBeforeAndShortItemsCountAsAbsent) {
    processes.SetLists({Bytes(FullRecord)
                            .Append(ListItem(1, Words({21})))
                            .Append(ListItem(2, sim::Hex("ffffff")))
                            .Append(ListItem(6, Words({6})))});
    const auto list = List();

    ProcessListEntry entry;
    ASSERT_OK(list->Next(entry));
    EXPECT_EQ(std::tuple(entry.value1, entry.value2, entry.value6), std::tuple(11u, 12u, 60ull << 32 | 6));
    EXPECT_EQ(entry.commandLine.view(), L"run");

    ASSERT_OK(list->Next(entry));
    EXPECT_EQ(std::tuple(entry.value1, entry.value2, entry.value6), std::tuple(21u, 0u, 0ull));
    EXPECT_TRUE(entry.imagePath.empty() && entry.startingDirectory.empty() && entry.commandLine.empty());
}

TEST_F(ProcessListTest, ItemsBeforeTheFirstProcessBelongToNone) {
    processes.SetLists({ListItem(2, Words({99}))
                            .Append(ListItem(4, Bytes().TerminatedText(L"stray")))
                            .Append(ProcessRecord(1, L"first"))
                            .Append(ProcessRecord(2, L"second"))});

    const auto enumerator = Enumerate();
    oxa::objptr_t<IProcess> process;
    ASSERT_OK(enumerator->Next(process.put()));
    uint32_t value = 7;
    EXPECT_OK(process->GetValue2(value));
    EXPECT_EQ(value, 0u);
    oxa::types::wstring_t text = L"left over";
    EXPECT_OK(process->GetStartingDirectory(text));
    EXPECT_EQ(text.view(), L"");
    EXPECT_OK(enumerator->Reset());
    EXPECT_EQ(WalkOf(*enumerator).paths, (std::vector<std::wstring>{L"first", L"second"}));

    const auto list = List();
    ProcessListEntry entry;
    ASSERT_OK(list->Next(entry));
    EXPECT_EQ(std::tuple(entry.value1, entry.value2), std::tuple(1u, 0u));
    EXPECT_TRUE(entry.startingDirectory.empty());
    EXPECT_OK(list->Reset());
    EXPECT_EQ(WalkOf(*list).paths, (std::vector<std::wstring>{L"first", L"second"}));
}

TEST_F(ProcessListTest, ANextThatRunsOutOfMemoryDoesNotSkipTheProcess) {
    processes.SetLists({Bytes(FullRecord).Append(ProcessRecord(2, L"second"))});
    const auto enumerator = Enumerate();
    oxa::objptr_t<IProcess> process;
    host.allocator.failure.Arm(1);
    EXPECT_CODE(enumerator->Next(process.put()), 0x80000041);
    EXPECT_EQ(WalkOf(*enumerator).paths.size(), 2u);

    const auto list = List();
    ProcessListEntry entry{.imagePath = oxa::types::wstring_t(&host.allocator), .startingDirectory{}, .commandLine{}};
    host.allocator.failure.Arm(1);
    EXPECT_CODE(list->Next(entry), 0x80000041);
    EXPECT_EQ(entry.value1, 0u);
    EXPECT_EQ(WalkOf(*list).paths.size(), 2u);
}

TEST_F(ProcessListTest, OnlyTheManagerTracesAFailedSnapshot) {
    driver.Fail(0xd, E_ACCESSDENIED);

    IProcessList* list = nullptr;
    EXPECT_CODE(tools->CreateProcessList(&list), 0x80000045);
    EXPECT_EQ(host.tracer.Count(300, ""), 0u);

    IProcessEnumerator* enumerator = nullptr;
    EXPECT_CODE(manager->Enumerate(&enumerator), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070005. "));
    EXPECT_TRUE(host.tracer.Has(300, "Failed to construct object; result = "));
    EXPECT_FALSE(list || enumerator);
}

} // namespace
