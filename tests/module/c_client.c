/* A host written from the binary interface alone: hand-made function tables and no header of the project. */

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            printf("line %d: %s\n", __LINE__, #condition);                                                             \
            exit(1);                                                                                                   \
        }                                                                                                              \
    } while (0)

typedef void (*Slot)(void);

typedef struct {
    const Slot* slots;
    int references;
} Object;

static uint32_t AddRef(Object* self) {
    return ++self->references;
}

static uint32_t Release(Object* self) {
    return --self->references;
}

/* Calls a slot of any object. The caller removes the arguments, so surplus ones do no harm. */
static uint32_t Call(void* object, int slot, uintptr_t first, uintptr_t second, uintptr_t third) {
    typedef uint32_t (*Method)(void*, uintptr_t, uintptr_t, uintptr_t);
    return ((Method)((Object*)object)->slots[slot])(object, first, second, third);
}

static int liveBlocks;

static void* Alloc(Object* self, uint32_t size) {
    (void)self;
    ++liveBlocks;
    return malloc(size);
}

static void Free(Object* self, void* block) {
    (void)self;
    --liveBlocks;
    free(block);
}

static uint32_t AnswerFalse(void) {
    return 1;
}

static const Slot allocatorSlots[] = {(Slot)AddRef, (Slot)Release, NULL, (Slot)Alloc, NULL, (Slot)Free};
static const Slot tracerSlots[] = {(Slot)AddRef, (Slot)Release, NULL, (Slot)AnswerFalse, NULL};
static Object allocator = {allocatorSlots, 0};
static Object tracer = {tracerSlots, 0};

static uint32_t GetService(Object* self, uint32_t id, uint32_t classId, Object** service) {
    (void)self;
    CHECK(classId == 0 && (id == 0x9cca5603 || id == 0x6ef3329b));
    *service = id == 0x9cca5603 ? &allocator : &tracer;
    AddRef(*service);
    return 0;
}

static const Slot locatorSlots[] = {(Slot)AddRef, (Slot)Release, NULL, (Slot)GetService};
static Object locator = {locatorSlots, 0};

/* Each notification appends its digits. */
static uint32_t heard;

static uint32_t Hear(uint32_t digit) {
    heard = heard * 10 + digit;
    return 0x80000040;
}

static uint32_t OnChanges(Object* self, uint32_t first, uint32_t second) {
    (void)self;
    Hear(first);
    return Hear(second);
}

static uint32_t OnReset(void) {
    return Hear(4);
}

static uint32_t OnOther(void) {
    return Hear(5);
}

static const Slot subscriberSlots[] = {(Slot)AddRef,    (Slot)Release, NULL,
                                       (Slot)OnChanges, (Slot)OnReset, (Slot)OnOther};
static Object subscriber = {subscriberSlots, 0};

int main(void) {
    const HMODULE module = LoadLibraryW(L"zorvpp.dll");
    CHECK(module);
    uint32_t (*getObjectFactory)(uint32_t, uint32_t, void**) = (void*)GetProcAddress(module, "oxaGetObjectFactory");
    uint32_t (*canUnloadModule)(void) = (void*)GetProcAddress(module, "oxaCanUnloadModule");

    void *factory = NULL, *list = NULL, *registry = NULL, *identity = NULL;
    CHECK(getObjectFactory(0x12345678, 0x203c7ef6, &factory) == 0);
    CHECK(canUnloadModule() == 0);
    CHECK(Call(factory, 3, (uintptr_t)&locator, 0x9415389a, (uintptr_t)&list) == 0);
    CHECK(canUnloadModule() == 1 && liveBlocks == 1);

    CHECK(Call(list, 2, 0xf9482691, (uintptr_t)&registry, 0) == 0 && registry != list);
    CHECK(Call(registry, 2, 0, (uintptr_t)&identity, 0) == 0 && identity == list);
    CHECK(Call(registry, 0, 0, 0, 0) == 4 && Call(list, 1, 0, 0, 0) == 3 && Call(list, 1, 0, 0, 0) == 2);

    CHECK(Call(registry, 3, (uintptr_t)&subscriber, 0, 0) == 0);
    CHECK(Call(list, 3, 7, 9, 0) == 0 && Call(list, 4, 0, 0, 0) == 0 && Call(list, 5, 0, 0, 0) == 0);
    CHECK(Call(registry, 4, (uintptr_t)&subscriber, 0, 0) == 0 && Call(list, 4, 0, 0, 0) == 0);
    CHECK(heard == 7945);

    CHECK(Call(list, 1, 0, 0, 0) == 1 && Call(registry, 1, 0, 0, 0) == 0);
    CHECK(canUnloadModule() == 0 && liveBlocks == 0);
    CHECK(!locator.references && !allocator.references && !tracer.references && !subscriber.references);

    CHECK(FreeLibrary(module) && !GetModuleHandleW(L"zorvpp.dll"));
    return 0;
}
