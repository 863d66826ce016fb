#pragma once

// Requests beside those on pseudo files whose meaning the driver keeps to itself. Clients of either kind may send them.

#include "driver_client/context.h"

/// S_FALSE when the driver's answer is "no".
HRESULT QRT_Requestb4(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;

/// The name may be empty. An empty reply gives E_FAIL.
HRESULT QRT_Requestbf(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 7>& values, const wchar_t* name,
                      uint32_t* answer) noexcept;
HRESULT QRT_Requestc0(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values, const wchar_t* name,
                      uint32_t* answer) noexcept;

/// Either output may be null.
HRESULT QRT_Request5dc(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second) noexcept;

namespace qrt {

/// A record that opens with its own size. One that names another size is refused with ERROR_BAD_LENGTH.
template <uint32_t Size>
struct SizedBlock {
    uint32_t m_Size = Size;
    uint8_t m_Data[Size - sizeof(uint32_t)] = {};
};

} // namespace qrt

HRESULT QRT_Request5dd(QRT_CLIENT_CONTEXT* context, qrt::SizedBlock<88>* block) noexcept;
HRESULT QRT_Request5de(QRT_CLIENT_CONTEXT* context, qrt::SizedBlock<116>* block) noexcept;

/// The reply must have exactly `size` bytes.
HRESULT QRT_Request612(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t size) noexcept;

HRESULT QRT_Request780(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
HRESULT QRT_Request834(QRT_CLIENT_CONTEXT* context, int32_t value) noexcept;

// These two send nothing.

HRESULT QRT_NotSupported() noexcept;
void QRT_Nothing() noexcept;
