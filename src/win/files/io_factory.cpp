#include "files/io_factory.h"

#include "files/direct_file_io.h"
#include "files/event_file_io.h"
#include "interception/sync_event.h"

namespace zorv {
namespace {

std::wstring KernelFileNameOf(const IEvent085& event) {
    const void* value = nullptr;
    uint32_t size = 0;
    ThrowIfError(event.GetParam(param_id::KernelFileName, value, size),
                 "Failed to obtain parameter from async event object");
    return oxa::ReadText(oxa::ViewBytes(value, value ? size : 0));
}

} // namespace

ResultCode OXA_CALL FileFactory::CreateFileW(const wchar_t* userName, uint32_t, uint32_t, uint32_t, uint32_t,
                                             oxa::IIO** file) {
    return HandOutObject(file, [&] { return DirectFileIO::CreateFromUserName(Locator(), userName); });
}

ResultCode OXA_CALL FileFactory::OpenFile(IEvent085* event, uint32_t, oxa::IIO** file) {
    if (!event || !file)
        return result::InvalidArgument;
    return Boundary([&] {
        if (event->IsSynchronous())
            *file = CreateAndInitEventFileIo(*event).detach();
        else
            ThrowIfError(OpenFileByKernelName(KernelFileNameOf(*event).c_str(), open_flag::ReadData, file));
    });
}

ResultCode OXA_CALL FileFactory::OpenFileByKernelName(const wchar_t* kernelName, uint32_t flags, oxa::IIO** file) {
    const uint32_t access = (flags & open_flag::ReadData ? FILE_READ_DATA : 0) |
                            (flags & open_flag::ReadAttributes ? FILE_READ_ATTRIBUTES : 0);
    return HandOutObject(file, [&] { return DirectFileIO::CreateFromKernelName(Locator(), kernelName, access); });
}

oxa::objptr_t<oxa::IIO> FileFactory::CreateAndInitEventFileIo(IEvent085& event) const {
    // A host's own event may call itself synchronous too: only the library's own has a back end to read through.
    const oxa::objptr_t<SyncEvent> own = SyncEvent::Find(event);
    if (!own)
        throw ZorvppException(result::InvalidArgument) << "The event is not one that the library made";
    oxa::objptr_t<EventFileIo> file;
    ThrowIfError(oxa::Construct(Locator(), file, own->Backend()), "Failed to CreateAndInit EventFileIo");
    return file;
}

} // namespace zorv
