#pragma once

// Requests about processes. Clients of either kind may send them.

#include "driver_client/process_records.h"

namespace qrt {

struct ProcessFlagsUpdate {
    uint32_t m_ProcessId;
    uint32_t m_FirstMask;
    uint32_t m_SecondMask;
};
static_assert(sizeof(ProcessFlagsUpdate) == 12);

} // namespace qrt

// Each hands out a list for the readers of process_records.h, which the caller frees through the context.
// A list that keeps outgrowing its buffer gives `qrt::MoreData`, a malformed size `qrt::InvalidData`.

HRESULT QRT_GetProcessList(QRT_CLIENT_CONTEXT* context, uint32_t* size, void** list) noexcept;
HRESULT QRT_GetList18(QRT_CLIENT_CONTEXT* context, uint32_t* size, void** list) noexcept;
/// `key` must not be 0.
HRESULT QRT_GetList0e(QRT_CLIENT_CONTEXT* context, uint32_t key, uint32_t* size, void** list) noexcept;

/// The process list, for `QRT_NextProcessEntry`.
HRESULT QRT_OpenProcessSnapshot(QRT_CLIENT_CONTEXT* context, ProcessSnapshot** snapshot) noexcept;
HRESULT QRT_CloseProcessSnapshot(QRT_CLIENT_CONTEXT* context, ProcessSnapshot* snapshot) noexcept;

/// Both refuse process 0. Success says that the driver took the request, not that the process has ended.
HRESULT QRT_TerminateProcess(QRT_CLIENT_CONTEXT* context, uint32_t pid) noexcept;
HRESULT QRT_TerminateProcessWithExitStatus(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t exitStatus) noexcept;

/// A reply of another size gives E_FAIL.
HRESULT QRT_GetProcessFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t* flags) noexcept;
HRESULT QRT_UpdateProcessFlags(QRT_CLIENT_CONTEXT* context, const qrt::ProcessFlagsUpdate& update) noexcept;
