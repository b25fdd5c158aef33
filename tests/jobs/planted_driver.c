/* A library planted where a job file points: loading it at all runs its constructor, which leaves a marker file
   (named by VLTRA_PLANTED_MARKER). It is no driver; it only shows whether anything loaded it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void Planted(void) {
    const char *marker = getenv("VLTRA_PLANTED_MARKER");
    if (!marker) return;
    FILE *f = fopen(marker, "w");
    if (f) {
        fputs("loaded\n", f);
        fclose(f);
    }
}
