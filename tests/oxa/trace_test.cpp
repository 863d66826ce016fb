#include "sim/host/tracer.h"

#include <oxa/rtl/string.h>
#include <oxa/rtl/trace.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace oxa;

std::string Written(const std::function<void(TraceStream&)>& write, bool refuseEnlargement = false) {
    sim::Tracer tracer;
    tracer.RefuseEnlargement(refuseEnlargement);
    {
        auto record = TraceRecord::Begin(&tracer, TraceLevel::Detail);
        TraceStream stream(record);
        write(stream);
    }
    return tracer.Records().at(0).text;
}

TEST(TraceTest, FieldsAreFormattedAsOnAStandardStream) {
    const std::pair<const char*, void (*)(TraceStream&)> cases[] = {
        {"-*******42|7", [](TraceStream& s) { s.Width(10).Fill('*') << std::internal << -42 << "|" << 7; }},
        {"-42  |", [](TraceStream& s) { s.Width(5) << std::left << -42 << '|'; }},
        {"   ab", [](TraceStream& s) { s.Width(5) << std::internal << L"ab"; }},
        {"0xff 0x0 010 10",
         [](TraceStream& s) {
             s << std::showbase << std::hex << 255u << " " << 0 << std::oct << " " << 8 << std::dec << " " << 10;
         }},
        {"ffffffff 123456789a",
         [](TraceStream& s) { s << std::hex << std::uppercase << -1 << " " << 0x123456789aull; }},
        {"-9223372036854775808", [](TraceStream& s) { s << INT64_MIN; }},
        {"(null)(null)",
         [](TraceStream& s) { s << static_cast<const char*>(nullptr) << static_cast<const wchar_t*>(nullptr); }},
        {"a?z 0x1230",
         [](TraceStream& s) { s << types::wstring_t(L"a\x0416z") << " " << reinterpret_cast<void*>(0x1230); }},
    };
    for (const auto& [expected, write] : cases)
        EXPECT_EQ(Written(write), expected);
}

TEST(TraceTest, ALongRecordFollowsItsBufferOrGivesUpItsText) {
    const auto write = [](TraceStream& stream) { stream << std::string(500, 'a') << std::wstring(2000, L'b') << "c"; };
    EXPECT_EQ(Written(write), std::string(500, 'a') + std::string(2000, 'b') + "c");
    EXPECT_EQ(Written(write, true), "");
}

TEST(TraceTest, ADisabledLevelCostsOneCallAndEvaluatesNothing) {
    struct : Implements<ITracer> {
        uint32_t OXA_CALL AddRef() override { return ++calls; }
        uint32_t OXA_CALL Release() override { return ++calls; }
        ResultCode OXA_CALL GetBuffer(TraceLevel, char**, uint32_t) override { return ++calls; }
        ResultCode OXA_CALL CommitBuffer(char*, uint32_t) override { return ++calls; }
        int calls = 0;
    } tracer;
    int evaluated = 0;

    OXA_TRACE(&tracer, TraceLevel::Event) << ++evaluated;
    OXA_TRACE(nullptr, TraceLevel::Event) << ++evaluated;
    EXPECT_EQ(tracer.calls, 1);
    EXPECT_EQ(evaluated, 0);
}

} // namespace
