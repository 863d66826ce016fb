#pragma once

// The switches, values, names and queries that only a plain client may send.
//
// A key must not be 0. Pointers and capacities are required unless they are called optional. A reply of another size
// than the one that a function takes gives E_UNEXPECTED.

#include "driver_client/context.h"

struct FilterParameterBlock;

HRESULT QRT_ClientGetRegistrationValue(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;

/// Sets the client's mode, or with 0 only asks for it.
HRESULT QRT_ClientRequest4(QRT_CLIENT_CONTEXT* context, uint32_t mode, uint32_t* answer) noexcept;
/// Tries to reach mode 2, or only checks for mode 1. E_FAIL when the client is in another.
HRESULT QRT_ClientEnsureMode(QRT_CLIENT_CONTEXT* context, uint32_t want2) noexcept;

// Switches

HRESULT QRT_ClientRequestc(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest11(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest19(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest1e(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest2c(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest2d(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest41(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest42(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest68(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest69(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest6d(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest12f(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest386(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest387(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_ClientRequest516(QRT_CLIENT_CONTEXT* context) noexcept;
/// Without the flag it sends command 0x70.
HRESULT QRT_ClientRequest6f(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept;

// Values

HRESULT QRT_ClientRequestb(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_ClientRequest64(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_ClientRequest65(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_ClientRequestba(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_ClientRequest4c(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept;
HRESULT QRT_ClientRequest4d(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept;
HRESULT QRT_ClientRequest4e(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept;
HRESULT QRT_ClientRequest44d(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept;
HRESULT QRT_ClientRequest6a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_ClientRequest6b(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_ClientRequestbc(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_ClientRequestbd(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_ClientRequest40(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values) noexcept;
HRESULT QRT_ClientRequestbb(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values) noexcept;
/// For these two the key must not be 0xffffffff either.
HRESULT QRT_ClientRequest12d(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
HRESULT QRT_ClientRequest12e(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
HRESULT QRT_ClientRequest517(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept;
/// `record` has 40 bytes.
HRESULT QRT_ClientRequest71(QRT_CLIENT_CONTEXT* context, const void* record) noexcept;
HRESULT QRT_ClientRequest72(QRT_CLIENT_CONTEXT* context, uint64_t firstKey, uint64_t secondKey,
                            uint32_t value) noexcept;
HRESULT QRT_ClientRequest73(QRT_CLIENT_CONTEXT* context, uint64_t firstKey, uint64_t secondKey,
                            uint64_t value) noexcept;
HRESULT QRT_ClientRequest39(QRT_CLIENT_CONTEXT* context, uint32_t value, const FilterParameterBlock* block) noexcept;

// Names that may be empty

HRESULT QRT_ClientRequestbe(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name) noexcept;
HRESULT QRT_ClientRequest385(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name,
                             const wchar_t* optionalName) noexcept;
HRESULT QRT_ClientRequest77(QRT_CLIENT_CONTEXT* context, uint32_t flag, const wchar_t* firstName,
                            const wchar_t* secondName) noexcept;

// Names that must not be empty

HRESULT QRT_ClientRequest74(QRT_CLIENT_CONTEXT* context, uint8_t flag, uint32_t value, const wchar_t* name) noexcept;
HRESULT QRT_ClientRequest76(QRT_CLIENT_CONTEXT* context, uint32_t value, const wchar_t* name) noexcept;
HRESULT QRT_ClientRequest6c(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name) noexcept;

// Requests with a reply

HRESULT QRT_ClientRequest1f(QRT_CLIENT_CONTEXT* context, uint32_t* reply) noexcept;
HRESULT QRT_ClientRequest32(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* reply) noexcept;
HRESULT QRT_ClientRequest67(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 6>& values,
                            std::array<uint32_t, 2>* optionalReply) noexcept;
/// For these two the names may be empty.
HRESULT QRT_ClientRequest2b(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values, const wchar_t* name,
                            const wchar_t* optionalName, std::array<uint32_t, 2>* optionalReply) noexcept;
/// `path` goes through `QRT_SendPathChain` first, whose failure ends the call.
HRESULT QRT_ClientRequestb9(QRT_CLIENT_CONTEXT* context, const wchar_t* firstName, const wchar_t* secondName,
                            const wchar_t* path, const wchar_t* optionalName, uint32_t* optionalReply) noexcept;
/// For these two a reply may have any size; `returned` is the driver's count, also on failure.
HRESULT QRT_ClientRequest51e(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept;
HRESULT QRT_ClientRequest51f(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t capacity,
                             uint32_t* returned) noexcept;

/// Hands out a block that the caller frees through the context.
HRESULT QRT_ClientFetch30(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data, uint32_t* optionalSize) noexcept;
/// Request 0x32 with `value`, whose failure gives 0x80000012, and then the fetch for 0.
HRESULT QRT_ClientFetchAfter32(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data,
                               uint32_t* optionalSize) noexcept;
