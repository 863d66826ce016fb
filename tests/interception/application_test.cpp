#include "application_test.h"

namespace {

using namespace zorv;
using oxa::objptr_t;
using sim::Words;

TEST_F(ApplicationTest, EachGenerationRegistersAndMakesItsOwnInterceptor) {
    const auto interceptor085 =
        Take<IInterceptor085>(Take<IApplication085>(host.Service<IApplicationFactory085>(),
                                                    &IApplicationFactory085::RegisterApplication, 1, 50, 2, 7),
                              &IApplication085::CreateInterceptor);
    const auto interceptor089 =
        Take<IInterceptor089>(Take<IApplication089>(host.Service<IApplicationFactory089>(),
                                                    &IApplicationFactory089::RegisterApplication, 2, 50, 2, 7),
                              &IApplication089::CreateInterceptor);
    const auto interceptor0810 = Take<IInterceptor0810>(
        Take<IApplication0810>(host.Service<IApplicationFactory0810>(),
                               &IApplicationFactory0810::RegisterApplication0810, 3, 50, 2, 7, 9),
        &IApplication0810::CreateInterceptor);
    const auto interceptor0811 = InterceptorOf(Take<IApplication0811>(
        host.Service<IApplicationFactory0811>(), &IApplicationFactory0811::RegisterApplication, 4, 50, 2, 7, 9));

    EXPECT_EQ(
        driver.Requests(0x3ec),
        (Requests{Wire(0x3ec, Words({32, 1, 1, 2, 50, 0, 0, 0})), Wire(0x3ec, Words({32, 1, 2, 2, 50, 0, 0, 0})),
                  Wire(0x3ec, Words({32, 1, 3, 2, 50, 0, 0, 0})), Wire(0x3ec, Words({32, 1, 4, 2, 50, 7, 9, 0}))}));
    EXPECT_EQ(host.tracer.Count(600, "Message dispatcher created"), 1u);

    // Only the interceptors hold the applications by now.
    const auto submit = [](const auto& interceptor) {
        objptr_t<IFilter> filter;
        ASSERT_OK(interceptor->CreateFilter(filter.put()));
        EXPECT_OK(interceptor->SubmitFilter(filter.get(), nullptr));
    };
    submit(interceptor085);
    submit(interceptor089);
    submit(interceptor0810);
    submit(interceptor0811);
    std::vector<uint32_t> owners;
    for (const auto& filter : applications.Filters())
        owners.push_back(filter.appId);
    EXPECT_EQ(owners, (std::vector<uint32_t>{0x101, 0x102, 0x103, 0x104}));
}

TEST_F(ApplicationTest, TheObjectsAnswerTheirPublishedIds) {
    const auto application = Register();
    const auto interceptor = InterceptorOf(application);
    const auto filter = Take<IFilter>(interceptor, &IInterceptor0811::CreateFilter);
    const auto schedule = Take<IWeekSchedule>(filter, &IFilter::GetSchedule);
    const auto list = Take<IPidList>(interceptor, &IInterceptor0811::CreatePidList);
    const std::pair<oxa::IObject*, std::vector<uint32_t>> cases[] = {
        {application.get(), {0x07502174, 0x0ee66d5f, 0xc7d8ff21, 0xb0dfcfb7, 0xff7208e2}},
        {interceptor.get(), {0x086f3946, 0xe661586a, 0x01d9756d, 0x0f0091b9, 0x7807a12f}},
        {filter.get(), {0x5e57ca22, 0x57e18609, 0x45890c0b, 0xb059ab0e, 0xfa57b695}},
        {schedule.get(), {0x65171a0f}},
        {list.get(), {0xe5b5b019, 0x7e5ba37d}},
    };

    objptr_t<oxa::IObject> answer;
    for (const auto& [object, ids] : cases) {
        for (const uint32_t id : ids)
            EXPECT_OK(object->QueryInterface(id, answer.put_void())) << std::hex << id;
    }
}

TEST_F(ApplicationTest, ItsRequestsCarryItsIdAndFailuresAreMapped) {
    auto application = Register();
    uint32_t value = 0;
    driver.ClearRequests();

    EXPECT_OK(application->GetApplicationId(&value));
    EXPECT_EQ(value, 0x101u);
    EXPECT_OK(application->QueryApplicationValue(&value));
    EXPECT_EQ(value, sim::Applications::ApplicationValue);
    EXPECT_CODE(application->QueryApplicationValue(nullptr), 0x80000046);
    EXPECT_CODE(application->GetCollections(nullptr), 0x80000046);
    EXPECT_OK(application->SaveFiltersPermanently());
    driver.Fail(0x3fd, E_ACCESSDENIED);
    EXPECT_CODE(application->ResetVerdictCache(), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(600, "zorvpp\tReset verdict cache for application = 257"));
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070005. "));
    application.reset();

    const sim::Bytes id = Words({0x101, 0});
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x404, id), Wire(0x3fc, id), Wire(0x3fd, id), Wire(0x3eb, id)}));
}

TEST_F(ApplicationTest, AFailedRegistrationLeavesNothingInTheDriver) {
    Register();
    const auto factory = host.Service<IApplicationFactory085>();
    const auto attempt = [&] {
        objptr_t<IApplication085> application;
        const ResultCode code = factory->RegisterApplication(1, 2, 3, 4, application.put());
        EXPECT_EQ(oxa::Failed(code), !application);
        EXPECT_EQ(applications.Registered().size(), application ? 1u : 0u);
    };

    EXPECT_GT(FailEachInTurn(host.allocator.failure, attempt), 0u);
    EXPECT_GT(FailEachInTurn(host.locator.failure, attempt), 1u);
    driver.Fail(0x3ec, E_FAIL);
    attempt();
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80004005. QRT_AgApplicationRegisterEx failed"));
}

} // namespace
