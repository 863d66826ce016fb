#pragma once

// Requests that switch or query the state of the driver. Clients of either kind may send them.
//
// A `key` must not be 0. Pointers are required unless they are called optional. A reply of another size than the one
// that a function takes gives E_UNEXPECTED.

#include "driver_client/context.h"

HRESULT QRT_Request4(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request8(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request1a(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request45(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request8c(QRT_CLIENT_CONTEXT* context) noexcept;
/// Without the flag, each sends the command before its own.
HRESULT QRT_Request13(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept;
HRESULT QRT_Request35(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept;

HRESULT QRT_Request15(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_Request16(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_Request17(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_Request3f(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
/// Both answer `qrt::NotFound` for a key that the driver does not know.
HRESULT QRT_Request9(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
HRESULT QRT_Request44(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
HRESULT QRT_Requestd2(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
/// Only a `flag` of exactly 1 counts as set.
HRESULT QRT_Request52(QRT_CLIENT_CONTEXT* context, int32_t key, uint32_t flag) noexcept;
HRESULT QRT_Request53(QRT_CLIENT_CONTEXT* context, int32_t key, uint32_t flag) noexcept;

/// Acknowledge records of the logger channel: one, or at least one.
HRESULT QRT_Request2c3(QRT_CLIENT_CONTEXT* context, uint64_t mark) noexcept;
HRESULT QRT_Request2c4(QRT_CLIENT_CONTEXT* context, const uint64_t* marks, uint32_t count) noexcept;

HRESULT QRT_Request1c(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t size) noexcept;
HRESULT QRT_Request20(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* reply) noexcept;
HRESULT QRT_Request33(QRT_CLIENT_CONTEXT* context, uint32_t* reply) noexcept;
HRESULT QRT_Request46(QRT_CLIENT_CONTEXT* context, uint64_t* first, uint64_t* second) noexcept;

// Replies of any size. `returned` is optional; `size` is the capacity on entry and the reply's size on success.

HRESULT QRT_Request4b(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept;
HRESULT QRT_Request4b0(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept;
HRESULT QRT_Request5a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                      uint32_t* size) noexcept;
/// For these two an empty reply is E_UNEXPECTED.
HRESULT QRT_Request51(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                      uint32_t* size) noexcept;
HRESULT QRT_Requestf(QRT_CLIENT_CONTEXT* context, uint32_t key, uint32_t second, uint32_t third, void* reply,
                     uint32_t capacity, uint32_t* returned) noexcept;

/// A rule record is 64 bytes, the last word of which counts the items behind them; an item is its length, 8 bytes
/// and that many bytes. 0 for a null record, or one whose size does not fit 32 bits.
uint32_t QRT_GetRuleRecordSize(const void* record) noexcept;
/// With `overrideMode` the driver gets the record with 3 in its mode word.
HRESULT QRT_Request38(QRT_CLIENT_CONTEXT* context, const void* record, bool overrideMode, uint32_t* reply) noexcept;

/// The size of what the next two fetch. They hand out a block that the caller frees through the context.
HRESULT QRT_Request36(QRT_CLIENT_CONTEXT* context, uint32_t* size) noexcept;
HRESULT QRT_Request37(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data, uint32_t* size) noexcept;
HRESULT QRT_Request9c(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void** data,
                      uint32_t* size) noexcept;

constexpr uint32_t QRT_ReturnOne() noexcept {
    return 1;
}
