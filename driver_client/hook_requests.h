#pragma once

// Hooks on system services, and the families that are numbered next to them. Clients of either kind may send them.

#include "driver_client/context.h"

#pragma pack(push, 1)

/// How the driver captures one argument of a hooked service.
struct QRTIF_SDT_ARGUMENT {
    uint8_t m_Kind = 0;
    uint8_t m_Flag = 0;
    uint32_t m_Values[2] = {};
};
static_assert(sizeof(QRTIF_SDT_ARGUMENT) == 10);

struct QRTIF_CUSTOM_SDT_HANDLER {
    static constexpr uint32_t MaxArguments = 18;

    uint8_t m_Version = 3;
    uint8_t m_Option = 0;
    uint8_t m_ArgumentCount = 0;
    uint16_t m_FunctionMi = 0;
    uint32_t m_Values[3] = {};
    QRTIF_SDT_ARGUMENT m_Arguments[MaxArguments] = {};
};
static_assert(sizeof(QRTIF_CUSTOM_SDT_HANDLER) == 197);

#pragma pack(pop)

namespace qrt {

/// A record that only the driver and the caller understand.
using OpaqueEntry = std::array<uint8_t, 24>;

} // namespace qrt

HRESULT QRT_InstallCustomSDTHandler(QRT_CLIENT_CONTEXT* context, const QRTIF_CUSTOM_SDT_HANDLER* handler) noexcept;
HRESULT QRT_UninstallCustomSDTHandler(QRT_CLIENT_CONTEXT* context, uint32_t functionMi) noexcept;

/// An empty reply gives E_UNEXPECTED.
HRESULT QRT_Request2bd(QRT_CLIENT_CONTEXT* context, qrt::OpaqueEntry* reply) noexcept;
HRESULT QRT_Request2be(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request2bf(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept;
/// Neither `handle` nor `size` may be 0.
HRESULT QRT_Request2c1(QRT_CLIENT_CONTEXT* context, int32_t handle, uint32_t value, const void* data,
                       uint32_t size) noexcept;
/// `block`, which may be null, is a 32-bit count and that many items of 12 bytes.
HRESULT QRT_Request2c2(QRT_CLIENT_CONTEXT* context, int32_t handle, uint8_t flag, const void* block) noexcept;
HRESULT QRT_Request2c9(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;

HRESULT QRT_Request226(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
/// `value` may be null, and is 0 unless the driver answers exactly that much.
HRESULT QRT_Request25b(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint64_t* value) noexcept;

HRESULT QRT_Request321(QRT_CLIENT_CONTEXT* context, const qrt::OpaqueEntry* entries, uint32_t count) noexcept;
HRESULT QRT_Request32c(QRT_CLIENT_CONTEXT* context, const qrt::OpaqueEntry* entries, uint32_t count) noexcept;
/// `*count` is the capacity on entry and the driver's count on return, with `qrt::InsufficientBuffer` too.
HRESULT QRT_Request322(QRT_CLIENT_CONTEXT* context, qrt::OpaqueEntry* entries, uint32_t* count) noexcept;
HRESULT QRT_Request323(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_Request324(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request325(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request326(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept;
HRESULT QRT_Request327(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request328(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request329(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request32a(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;
HRESULT QRT_Request32b(QRT_CLIENT_CONTEXT* context, const qrt::OpaqueEntry* entry) noexcept;
HRESULT QRT_Request334(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint32_t* value) noexcept;
HRESULT QRT_Request334NoReply(QRT_CLIENT_CONTEXT* context, const wchar_t* name) noexcept;
HRESULT QRT_Request335(QRT_CLIENT_CONTEXT* context, const wchar_t* name) noexcept;
HRESULT QRT_Request336(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
