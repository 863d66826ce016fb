#include "support/results.h"

#include "sim/host/tracer.h"
#include "sim/windows/import_replacement.h"
#include "utils/errors.h"

#include <functional>

namespace {

using namespace zorv;

class ErrorsTest : public testing::Test {
protected:
    ResultCode Call(const std::function<void()>& body) { return Boundary(&tracer, body); }

    /// The one record, without the source positions.
    std::string TakeRecord() {
        const auto records = tracer.Records();
        tracer.Clear();
        std::string text = records.size() == 1 && records[0].level == 300 ? records[0].text : "";
        for (size_t at; (at = text.find(". At tests/utils/errors_test.cpp(")) != text.npos;)
            text.erase(at, text.find(") ", at) + 2 - at);
        return text;
    }

    sim::Tracer tracer;
};

TEST_F(ErrorsTest, TheBoundaryMapsAndTracesEachKindOfException) {
    struct Case {
        void (*raise)();
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {[] { throw oxa::contract::RequireViolation(L"r"); }, 0x80000073, "RequireViolation - r"},
        {[] { throw oxa::contract::InvariantViolation(L"i"); }, 0x80000074, "InvariantViolation - i"},
        {[] { throw oxa::contract::EnsureViolation(L"e"); }, 0x80000075, "EnsureViolation - e"},
        {[] { throw oxa::SystemException(result::NotFound, L"why"); }, 0x8000004c,
         "SystemException - why: 0x8000004c (Not found)"},
        {[] { throw oxa::ResultCodeException(0); }, 0x80000040, "ResultCodeException - 0x00000000 (No error)"},
        {[] { throw oxa::ResultCodeException(1); }, 1, "ResultCodeException - 0x00000001 (False)"},
        {[] { ThrowIfFailed(E_ACCESSDENIED, "No."); }, 0x80000045,
         "SystemException - 0x80000045 (Access denied)HRESULT = 0x80070005. No."},
        {[] { throw Win32Error(0); }, 0x80000040, "SystemException - 0x80000040 (Unexpected)GetLastError(): 0"},
        {[] {
             oxa::RuntimeError outer(L"outer");
             outer.SetNested(oxa::RuntimeError(L"inner"));
             outer.Rethrow();
         },
         0x80000072, "RuntimeError - outer;RuntimeError - inner"},
        {[] { throw oxa::RuntimeError(L"\x0416"); }, 0x80000072, "<Exception display text conversion error>"},
        {[] { throw oxa::BadAllocation(); }, 0x80000041, "bad_alloc"},
        {[] { throw std::length_error("long"); }, 0x80000072, "long"},
    };
    const std::string prefix = "zorvpp\toxa::ResultCode {anonymous}::ErrorsTest::Call(const std::function<void()>&). ";

    for (const Case& row : cases) {
        EXPECT_CODE(Call(row.raise), row.code);
        EXPECT_EQ(TakeRecord(), prefix + row.text);
    }
    EXPECT_CODE(Call([] { throw 42; }), 0x80000072);
    EXPECT_TRUE(tracer.Records().empty());
}

TEST_F(ErrorsTest, AReportIsTracedOnceWithItsPiecesAndGivesItsCode) {
    const ResultCode code = TracedErrorReport(&tracer, result::BufferTooSmall)
                            << "n" << L'=' << INT32_MIN << static_cast<const wchar_t*>(nullptr) << std::string(" ")
                            << oxa::FormattedInteger{static_cast<uint32_t>(-42), {.width = 6, .align = 0, .fill = '0'}}
                            << L" "
                            << oxa::FormattedInteger{8, {.width = 9, .base = 8, .fill = 0x10000, .showbase = true}}
                            << " " << std::hex << 26u << " " << -1;

    EXPECT_CODE(code, 0x80000044);
    EXPECT_EQ(TakeRecord(),
              "zorvpp\tSystemException - 0x80000044 (Buffer too small)n=-2147483648 -00042 010 1a ffffffff");
}

TEST_F(ErrorsTest, WithoutMemoryForItsTextAnErrorKeepsItsCode) {
    const auto noMemory = SIM_REPLACE(sim::ThisProgram(), HeapAlloc, [](auto, auto...) { return nullptr; });

    EXPECT_CODE(Call([] { throw ZorvppException(result::Locked) << "more than fits the inline buffer"; }), 0x8000004f);
    EXPECT_CODE(ResultCode(TracedErrorReport(&tracer, result::Locked)), 0x8000004f);
    EXPECT_EQ(tracer.Count(300, "<Exception display text conversion error>"), 2u);
}

} // namespace
