#include "input_test.h"

#include <thread>

namespace {

using namespace zorv;
using namespace zorv::secure_keyboard;
using sim::Hex;
using sim::Input;
using sim::Words;

class KeyboardTest : public InputTest {
protected:
    KeyClient a{log, "a "};
    KeyClient b{log, "b "};
    oxa::objptr_t<IInputManager> keyboard = host.Create<IInputManager>(class_id::KeyboardInputManager);
};

TEST_F(KeyboardTest, ClientsGetEachTransitionInOrderAndType0First) {
    ASSERT_OK(keyboard->RegisterClient(&b, client_type::Type1));
    ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
    EXPECT_EQ(Deliver(input.keyboard, {Input::Key(0x23), Input::Key(0x23, 1), Input::Key(0x117, 6)}),
              (Lines{"a down 23000000 01000000", "b down 23000000 01000000", "a up 23000000 00000000",
                     "b up 23000000 00000000", "a down 17010200 01000000", "b down 17010200 01000000"}));

    ASSERT_OK(keyboard->RegisterClient(&b, client_type::Type0));
    ASSERT_OK(keyboard->UnregisterClient(&a));
    EXPECT_EQ(Deliver(input.keyboard, {Input::Key(0x1d, 5)}), Lines(2, "b up 1d000400 00000000"));
    ASSERT_OK(keyboard->UnregisterClient(&b));
    EXPECT_EQ(b.References(), 0u);
}

// Another thread unregisters a client while the dispatcher is in its call, and registers it again before the pass has
// reached its end: the client gets that key once.
TEST_F(KeyboardTest, AClientRegisteredAgainDuringAPassGetsItsKeyOnce) {
    ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
    ASSERT_OK(keyboard->RegisterClient(&b, client_type::Type0));
    std::atomic<DWORD> renewer = 0;
    std::atomic<bool> renewerWaits = false;
    std::atomic<bool> renewed = false;
    const auto watch = SIM_REPLACE(library.Module(), WaitForSingleObject, [&](auto original, HANDLE object, DWORD ms) {
        if (GetCurrentThreadId() == renewer && ms == INFINITE && original(object, 0) == WAIT_TIMEOUT)
            renewerWaits = true;
        return original(object, ms);
    });
    std::jthread renewing;
    std::atomic<bool> aCalled = false;
    std::atomic<bool> bCalled = false;
    a.onKey = [&] {
        if (aCalled.exchange(true))
            return;
        renewing = std::jthread([&] {
            renewer = GetCurrentThreadId();
            EXPECT_OK(keyboard->UnregisterClient(&a));
            EXPECT_OK(keyboard->RegisterClient(&a, client_type::Type0));
            renewed = true;
        });
        // The unregistration waits for this call.
        EXPECT_TRUE(WaitUntil([&] { return renewerWaits.load(); }));
    };
    b.onKey = [&] {
        if (!bCalled.exchange(true)) {
            EXPECT_TRUE(WaitUntil([&] { return renewed.load(); }));
        }
    };
    input.keyboard.Post(Input::Key(0x23));
    ASSERT_TRUE(WaitUntil([&] { return renewed.load(); }));
    renewing.join();
    const Lines lines = Deliver(input.keyboard, {Input::Key(0x24)});
    EXPECT_EQ(lines, (Lines{"a down 23000000 01000000", "b down 23000000 01000000", "b down 24000000 01000000",
                            "a down 24000000 01000000"}));
    ASSERT_OK(keyboard->UnregisterClient(&a));
    ASSERT_OK(keyboard->UnregisterClient(&b));
}

TEST_F(KeyboardTest, TheDriversModeFollowsTheNewClientAndThenThoseThatRemain) {
    input.indicators = 2;
    ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
    ASSERT_OK(keyboard->RegisterClient(&b, client_type::Type1));
    ASSERT_OK(keyboard->UnregisterClient(&b));
    ASSERT_OK(keyboard->UnregisterClient(&b));
    ASSERT_OK(keyboard->SwitchLed(0x1d));
    ASSERT_OK(keyboard->UnregisterClient(&a));
    ASSERT_OK(keyboard->UnregisterClient(&a));
    EXPECT_EQ(driver.Requests(),
              (Requests{Wire(0x209), Wire(0x208, Hex("01")), Wire(0x20d, Words({1})), Wire(0x20d, Words({0})),
                        Wire(0x20d, Words({1})), Wire(0x20a, Words({0xd0000})), Wire(0x209), Wire(0x208, Hex("00")),
                        Wire(0x20a, Words({0xd0000}))}));
}

TEST_F(KeyboardTest, ALockKeyReachesTheDriverBeforeTheClients) {
    std::vector<uint16_t> seen;
    a.onKey = [&] { seen.push_back(input.indicators); };
    input.indicators = 2;
    ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
    Deliver(input.keyboard,
            {Input::Key(0x3a), Input::Key(0x3a, 1), Input::Key(0x3a, 2), Input::Key(0x45), Input::Key(0x46)});
    driver.Fail(0x20a, E_FAIL, 1);
    Deliver(input.keyboard, {Input::Key(0x3a)});
    EXPECT_EQ(seen, (std::vector<uint16_t>{6, 6, 6, 4, 5, 5}));
    EXPECT_TRUE(host.tracer.Has(300, "QRT_ZQKbdFlt_SetIndicatorsState failed with res = 80004005"));
}

TEST_F(KeyboardTest, TheTraceDoesNotTellWhatWasTyped) {
    const auto traceOf = [&](std::initializer_list<uint16_t> text) {
        host.tracer.Clear();
        EXPECT_OK(keyboard->RegisterClient(&a, client_type::Type0));
        for (const uint16_t key : text)
            EXPECT_EQ(Deliver(input.keyboard, {Input::Key(key), Input::Key(key, 1)}).size(), 2u);
        EXPECT_OK(keyboard->UnregisterClient(&a));
        return host.tracer.Text();
    };
    EXPECT_EQ(traceOf({0x19, 0x1e, 0x1f, 0x1f}), traceOf({0x02, 0x3a, 0x11, 0x20}));
    EXPECT_TRUE(host.tracer.Has(700, "KbdProtectedDispatcherThread finished. HRESULT = -2147023901"));
}

TEST_F(KeyboardTest, AShortReplyIsNoKeyAndAnOverflowingOneIs) {
    ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
    EXPECT_EQ(Deliver(input.keyboard, {Input::Key(0x10), {}, Hex("1100")}), Lines{"a down 10000000 01000000"});
    EXPECT_EQ(Deliver(input.keyboard, {Input::Key(0x12)}, sim::MoreData), Lines{"a down 12000000 01000000"});
}

TEST_F(KeyboardTest, AFailedOrShortIndicatorQueryDoesNotKeepTheKeyboardNorChangeItsLights) {
    input.indicators = 6;
    const std::function<void()> faults[] = {[&] { driver.Fail(0x209, E_FAIL); }, [&] { driver.Shorten(0x209, 2); }};
    for (const auto& fault : faults) {
        ASSERT_OK(keyboard->RegisterClient(&a, client_type::Type0));
        fault();
        EXPECT_OK(keyboard->UnregisterClient(&a));
        EXPECT_FALSE(input.keyboard.IsCapturing());
        EXPECT_EQ(driver.Requests(0x20a), Requests{});
        EXPECT_EQ(input.indicators, 6);
        driver.Heal(0x209);
    }
    EXPECT_EQ(host.tracer.Count(300, "QRT_ZQKbdFlt_QueryIndicatorsState failed"), 2u);
}

TEST_F(KeyboardTest, ARefusedRegistrationSendsNothing) {
    EXPECT_CODE(keyboard->RegisterClient(&a, client_type::Enum(2)), 0x80000046);
    EXPECT_CODE(keyboard->RegisterClient(nullptr, client_type::Type0), 0x80000046);
    const auto attempt = [&] { return keyboard->RegisterClient(&a, client_type::Type0); };
    services.states[L"zqkbdflt"] = SERVICE_START_PENDING;
    const auto denied = [&] {
        const ResultCode code = attempt();
        EXPECT_CODE(code, services.failure.HasStruck() ? 0x80000045 : 0x80000063);
    };
    EXPECT_EQ(FailEachInTurn(services.failure, denied), 3u);
    services.states.erase(L"zqkbdflt");
    EXPECT_CODE(attempt(), 0x80010100);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(KeyboardTest, CreationNeedsTheConnection) {
    host.locator.Withdraw(IDriverConnection::Id);
    EXPECT_CODE(host.Create(class_id::KeyboardInputManager, keyboard), 0x8000004c);
    EXPECT_TRUE(host.tracer.Has(300, "Can't get IDriverConnection"));
}

} // namespace
