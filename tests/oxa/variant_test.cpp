#include "support/results.h"

#include "sim/host/allocator.h"

#include <oxa/rtl/property_access.h>
#include <oxa/rtl/update_info.h>

#include <sstream>

namespace {

using namespace oxa;

class VariantTest : public testing::Test {
protected:
    ~VariantTest() override { EXPECT_EQ(memory.LiveBlocks(), 0u); }

    FileInfo HostedFile() {
        FileInfo file;
        file.filename = {L"a name that needs a block", &memory};
        file.fix_name = file.filename;
        return file;
    }

    sim::Allocator memory;
};

TEST_F(VariantTest, ClearFreesEachKindOfPayloadOnceAndLeavesZeros) {
    const FileInfo file = HostedFile();
    VariantValue value(types::bytes_t(3, &memory));
    value.Set(VariantTypeCode::WideString, file.filename);
    value.Set(VariantTypeCode::String, types::string_t("sixteen characters or more", &memory));
    value.Set(VariantTypeCode::Object, objptr_t<IObject>(&memory));
    value.Set(VariantTypeCode::Record,
              DescribedRecord{FileInfo::Descriptor.helper->Create(&file, &memory), &FileInfo::Descriptor, &memory});
    EXPECT_EQ(memory.LiveBlocks(), 5u);

    value.Clear();
    value.Clear();
    EXPECT_EQ(sim::Bytes::From(&value, 40), sim::Bytes(40, 0));
    EXPECT_EQ(memory.LiveBlocks(), 2u);
}

TEST_F(VariantTest, OnlyAByteVectorOrAReferenceToOneCastsToBytes) {
    const types::bytes_t bytes(sim::Hex("010203"), &memory);
    VariantValue value(bytes);
    EXPECT_EQ(VariantCastToByteVector(value), bytes);
    value.Set(VariantTypeCode{0x5007}, &bytes);
    EXPECT_EQ(VariantCastToByteVector(value), bytes);

    for (const uint32_t type : {0, 6, 0x1003, 0x4007, 0x5007}) {
        value.Set(VariantTypeCode{type}, nullptr);
        EXPECT_THROW(VariantCastToByteVector(value), std::bad_cast) << type;
    }
}

TEST_F(VariantTest, TheDescriptorsLetASerializerFillAnUpdate) {
    const auto describe = [](const TypeDescriptor& type) {
        std::ostringstream text;
        text << std::hex << type.id << " " << type.name << " " << std::dec << type.size << ":";
        for (const FieldDescriptor* field = type.fields; field->flags != 0xffffffff; ++field)
            text << " " << field->name << std::hex << "/" << field->type << "/" << field->flags << std::dec << "@"
                 << field->offset << "+" << field->size;
        return text.str();
    };
    EXPECT_EQ(describe(UpdateInfo::Descriptor),
              "996cd465 UpdateInfo 56: files/224bc44f/12000@0+16 component/40/0@16+32 release_date/27/0@48+8");

    const ArrayAccessor& files = *UpdateInfo::Descriptor.fields[0].accessor;
    const TypeDescriptor* item = nullptr;
    ASSERT_OK(files.GetItemDescriptor(&item));
    EXPECT_EQ(describe(*item),
              "224bc44f FileInfo 152: filename/40/0@0+32 path/40/0@32+32 status/12/0@64+4 "
              "apply_reaction/40/0@68+32 apply_period/27/0@104+8 file_type/12/0@112+4 fix_name/40/0@116+32");

    UpdateInfo update;
    void* second = nullptr;
    const FileInfo file = HostedFile();
    ASSERT_OK(files.Resize(&update.files, 2));
    EXPECT_CODE(files.GetItem(&update.files, 2, &second), 0x80000046);
    ASSERT_OK(files.GetItem(&update.files, 1, &second));
    item->helper->Assign(&file, second);
    EXPECT_CODE(files.Resize(&update.files, 0x7fffffff), 0x80000072);
    EXPECT_EQ(update.files[1].fix_name, file.fix_name);
}

TEST_F(VariantTest, ACopyThatFailsHalfWayCreatesNoRecord) {
    const FileInfo file = HostedFile();
    for (const uint32_t nth : {1, 2, 3}) {
        memory.failure.Arm(nth);
        EXPECT_EQ(FileInfo::Descriptor.helper->Create(&file, &memory), nullptr);
    }
}

TEST_F(VariantTest, TheNativeHandleIsAPropertyOfType6) {
    struct : sim::ScopedObject<IPropertyAccess> {
        ResultCode OXA_CALL GetProperty(uint32_t id, VariantValue* value) override {
            value->Set(VariantTypeCode{type}, 0x44u);
            return id == 0x30c02001 && type != 0 ? result::Ok : result::NotFound;
        }
        uint32_t type = 0;
    } io;
    uint32_t handle = 9;

    EXPECT_CODE(GetIoNativeHandle(nullptr, &handle), 0x80000001);
    EXPECT_CODE(GetIoNativeHandle(&memory, &handle), 0x80000001);
    EXPECT_CODE(GetIoNativeHandle(&io, &handle), 0x80000180);
    io.type = 5;
    EXPECT_THROW(GetIoNativeHandle(&io, &handle), std::bad_cast);
    EXPECT_EQ(handle, 9u);
    io.type = 6;
    EXPECT_OK(GetIoNativeHandle(&io, &handle));
    EXPECT_EQ(handle, 0x44u);
}

} // namespace
