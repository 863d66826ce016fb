#include "application_test.h"
#include "refuse_heap.h"

#include <rpc.h>

namespace {

using namespace zorv;
using oxa::objptr_t;
using sim::Bytes;
using sim::Words;

class FilterTest : public ApplicationTest {
protected:
    objptr_t<IFilter> Blocking() { return Take<IFilter>(interceptor, &IInterceptor0811::CreateFilter); }
    objptr_t<IFilter> NonBlocking() { return Take<IFilter>(interceptor, &IInterceptor0811::CreateNonBlockingFilter); }
    objptr_t<IPidList> PidList() { return Take<IPidList>(interceptor, &IInterceptor0811::CreatePidList); }

    /// The filter as the driver has it.
    sim::Applications::Filter Submit(const objptr_t<IFilter>& filter) {
        EXPECT_OK(interceptor->SubmitFilter(filter.get(), nullptr));
        return applications.Filters().back();
    }

    objptr_t<IInterceptor0811> interceptor = InterceptorOf(Register());
};

TEST_F(FilterTest, ParametersPidListsAndScheduleGiveTheExactRequest) {
    const auto filter = Blocking();
    const FunctionID function = {3, 0x12, 7};
    const uint32_t number = 0xaabbccdd;
    EXPECT_OK(filter->SetFunctionId(&function));
    EXPECT_OK(filter->SetProcessingType(0));
    EXPECT_OK(filter->SetTimeout(5000));
    EXPECT_OK(filter->SetOption(9));
    EXPECT_OK(filter->SetPersistentIdentifier(&Guid));
    EXPECT_OK(filter->SetInclusivePidList(PidList().get()));
    EXPECT_OK(filter->SetExclusivePidList(PidList().get()));
    EXPECT_OK(filter->AddParameter(0x0b, 4, 6, L"abc", 1));
    EXPECT_OK(filter->AddParameter(0xa2, 3, 4, &number, 2));
    EXPECT_OK(filter->AddParameter(0x17, 5, 0, nullptr, 0));
    EXPECT_OK(Take<IWeekSchedule>(filter, &IFilter::GetSchedule)->AddRangeByWeekMinute(60, 120));
    Submit(filter);

    const Bytes expected = Words({170, 7, 0x101, 9, 3, 0x12, 7, 0, 1, 5000, 0, 0, 0x302, 0x301, 112, 3})
                               .Append(GuidBytes())
                               .Append(Words({88, 0, 24, 2, 1, 0, 60, 120}))
                               .Append(Words({0x0b, 1, 4, 6}).Text(L"abc"))
                               .Append(Words({0xa2, 2, 3, 4, 0xaabbccdd, 0x17, 0, 5, 0}));
    EXPECT_EQ(driver.Requests(0x3f3), Requests{Wire(0x3f3, expected)});
    uint32_t id = 0;
    EXPECT_OK(filter->GetFilterId(&id));
    EXPECT_EQ(id, 0x201u);
    EXPECT_TRUE(host.tracer.Has(700, "Filter submitted:  filterId = 513 AppId = 101 HookId = 3 Major = 12 Minor = 7"));
}

TEST_F(FilterTest, AnUntouchedFilterSendsItsDefaults) {
    Submit(NonBlocking());
    EXPECT_EQ(driver.Requests(0x3f3),
              Requests{Wire(0x3f3, Words({88, 6, 0x101, 0, 0, 0, 0, 1, 0x08000000}).PadTo(56).U32(88).PadTo(88))});
}

TEST_F(FilterTest, EachFlagAndActionHasItsBit) {
    const struct {
        decltype(&IFilter::SetPersistent) set;
        decltype(&IFilter::IsPersistent) get;
        uint32_t bit;
    } flags[] = {
        {&IFilter::SetNonBlocking, &IFilter::IsNonBlocking, 0x08000000},
        {&IFilter::SetPersistent, &IFilter::IsPersistent, 0x00400000},
        {&IFilter::SetFlagBit30, &IFilter::GetFlagBit30, 0x40000000},
        {&IFilter::SetFlagBit31, &IFilter::GetFlagBit31, 0x80000000},
        {&IFilter::SetFlagBit26, &IFilter::GetFlagBit26, 0x04000000},
        {&IFilter::SetFlagBit28, &IFilter::GetFlagBit28, 0x10000000},
    };

    const auto filter = NonBlocking();
    for (const auto& flag : flags) {
        for (const bool value : {true, false}) {
            bool read = !value;
            EXPECT_OK((*filter.*flag.set)(value));
            EXPECT_OK((*filter.*flag.get)(&read));
            EXPECT_EQ(read, value);
            EXPECT_CODE(Submit(filter).flags, value ? flag.bit : 0);
        }
    }
    for (const auto& [action, bit] : {std::pair{0u, 0x20000u}, {1, 4}, {2, 0}, {3, 0}}) {
        EXPECT_OK(filter->SetAction(action));
        EXPECT_CODE(Submit(filter).flags, bit);
    }
}

TEST_F(FilterTest, ARefusedSetterChangesNothing) {
    const auto blocking = Blocking();
    EXPECT_OK(blocking->SetTimeout(1001));
    EXPECT_FALSE(host.tracer.Has(600, "too small"));
    EXPECT_OK(blocking->SetTimeout(1000));
    EXPECT_TRUE(host.tracer.Has(600, "Warning: Timeout value too small: 1000 appId = 257 filterId = 0"));
    EXPECT_CODE(blocking->SetTimeout(0), 0x80000046);
    EXPECT_CODE(blocking->SetNonBlocking(true), 0x80000042);
    EXPECT_CODE(blocking->SetPersistent(true), 0x80000042);
    EXPECT_CODE(blocking->AddParameter(1, 2, 0xfffffff0, &Guid, 3), 0x80000041);
    EXPECT_CODE(blocking->AddParameter(1, 2, 4, nullptr, 3), 0x80000046);
    {
        const auto noMemory = RefuseHeapToThisThread(library.Module());
        EXPECT_CODE(blocking->AddParameter(1, 2, 4, &Guid, 3), 0x80000041);
    }
    const auto submitted = Submit(blocking);
    EXPECT_EQ(std::tuple(submitted.flags, submitted.timeout, submitted.parameters.size()), std::tuple(1, 1000, 0));

    const auto nonBlocking = NonBlocking();
    uint32_t action = 0;
    EXPECT_CODE(nonBlocking->SetTimeout(5000), 0x80000040);
    EXPECT_CODE(nonBlocking->SetAction(2), 0x80000046);
    EXPECT_OK(nonBlocking->GetAction(&action));
    EXPECT_EQ(action, 3u);
}

TEST_F(FilterTest, APersistentFilterAlwaysHasAnIdentifier) {
    const auto filter = NonBlocking();
    const oxa::guid_t zero;
    {
        const auto localOnly = SIM_REPLACE(library.Module(), UuidCreate, [](auto create, UUID* id) -> RPC_STATUS {
            return create(id), RPC_S_UUID_LOCAL_ONLY;
        });
        EXPECT_CODE(filter->SetPersistent(true), 0x80000040);
        const auto submitted = Submit(filter);
        EXPECT_FALSE(submitted.IsPersistent());
        EXPECT_EQ(submitted.persistentId, Bytes(16));
    }

    EXPECT_OK(filter->SetPersistent(true));
    const Bytes created = Submit(filter).persistentId;
    EXPECT_NE(created, Bytes(16));
    EXPECT_OK(filter->SetPersistent(true));
    EXPECT_CODE(filter->SetPersistentIdentifier(&zero), 0x80000046);
    EXPECT_EQ(Submit(filter).persistentId, created);
}

TEST_F(FilterTest, RangesThatShareAMinuteMergeAndMoveToTheEnd) {
    const std::pair<std::vector<std::pair<uint16_t, uint16_t>>, Bytes> cases[] = {
        {{{100, 200}, {300, 400}, {200, 300}}, Words({24, 2, 1, 0, 100, 400})},
        {{{100, 200}, {201, 300}}, Words({32, 2, 2, 0, 100, 200, 201, 300})},
        {{{100, 200}, {500, 600}, {50, 250}}, Words({32, 2, 2, 0, 500, 600, 50, 250})},
        {{{100, 400}, {200, 300}}, Words({24, 2, 1, 0, 100, 400})},
        {{{600, 700}, {0, 10080}}, {}},
    };

    for (const auto& [ranges, block] : cases) {
        const auto filter = Blocking();
        const auto schedule = Take<IWeekSchedule>(filter, &IFilter::GetSchedule);
        for (const auto& [begin, end] : ranges)
            EXPECT_OK(schedule->AddRangeByWeekMinute(begin, end));
        EXPECT_EQ(Submit(filter).schedule, block);
    }
}

TEST_F(FilterTest, TheHourMaskCountsUntilThereIsARange) {
    const auto filter = Blocking();
    Bytes mask(21);
    EXPECT_OK(filter->GetWeekHourMask(mask.data()));
    EXPECT_EQ(mask, Bytes(21, 0xff));
    mask[20] = 0x7f;
    EXPECT_OK(filter->SetWeekHourMask(mask.data()));
    EXPECT_EQ(Submit(filter).schedule, Words({32, 1}).Append(mask).Zeros(3));

    const auto schedule = Take<IWeekSchedule>(filter, &IFilter::GetSchedule);
    EXPECT_OK(schedule->AddRangeByDayMinute(1, 30, 2, 40));
    EXPECT_OK(schedule->AddRangeByDayHourMinute(6, 23, 59, 0, 0, 0));
    EXPECT_EQ(Submit(filter).schedule, Words({32, 2, 2, 0, 1470, 2920, 10079, 0}));
}

TEST_F(FilterTest, APidListChangesASubmittedFilterAndNullTakesItAway) {
    const auto filter = Blocking();
    const auto list = PidList();
    const auto takes = [&](uint32_t processId) { return !applications.Matching(0, 0, 0, processId).empty(); };
    EXPECT_OK(filter->SetInclusivePidList(list.get()));
    Submit(filter);

    EXPECT_OK(list->Add(7));
    EXPECT_OK(list->Add(8));
    EXPECT_OK(list->Remove(8));
    EXPECT_TRUE(takes(7) && !takes(8));
    EXPECT_OK(list->Contains(7));
    EXPECT_OK(list->Clear());
    EXPECT_CODE(list->Contains(7), 1);

    EXPECT_OK(filter->SetInclusivePidList(nullptr));
    EXPECT_EQ(Submit(filter).inclusivePids, 0u);
}

TEST_F(FilterTest, APidListWithoutACollectionRefusesEverythingAndLeavesTheFilterAsItWas) {
    const auto filter = Blocking();
    const auto list = PidList();
    const auto access = oxa::query_interface_cast<IPidListCollectionAccess>(list);
    EXPECT_OK(filter->SetExclusivePidList(list.get()));

    EXPECT_CODE(access->SetCollection(filter.get()), 0x80000001);
    for (const ResultCode code :
         {list->Add(1), list->Remove(1), list->Clear(), list->Contains(1), filter->SetExclusivePidList(list.get())})
        EXPECT_CODE(code, 0x8000006b);
    EXPECT_EQ(Submit(filter).exclusivePids, 0x301u);
}

} // namespace
