#include "driver_client/hash_requests.h"

#include "driver_client/request.h"

using namespace qrt;

namespace {

/// Opens the payload of a path request, and the reply to `Command::Requestcc`.
struct PathRecordHead {
    uint32_t m_Reserved[2] = {};
    uint32_t m_DataValue = 0;
    uint32_t m_DataSize = 0;
    uint32_t m_QueryValue = 0;
};
static_assert(sizeof(PathRecordHead) == 20);

/// Opens the payload of a media-hash request, and its reply.
struct MediaHashHead {
    uint32_t m_Reserved[2] = {};
    int32_t m_Status = 0; ///< a Win32 error or an HRESULT
    uint32_t m_TextSize = 0;
};
static_assert(sizeof(MediaHashHead) == 16);

/// The head, and a list of terminated paths that an empty one closes.
class PathRequest : public Request {
public:
    PathRequest(QRT_CLIENT_CONTEXT* context, Command command, const WideText& path, const wchar_t* secondPath = nullptr,
                const PathRecordHead& head = {}) noexcept
        : Request(context, ClientKind::Any, command) {
        Tag(AllocationTag::PathRecord).Require(path.size != 0).Value(head).TerminatedText(path);
        if (secondPath && *secondPath)
            TerminatedText(secondPath);
        U16(0);
    }
};

HRESULT QueryPath(QRT_CLIENT_CONTEXT* context, Command command, const wchar_t* path, uint32_t value, void* reply,
                  uint32_t* size) noexcept {
    return PathRequest(context, command, path, nullptr, {.m_QueryValue = value})
        .RequireBuffer(reply, size)
        .SendCounted(reply, size);
}

/// A reply that is a head and as much data as the caller has room for.
template <class Head>
struct HeadedReply {
    HRESULT Receive(QRT_CLIENT_CONTEXT* context, Request& request, uint32_t capacity, AllocationTag tag) noexcept {
        const auto size = oxa::CheckedSum(sizeof(Head), capacity);
        if (FAILED(request.Require(size.has_value()).Status()) || !size)
            return request.Status();
        buffer = ContextBuffer(*context, *size, tag);
        if (!buffer)
            return E_OUTOFMEMORY;

        const HRESULT hr = request.Send(buffer.Data(), buffer.Size(), &returned);
        head = oxa::ReadAt<Head>(buffer.View()).value_or(Head());
        return hr;
    }

    /// The driver's count less the head.
    std::optional<uint32_t> DataSize() const noexcept {
        return returned >= sizeof(Head) ? std::optional(returned - sizeof(Head)) : std::nullopt;
    }
    const uint8_t* Data() const noexcept { return buffer.Data() + sizeof(Head); }

    ContextBuffer buffer;
    uint32_t returned = 0;
    Head head;
};

} // namespace

HRESULT QRT_Requestc8(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept {
    return PathRequest(context, Command::Requestc8, path).Send();
}

HRESULT QRT_Requestc9(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept {
    return PathRequest(context, Command::Requestc9, path).Send();
}

HRESULT QRT_Requestcf(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept {
    return PathRequest(context, Command::Requestcf, path).Send();
}

HRESULT QRT_Requestcb(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath, uint32_t value,
                      const void* data, uint32_t size) noexcept {
    return PathRequest(context, Command::Requestcb, path, secondPath, {.m_DataValue = value, .m_DataSize = size})
        .Bytes(data, size)
        .Send();
}

HRESULT QRT_Requestcd(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath) noexcept {
    return PathRequest(context, Command::Requestcd, path, secondPath).Send();
}

HRESULT QRT_Requestca(QRT_CLIENT_CONTEXT* context, const wchar_t* path, uint32_t value, void* reply,
                      uint32_t* size) noexcept {
    return QueryPath(context, Command::Requestca, path, value, reply, size);
}

HRESULT QRT_Requestce(QRT_CLIENT_CONTEXT* context, const wchar_t* path, uint32_t value, void* reply,
                      uint32_t* size) noexcept {
    return QueryPath(context, Command::Requestce, path, value, reply, size);
}

HRESULT QRT_Requestcc(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath, uint32_t* value,
                      void* data, uint32_t* size) noexcept {
    const uint32_t capacity = data ? FieldOf(size) : 0;
    PathRequest request(context, Command::Requestcc, path, secondPath);
    request.Require(!data || capacity != 0);

    HeadedReply<PathRecordHead> reply;
    const HRESULT hr = reply.Receive(context, request, capacity, AllocationTag::PathRecord);
    const auto dataSize = reply.DataSize();
    if (hr == InsufficientBuffer && dataSize && *dataSize > capacity)
        Put(size, *dataSize);
    if (FAILED(hr))
        return hr;
    if (!dataSize || *dataSize != reply.head.m_DataSize)
        return E_FAIL;

    Put(size, *dataSize);
    if (*dataSize > capacity)
        return InsufficientBuffer;
    if (data)
        std::memcpy(data, reply.Data(), *dataSize);
    Put(value, reply.head.m_DataValue);
    return hr;
}

HRESULT QRT_SendPathChain(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept {
    // As in "\Device\Volume", where the chain begins.
    constexpr uint32_t VolumeBackslashes = 2;

    const WideText whole(path);
    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    if (whole.size == 0)
        return E_INVALIDARG;

    const std::wstring_view text = whole.View();
    WideText prefix = whole;
    uint32_t passed = 0;
    for (size_t end = text.find(L'\\'); end != text.npos; end = text.find(L'\\', end + 1)) {
        prefix.size = end * sizeof(wchar_t);
        if (passed++ >= VolumeBackslashes && FAILED(PathRequest(context, Command::Requestc8, prefix).Send()))
            break;
    }
    return passed >= VolumeBackslashes ? QRT_Requestc8(context, path) : S_OK;
}

HRESULT QRT_DC_CalcMediaHash(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName, uint32_t* size,
                             wchar_t* hash) noexcept {
    const WideText name(volumeName);
    const uint32_t capacity = FieldOf(size);
    Request request(context, ClientKind::Any, Command::CalcMediaHash);
    request.Tag(AllocationTag::MediaHashRequest)
        .Require(name.size != 0 && size && (hash || capacity == 0))
        .Value(MediaHashHead{.m_TextSize = name.size})
        .Text(name);

    HeadedReply<MediaHashHead> reply;
    const HRESULT hr = reply.Receive(context, request, capacity, AllocationTag::MediaHashReply);
    const uint32_t dataSize = reply.DataSize().value_or(0);
    if (hr == InsufficientBuffer && dataSize > capacity)
        Put(size, dataSize + sizeof(wchar_t));
    if (FAILED(hr))
        return hr;

    const uint32_t textSize = reply.head.m_TextSize;
    const auto needed = oxa::CheckedSum(textSize, sizeof(wchar_t));
    if (reply.returned == 0 || !needed)
        return E_FAIL;
    Put(size, *needed);
    if (reply.head.m_Status != 0)
        return HRESULT_FROM_WIN32(reply.head.m_Status);
    if (*needed > capacity)
        return InsufficientBuffer;
    if (reply.DataSize() < textSize)
        return E_FAIL;

    std::memcpy(hash, reply.Data(), textSize);
    hash[textSize / sizeof(wchar_t)] = L'\0';
    return S_OK;
}
