#include "support/library_test.h"

#include <zorv/device.h>

namespace {

using namespace zorv;

class DeviceInstancePathParserTest : public LibraryTest {
protected:
    struct Case {
        std::wstring path;
        uint32_t code;
        /// Bus, type, product and revision; a dash is a field that was not written.
        std::wstring fields;
        const char* message = nullptr;
    };

    void Check(std::initializer_list<Case> cases) {
        for (const Case& row : cases) {
            SCOPED_TRACE(testing::Message() << row.path);
            host.tracer.Clear();
            DeviceIdInfo info = {L"-", L"-", L"-", L"-"};
            EXPECT_CODE(parser->ParseDeviceInstancePath(row.path.c_str(), info), row.code);
            const auto fields =
                info.m_busName + L"|" + info.m_deviceType + L"|" + info.m_productId + L"|" + info.m_revision;
            EXPECT_EQ(std::wstring(fields.view()), row.fields);
            EXPECT_TRUE(!row.message || host.tracer.Has(300, row.message));
        }
    }

    const oxa::objptr_t<IDeviceInstancePathParser> parser = host.Create<IDeviceInstancePathParser>(0xed7f4361);
    const std::wstring model = L"_ACME_DVD" + std::wstring(31, L'_');
};

TEST_F(DeviceInstancePathParserTest, EachBusHasItsOwnRule) {
    Check({
        {LR"(USB\VID_0781&PID_5567\4C530001)", 0, L"USB|-|VID_0781&PID_5567|-"},
        {LR"(usb\VID_046D&PID_C52B&MI_00\7&2A0A0B5&0&0000)", 0, L"USB|-|VID_046D&PID_C52B|MI_00"},
        {LR"(USB\VID_1&PID_2&MI_00&X\1)", 0, L"USB|-|VID_1&PID_2|-"},
        {LR"(USB\&&)", 0, L"USB|-|&|"},
        {LR"(1394\Acme&Camera\1)", 0, L"1394|-|Acme&Camera|-"},
        {LR"(sbp2\Acme&Drive&LUN0\1)", 0, L"SBP2|-|Acme&Drive|LUN0"},
        {LR"(USBSTOR\Disk&Ven_Acme&Prod_Stick&Rev_1.26\4C53)", 0, L"USBSTOR|Disk|Ven_Acme&Prod_Stick|Rev_1.26"},
        {LR"(USBSTOR\CdRom&Ven_X&Prod_Y\1)", 0, L"USBSTOR|CdRom|Ven_X&Prod_Y|-"},
        {L"IDE\\CdRom" + model + L"1.0_2___\\1", 0, L"IDE|Cdrom|_ACME_DVD|1.0_2"},
        {L"IDE\\" + model, 0, L"IDE||_ACME_DVD|-"},
        {L"IDE\\optical&" + std::wstring(48, L'_'), 0, L"IDE|Optical||"},
        {LR"(PCMCIA\Acme-Card-1234\1)", 0, L"PCMCIA|-|Acme-Card|-"},
        {LR"(PCMCIA\UNKNOWN_MANUFACTURER-00F0\1)", 0, L"PCMCIA|-|-|-"},
        {LR"(PCMCIA\MTD-0002\1)", 0, L"PCMCIA|-|-|-"},
        {LR"(PCI\VEN_8086&DEV_1C3A&SUBSYS_1C3A1043&REV_04\3&1&0&B0)", 0, L"PCI|-|VEN_8086&DEV_1C3A|04"},
        {LR"(PCI\ven_8086&dev_1c3a\1)", 0, L"PCI|-|ven_8086&dev_1c3a|-"},
        {LR"(PCI\VEN_8086&REV_04\1)", 0, L"PCI|-|VEN_8086|-"},
        {LR"(PCI\CC_0600\1)", 0, L"PCI|-|-|-"},
        {LR"(SCSI\Disk&Ven_Acme&Prod_X500&Rev_01.0\4&1)", 0, L"SCSI|Disk|Ven_Acme&Prod_X500&Rev_01.0|-"},
        {LR"(SCSI\Other&Ven_X&Prod_Y_\1)", 0, L"SCSI||Other&Ven_X&Prod_Y_|-"},
        {LR"(SCSI\ScannerAcme____\1)", 0, L"SCSI|Scanner|Acme|-"},
        {LR"(SCSI\CardReaderAcme____Reader__________1.0_\1)", 0, L"SCSI|CardReader|Acme____Reader|1.0_"},
        {LR"(SCSI\PrinterAcme____Laser___________\1)", 0, L"SCSI|Printer|Acme____Laser|"},
        {LR"(SCSI\NET)", 0, L"SCSI|Net||-"},
        {LR"(WPDBUSENUMROOT\UMB\2&37C186B&0&STORAGE#VOLUME#_??_USBSTOR#DISK&VEN_X&PROD_Y&REV_Z#5B6A&0#)", 0,
         L"WPDBUSENUMROOT|DISK|VEN_X&PROD_Y|REV_Z"},
    });
}

TEST_F(DeviceInstancePathParserTest, AMalformedPathFailsAndKeepsWhatWasWrittenBefore) {
    Check({
        {L"", 0x80000040, L"-|-|-|-"},
        {L"USB", 0x80000040, L"-|-|-|-"},
        {LR"(USB\ROOT_HUB20\4&1)", 0x80000040, L"USB|-|-|-"},
        {LR"(USBSTOR\Disk&Ven_X\1)", 0x80000040, L"USBSTOR|-|-|-"},
        {L"IDE\\Disk" + model + L"1\\1", 0x80000040, L"IDE|Disk|-|-", "Incorrect IDE format: Disk_ACME"},
        {LR"(PCMCIA\Acme\1)", 0x8000004b, L"PCMCIA|-|-|-", "Instance path, Acme, is not '-' separated"},
        {LR"(PCI\VEN_808\1)", 0x80000040, L"PCI|-|-|-"},
        {LR"(PCI\VEN_8086&DEV_1C3\1)", 0x80000040, L"PCI|-|VEN_8086|-", "Incorrect format: VEN_8086&DEV_1C3"},
        {LR"(PCI\VEN_8086&DEV_1C3A&REV_0\1)", 0x80000040, L"PCI|-|VEN_8086&DEV_1C3A|-", "Incorrect format: VEN_"},
        {LR"(SCSI\Disk123456789\1)", 0x80000040, L"SCSI|Disk|-|-", "Incorrect format: Disk123456789"},
        {L"SCSI\\Disk" + std::wstring(23, L'x'), 0x80000040, L"SCSI|Disk|-|-"},
        {LR"(WPDBUSENUMROOT\UMB)", 0x80000040, L"WPDBUSENUMROOT|-|-|-"},
        {LR"(WPDBUSENUMROOT\UMB\a#b#c)", 0x80000040, L"WPDBUSENUMROOT|-|-|-", "Unknown format: a#b#c"},
        {LR"(WPDBUSENUMROOT\UMB\a#b#c#d&e)", 0x80000040, L"WPDBUSENUMROOT|-|-|-"},
        {LR"(USBPRINT\A&B\0)", 0x8000004b, L"-|-|-|-"},
    });
    EXPECT_TRUE(host.tracer.Has(700, "zorvpp\tUnsupported bus"));

    DeviceIdInfo info;
    EXPECT_CODE(parser->ParseDeviceInstancePath(nullptr, info), 0x80000040);
}

} // namespace
