#include "sim/driver/files.h"

#include "sim/misuse.h"

namespace sim {
namespace {

using File = Files::File;

constexpr HRESULT FileNotFound = __HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

HRESULT ReplyContent(const File& file, Exchange& exchange, uint64_t offset, size_t size) {
    const ByteView rest = ByteView(file.content).subspan(std::min<uint64_t>(offset, file.content.size()));
    return exchange.Reply(rest.first(std::min(size, rest.size())));
}

HRESULT ReplySize(File& file, Exchange& exchange) {
    return exchange.Reply(Bytes().U64(file.content.size()));
}

HRESULT ReplyStatus(File& file, Exchange& exchange) {
    return exchange.Reply(Bytes().U64(file.status));
}

HRESULT UpdateStatus(File& file, uint64_t mask, uint64_t bits) {
    file.status = (file.status & ~mask) | (bits & mask);
    return S_OK;
}

Bytes Times(const File& file) {
    return Bytes().U64(file.creationTime).U64(file.lastAccessTime).U64(file.lastWriteTime);
}

} // namespace

Files::Files(Driver& driver) : m_driver(driver), m_events(driver.Use<Events>()) {
    ServePseudoFiles();
    ServeEventFiles();
}

void Files::ServePseudoFiles() {
    m_driver.On(0x97, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const auto file = m_files.find(TextAt(exchange.request, 44, exchange.request.size() - 44));
        if (file == m_files.end())
            return FileNotFound;
        m_handles[m_nextHandle] = &file->second;
        return exchange.Reply(Bytes().U64(m_nextHandle++));
    });
    m_driver.On(0x99, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        if (m_handles.erase(exchange.U64(16)) == 0)
            Misuse("a pseudo file that is not open is closed");
        return S_OK;
    });
    OnPseudoFile(0x98, 28, [](File& file, Exchange& exchange) {
        return ReplyContent(file, exchange, exchange.U64(20), exchange.U32(16));
    });
    OnPseudoFile(0x9b, 16, ReplySize);
    OnPseudoFile(0x9d, 16, [](File& file, Exchange& exchange) {
        return exchange.Reply(Bytes().U32(file.attributes).U64(file.content.size()).Append(Times(file)));
    });
    OnPseudoFile(0xd6, 16, [](File& file, Exchange& exchange) {
        return exchange.Reply(Bytes().U64(exchange.U64(16)).U32(file.changeFlags).Append(file.record).PadTo(36));
    });
    OnPseudoFile(0x610, 16, ReplyStatus);
    OnPseudoFile(0x611, 16,
                 [](File& file, Exchange& exchange) { return UpdateStatus(file, exchange.U64(24), exchange.U64(32)); });
    OnPseudoFile(0x613, 16, [](File& file, Exchange& exchange) { return exchange.Reply(file.md5); });
}

void Files::ServeEventFiles() {
    OnEventFile(0, [](File& file, Exchange& exchange) {
        return ReplyContent(file, exchange, exchange.U64(24), exchange.room.size());
    });
    OnEventFile(3, ReplySize);
    OnEventFile(9, [](File& file, Exchange& exchange) {
        return exchange.Reply(Times(file).U64(0).U32(file.attributes).PadTo(40));
    });
    OnEventFile(0xe, [](File& file, Exchange& exchange) { return exchange.Reply(file.record); });
    OnEventFile(
        0xf, [](File& file, Exchange& exchange) { return exchange.Reply(Bytes(file.record).U32(file.changeFlags)); });
    OnEventFile(0x11, ReplyStatus);
    OnEventFile(0x12,
                [](File& file, Exchange& exchange) { return UpdateStatus(file, exchange.U64(36), exchange.U64(44)); });
}

void Files::OnPseudoFile(uint32_t command, size_t handleOffset, FileHandler handler) {
    m_driver.On(command, [=, this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const auto open = m_handles.find(exchange.U64(handleOffset));
        return open != m_handles.end() ? handler(*open->second, exchange) : E_HANDLE;
    });
}

void Files::OnEventFile(uint32_t subCommand, FileHandler handler) {
    m_driver.On(FileContext(subCommand), [=, this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const auto file = m_files.find(m_events.FileNameOf(exchange.U32(16)));
        return file != m_files.end() ? handler(file->second, exchange) : NotFound;
    });
}

void Files::Put(const std::wstring& kernelName, File file) {
    const std::lock_guard guard(m_lock);
    m_files[kernelName] = std::move(file);
}

File Files::Get(const std::wstring& kernelName) const {
    const std::lock_guard guard(m_lock);
    return m_files.at(kernelName);
}

size_t Files::OpenHandles() const {
    const std::lock_guard guard(m_lock);
    return m_handles.size();
}

} // namespace sim
