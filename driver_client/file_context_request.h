#pragma once

// Command 6, which asks about the file that the driver holds for a blocking event or for a plain client's message.

#include "driver_client/request.h"

namespace qrt {

enum class FileSubCommand : uint32_t {
    Read = 0x0,
    Size = 0x3,
    Query4 = 0x4,
    Query5 = 0x5,
    LateVerdict = 0x6,
    Request7 = 0x7,
    Query8 = 0x8,
    BasicInformation = 0x9,
    FileId = 0xe,
    ChangeRecord = 0xf,
    Request10 = 0x10,
    GetStatus = 0x11,
    UpdateStatus = 0x12,
    Request13 = 0x13,
    Request14 = 0x14,
    Request15 = 0x15,
    Request16 = 0x16,
    Request17 = 0x17,
    Request19 = 0x19,
};

#pragma pack(push, 4)
/// What follows the file-context id in every sub-record.
struct FileContextSubRequest {
    FileSubCommand m_SubCommand;
    uint64_t m_Offset = 0;
    uint32_t m_PayloadSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(FileContextSubRequest) == 16);

/// A request up to the payload of its sub-record. It is wiped, since a payload may be a key.
class FileContextRequest : public Request {
public:
    FileContextRequest(QRT_CLIENT_CONTEXT* context, ClientKind kind, uint32_t fileContextId,
                       const FileContextSubRequest& head) noexcept
        : Request(context, kind, Command::FileContext) {
        Tag(AllocationTag::FileContextRequest).Wiped().U32(fileContextId).Value(head);
    }
};

/// The application client's form. The first word of `event`, which is required, is the file-context id.
class EventFileRequest : public FileContextRequest {
public:
    EventFileRequest(QRT_CLIENT_CONTEXT* context, const void* event, const FileContextSubRequest& head) noexcept
        : FileContextRequest(context, ClientKind::Any, FieldOf(event), head) {
        Require(event != nullptr).RequireKind(ClientKind::Application);
    }
};

} // namespace qrt
