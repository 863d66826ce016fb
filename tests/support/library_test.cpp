#include "support/library_test.h"

LibraryTest::~LibraryTest() {
    host.locator.ReleaseSharedObjects();

    EXPECT_TRUE(library.CanUnload()) << "an object of the library is still alive";
    EXPECT_EQ(host.allocator.LiveBlocks(), 0u);
    EXPECT_EQ(heap.LiveBlocks(), 0u);
    EXPECT_EQ(heap.DoubleFrees(), 0u);
    EXPECT_EQ(sim::liveCountedObjects, 0);
    EXPECT_EQ(driver.OpenPorts(), 0u);
    EXPECT_EQ(handles.OpenHandles(), 0u);

    if (HasFailure()) {
        constexpr size_t Shown = 8000;
        const std::string trace = host.tracer.Text();
        std::printf("The end of the trace:\n%s", trace.c_str() + trace.size() - std::min(trace.size(), Shown));
    }
}
