#pragma once

// The driver's database of file changes. Clients of either kind may send these requests.
//
// `state` is the database's state word, or a query's flag word: it is sent, and replaced by the driver's on success.
// It may be null, which sends 0. An empty reply gives E_UNEXPECTED and leaves every output as it was.

#include "driver_client/context.h"

namespace qrt {

/// A file in the change database: three words that identify it, and its revision.
using FileChangeRecord = std::array<uint32_t, 4>;

/// Opens the reply to `QRT_Ostrel3_Read`; the records follow.
struct ChangeBatchHead {
    uint32_t m_Reserved;
    uint32_t m_Count;
    uint32_t m_State;
};

constexpr uint32_t MaxChangesInBatch = 1000;
constexpr uint32_t ChangeBatchSize = sizeof(ChangeBatchHead) + MaxChangesInBatch * sizeof(FileChangeRecord);
static_assert(ChangeBatchSize == 16012);

} // namespace qrt

/// Opens the database for this client. The driver is told the address of `diagnostics`, which must outlive the client.
HRESULT QRT_Ostrel3_InitializeDiagEx(QRT_CLIENT_CONTEXT* context, uint32_t* diagnostics, uint32_t* first,
                                     uint32_t* second, uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Reinitialize(QRT_CLIENT_CONTEXT* context, uint32_t* state) noexcept;
/// Ends a read that is waiting.
HRESULT QRT_Ostrel3_Close(QRT_CLIENT_CONTEXT* context, uint32_t* state) noexcept;

/// Waits for changes. `batch` has `ChangeBatchSize` bytes; an empty reply succeeds and leaves its head zeroed.
/// `returned`, which may be null, is the driver's count.
HRESULT QRT_Ostrel3_Read(QRT_CLIENT_CONTEXT* context, void* batch, uint32_t* returned) noexcept;
HRESULT QRT_Ostrel3_CommitRead(QRT_CLIENT_CONTEXT* context, uint32_t count, uint32_t* state) noexcept;

HRESULT QRT_Ostrel3_QueryFileByHandle(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t* state,
                                      qrt::FileChangeRecord* record) noexcept;
/// Unlike the other queries, it refuses a reply that is not whole.
HRESULT QRT_Ostrel3_QueryFileByPseudoFile(QRT_CLIENT_CONTEXT* context, uint64_t pseudoFile, uint32_t* state,
                                          qrt::FileChangeRecord* record) noexcept;
HRESULT QRT_Ostrel3_QueryFileByName(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, uint32_t* state,
                                    qrt::FileChangeRecord* record) noexcept;
HRESULT QRT_Ostrel3_GetFileId(QRT_CLIENT_CONTEXT* context, HANDLE file, qrt::FileChangeRecord* record) noexcept;

HRESULT QRT_Ostrel3_Request44e(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* first, uint32_t* second,
                               uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Requestaa(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* first, uint32_t* second,
                              uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_RequestaaWithValue(QRT_CLIENT_CONTEXT* context, uint32_t firstValue, uint32_t value,
                                       uint32_t* first, uint32_t* second, uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Requestad(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Requestb0(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Requestd3(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* state) noexcept;
HRESULT QRT_Ostrel3_Requestd5(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* state) noexcept;
/// The reply must have exactly `size` bytes.
HRESULT QRT_Ostrel3_Requestd4(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                              uint32_t size) noexcept;
HRESULT QRT_Request14(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request1b(QRT_CLIENT_CONTEXT* context) noexcept;
