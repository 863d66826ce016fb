#include "devices/drive_queries.h"

#include "devices/storage_device.h"
#include "utils/errors.h"

#include <winioctl.h>

#include <ntddscsi.h>

namespace zorv::device {
namespace {

constexpr DWORD CommandAccess = GENERIC_READ | GENERIC_WRITE;

/// A drive whose failures are traced.
class Drive : public StorageDevice {
public:
    Drive(const std::wstring& path, DWORD access, oxa::ITracer* tracer, oxa::TraceLevel level) noexcept
        : StorageDevice(path.c_str(), access), m_path(path), m_tracer(tracer), m_level(level) {
        if (!IsOpen())
            Fail("CreateFile failed. driveName = ");
    }

    std::nullopt_t Fail(const char* text) const noexcept {
        OXA_TRACE(m_tracer, m_level) << ModuleTag << text << m_path << "err = " << std::hex << Error();
        return std::nullopt;
    }

private:
    std::wstring_view m_path;
    oxa::ITracer* m_tracer;
    oxa::TraceLevel m_level;
};

constexpr uint8_t UnitSerialNumberPage = 0x80;

struct SerialNumberPageHeader {
    uint8_t deviceType;
    uint8_t pageCode;
    uint8_t reserved;
    uint8_t serialNumberLength;
};

struct Inquiry {
    SCSI_PASS_THROUGH header;
    uint32_t filler;
    uint8_t sense[32];
    uint8_t data[512];
};
static_assert(sizeof(Inquiry) == 592 && offsetof(Inquiry, sense) == 48 && offsetof(Inquiry, data) == 80);

Inquiry MakeSerialNumberInquiry() noexcept {
    constexpr uint8_t InquiryOperation = 0x12;
    constexpr uint8_t VitalProductData = 1;
    constexpr uint8_t TransferLength = 192;
    constexpr uint8_t Command[] = {InquiryOperation, VitalProductData, UnitSerialNumberPage, 0, TransferLength, 0};
    constexpr ULONG TimeoutSeconds = 2;

    // The padding is sent too.
    Inquiry inquiry;
    std::memset(&inquiry, 0, sizeof inquiry);
    SCSI_PASS_THROUGH& header = inquiry.header;
    header.Length = sizeof header;
    header.CdbLength = sizeof Command;
    header.SenseInfoLength = sizeof inquiry.sense;
    header.DataIn = SCSI_IOCTL_DATA_IN;
    header.DataTransferLength = TransferLength;
    header.TimeOutValue = TimeoutSeconds;
    header.DataBufferOffset = offsetof(Inquiry, data);
    header.SenseInfoOffset = offsetof(Inquiry, sense);
    std::ranges::copy(Command, header.Cdb);
    return inquiry;
}

} // namespace

std::optional<std::wstring> ReadSerialNumberUsingSmart(oxa::ITracer* tracer, const std::wstring& drivePath) {
    // Words 10 to 19 of the IDENTIFY DEVICE data.
    constexpr size_t SerialOffset = offsetof(SENDCMDOUTPARAMS, bBuffer) + 10 * sizeof(uint16_t);
    constexpr size_t SerialSize = 10 * sizeof(uint16_t);

    Drive drive(drivePath, CommandAccess, tracer, oxa::TraceLevel::Error);
    if (!drive.IsOpen())
        return std::nullopt;

    uint8_t version[sizeof(GETVERSIONINPARAMS)] = {};
    if (!drive.Send(SMART_GET_VERSION, version))
        return drive.Fail("DeviceIoControl with SMART_GET_VERSION failed. driveName = ");

    uint8_t buffer[sizeof(SENDCMDINPARAMS) + IDENTIFY_BUFFER_SIZE] = {};
    buffer[offsetof(SENDCMDINPARAMS, irDriveRegs.bCommandReg)] = ID_CMD;
    const auto answer = drive.Send(SMART_RCV_DRIVE_DATA, buffer, sizeof(SENDCMDINPARAMS), SerialOffset + SerialSize);
    if (!answer)
        return drive.Fail("DeviceIoControl with SMART_RCV_DRIVE_DATA failed. driveName = ");

    const oxa::ByteView serial = answer->subspan(SerialOffset, SerialSize);
    return std::wstring(serial.begin(), serial.end());
}

std::optional<std::wstring> GetDriveSerialNumberByScsi(oxa::ITracer* tracer, const std::wstring& drivePath) {
    Drive drive(drivePath, CommandAccess, tracer, oxa::TraceLevel::Error);
    if (!drive.IsOpen())
        return std::nullopt;

    Inquiry inquiry = MakeSerialNumberInquiry();
    const std::span buffer(reinterpret_cast<uint8_t*>(&inquiry), sizeof inquiry);
    const auto answer = drive.Send(IOCTL_SCSI_PASS_THROUGH, buffer, buffer.size());
    if (!answer)
        return drive.Fail("DeviceIoControl with IOCTL_SCSI_PASS_THROUGH failed. driveName = ");
    // At once: the trace gives the thread's last error as the request has left it.
    const DWORD lastError = GetLastError();

    oxa::ByteReader page(oxa::Slice(*answer, offsetof(Inquiry, data)).value_or(oxa::ByteView()));
    const auto header = page.Read<SerialNumberPageHeader>().value_or(SerialNumberPageHeader());
    if (header.serialNumberLength == 0 || header.pageCode != UnitSerialNumberPage) {
        ZORV_TRACE_TO(tracer, Error)
            << "DeviceIoControl succeeded but serialNumber->SerialNumberLength = 0 or serialNumber->PageCode = "
            << std::hex << header.pageCode << "err = " << lastError;
        return std::nullopt;
    }

    // The length in the page does not cut the text: stored serial numbers run up to the first zero byte.
    oxa::types::wstring_t serial;
    oxa::FormatNarrowText(serial, {}, oxa::ReadText<char>(page.Rest()));
    return std::wstring(serial.view());
}

std::optional<removable_policy::Enum> QueryHotplugPolicy(oxa::ITracer* tracer, const std::wstring& drivePath) {
    Drive drive(drivePath, GENERIC_EXECUTE, tracer, oxa::TraceLevel::Warning);
    if (!drive.IsOpen())
        return std::nullopt;

    const auto info = drive.Query<STORAGE_HOTPLUG_INFO>(IOCTL_STORAGE_GET_HOTPLUG_INFO);
    if (!info)
        return drive.Fail("DeviceIoControl with IOCTL_STORAGE_GET_HOTPLUG_INFO failed. driveName = ");
    const bool removable = info->MediaRemovable || info->MediaHotplug || info->DeviceHotplug;
    return removable ? removable_policy::ExpectOrderlyRemoval : removable_policy::ExpectNoRemoval;
}

} // namespace zorv::device
