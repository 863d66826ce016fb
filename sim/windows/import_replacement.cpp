#include "sim/windows/import_replacement.h"

#include "sim/misuse.h"

#include <cstring>
#include <utility>

namespace sim {
namespace {

template <class T>
T* InImage(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + offset);
}

void** FindImport(HMODULE module, const char* name) {
    const auto* headers = InImage<IMAGE_NT_HEADERS>(module, InImage<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;

    for (const auto* library = InImage<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name; ++library) {
        const auto* names = InImage<DWORD>(module, library->OriginalFirstThunk);
        for (size_t index = 0; names[index]; ++index) {
            if (IMAGE_SNAP_BY_ORDINAL(names[index]))
                continue;
            if (std::strcmp(InImage<char>(module, names[index] + offsetof(IMAGE_IMPORT_BY_NAME, Name)), name) == 0)
                return InImage<void*>(module, library->FirstThunk) + index;
        }
    }
    return nullptr;
}

// The page stays writable: restoring its protection would race with another thread's replacement.
void Write(void** entry, void* function) {
    DWORD before = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &before))
        Misuse("an import table cannot be written");
    InterlockedExchangePointer(entry, function);
}

} // namespace

ScopedImport::ScopedImport(HMODULE module, const char* name, void* replacement, void** original)
    : m_entry(FindImport(module, name)) {
    if (!m_entry)
        return;
    m_original = *m_entry;
    if (m_original == replacement)
        Misuse("an import is replaced twice by the same function");
    if (original)
        *original = m_original;
    Write(m_entry, replacement);
}

ScopedImport::ScopedImport(ScopedImport&& other) noexcept {
    *this = std::move(other);
}

ScopedImport& ScopedImport::operator=(ScopedImport&& other) noexcept {
    Restore();
    m_entry = std::exchange(other.m_entry, nullptr);
    m_original = other.m_original;
    return *this;
}

void ScopedImport::Restore() {
    if (m_entry)
        Write(std::exchange(m_entry, nullptr), m_original);
}

} // namespace sim
