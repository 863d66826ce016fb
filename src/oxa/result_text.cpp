/*
 * Finds the English text for a ResultCode. General and platform codes have separate tables, and
 * GetResultCodeText chooses between them by the facility of the code. FindText then searches the
 * chosen table and falls back to a fixed text. The pointers handed out refer to string literals,
 * so they stay valid and must not be freed.
 */
#include <oxa/rtl/result_text.h>

#include <algorithm>
#include <span>

namespace oxa {
namespace {

// Has to match what GetFacility returns for the codes in PlatformTexts, or GetResultCodeText would
// look them up in the wrong table.
constexpr uint32_t PlatformFacility = 1;

struct ResultText {
    ResultCode code;
    const wchar_t* text;
};

// A new code belongs in the table of its facility: GetResultCodeText searches just one table, so a
// platform code added here would come out as "Unknown platform result code".
constexpr ResultText GeneralTexts[] = {
    {result::Ok, L"No error"},
    {result::False, L"False"},
    {result::InterfaceNotSupported, L"Interface not supported"},
    {result::Unexpected, L"Unexpected"},
    {result::OutOfMemory, L"Out of memory"},
    {result::NotSupported, L"Not supported"},
    {result::NotImplemented, L"Not implemented"},
    {result::BufferTooSmall, L"Buffer too small"},
    {result::AccessDenied, L"Access denied"},
    {result::InvalidArgument, L"Invalid argument"},
    {result::NotMatched, L"Not matched"},
    {result::Unspecified, L"Unspecified error"},
    {result::NotFound, L"Not found"},
    {result::Found, L"Found"},
    {result::Locked, L"Locked"},
    {result::NotLocked, L"Not locked"},
    {result::OperationCancelled, L"Operation cancelled"},
    {result::MethodNotFound, L"Method not found"},
    {result::StackIsEmpty, L"Stack is empty"},
    {result::MediaError, L"Media error"},
    {result::InvalidSignature, L"Invalid signature"},
    {result::InvalidVersion, L"Invalid version"},
    {result::InvalidSize, L"Invalid size"},
    {result::InvalidType, L"Invalid type"},
    {result::InvalidIndex, L"Invalid index"},
    {result::OutOfSpace, L"Out of space"},
    {result::NotReady, L"Not ready"},
    {result::LessThan, L"Less than"},
    {result::MoreThan, L"More than"},
    {result::Prohibited, L"Prohibited"},
    {result::AlreadyDone, L"Already done"},
    {result::NeedReboot, L"Need reboot"},
    {result::BasesCorrupted, L"Bases corrupted"},
    {result::InvalidState, L"Invalid state"},
    {result::NotInitialized, L"Not initialized"},
    {result::InsufficientResources, L"Insufficient resources"},
    {result::PropertyNotFound, L"Property not found"},
    {result::OperationTimeout, L"Operation timeout"},
};

// PlatformError is also what Win32ErrorToResult returns for an error without a mapping, so its
// text can stand for many different errors.
constexpr ResultText PlatformTexts[] = {
    {result::PlatformError, L"Unspecified platform error"},
    {result::InvalidHandle, L"Invalid handle"},
    {result::FileNotFound, L"File not found"},
    {result::PathNotFound, L"Path not found"},
    {result::SharingViolation, L"Sharing violation"},
    {result::AlreadyExists, L"Already exists"},
    {result::WaitAbandoned, L"Wait abandoned"},
    {result::SymbolNotFound, L"Symbol not found"},
    {result::SxsIncorrect, L"Sxs is incorrect"},
    {result::InvalidPathName, L"Invalid path name"},
};

// Both callers pass a literal as fallback, so their result is not null and needs no check. The two
// fallbacks differ, which shows in the output which table was searched.
const wchar_t* FindText(std::span<const ResultText> table, ResultCode code, const wchar_t* fallback) {
    // The first match wins, so a second row for the same code would have no effect.
    const auto row = std::ranges::find(table, code, &ResultText::code);
    return row != table.end() ? row->text : fallback;
}

} // namespace

// Does not look at the facility: a code listed only in PlatformTexts, such as FileNotFound, gives
// "Unknown result code" here.
const wchar_t* GetGeneralResultText(ResultCode code) noexcept {
    return FindText(GeneralTexts, code, L"Unknown result code");
}

const wchar_t* GetPlatformResultText(ResultCode code) noexcept {
    return FindText(PlatformTexts, code, L"Unknown platform result code");
}

// Builds a string from the text instead of passing the pointer on, and unlike the two functions
// above it is not noexcept.
types::wstring_t GetResultCodeText(ResultCode code) {
    return GetFacility(code) == PlatformFacility ? GetPlatformResultText(code) : GetGeneralResultText(code);
}

} // namespace oxa
