/* A library exporting two entries by ordinal name, for the loader tests. */
int ProbeOne(void) {
    return 1;
}
int ProbeTwo(void) {
    return 2;
}
int zeph_ordinal_1(void) __attribute__((alias("ProbeOne")));
int zeph_ordinal_2(void) __attribute__((alias("ProbeTwo")));
