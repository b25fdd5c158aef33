/* Linked into a copy of a driver: adds one line to the file named by VLTRA_COUNTED_MARKER each time the library is
   loaded, so that a test can count how often anything loaded it. */
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void Counted() {
    const char *marker = getenv("VLTRA_COUNTED_MARKER");
    if (!marker) return;
    FILE *f = fopen(marker, "a");
    if (f) {
        fputs("loaded\n", f);
        fclose(f);
    }
}
