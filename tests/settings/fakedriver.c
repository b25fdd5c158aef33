/* A stand-in cipher driver whose answers are chosen at build time, to drive the driver list through every outcome:
 * FAKE_TITLE, FAKE_INFO_RESULT, FAKE_SELFTEST_RESULT, and FAKE_NO_SELFTEST (ordinal 2 not exported). */
#include <stdint.h>
#include <string.h>

#include "vltra/zeph.h"

#define EXPORT __attribute__((visibility("default")))

static const TDriverInfo info = {sizeof(TDriverInfo), FAKE_TITLE, 8, 24, 1, 0, 8, 1234567};

EXPORT uint32_t zeph_ordinal_1(TDriverInfo *out) {
    uint16_t want = out->InfoBlockSize;
    memcpy(out, &info, want < sizeof info ? want : sizeof info);
    out->InfoBlockSize = want;
    return FAKE_INFO_RESULT;
}

#ifndef FAKE_NO_SELFTEST
EXPORT uint32_t zeph_ordinal_2(void *context) {
    /* The caller provides ContextSize bytes: touch both ends. */
    ((uint8_t *)context)[0] = 1;
    ((uint8_t *)context)[1234566] = 1;
    return FAKE_SELFTEST_RESULT;
}
#endif

EXPORT uint32_t zeph_ordinal_3(void *c, const void *k, uint16_t l, uint16_t m, void *i, TRandomFunc r, void *p) {
    (void)c, (void)k, (void)l, (void)m, (void)i, (void)r, (void)p;
    return 0;
}
EXPORT void zeph_ordinal_4(void *c, uint16_t m, void *i, TRandomFunc r, void *p) {
    (void)c, (void)m, (void)i, (void)r, (void)p;
}
EXPORT uint32_t zeph_ordinal_5(void *c) {
    (void)c;
    return 0;
}
EXPORT void zeph_ordinal_6(void *c, const void *s, void *t, uint32_t n) {
    memmove(t, s, n);
    (void)c;
}
EXPORT void zeph_ordinal_7(void *c, const void *s, void *t, uint32_t n, const void *i) {
    memmove(t, s, n);
    (void)c, (void)i;
}
