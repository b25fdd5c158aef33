/* A library planted under a driver's name: loading it at all creates the file named by VLTRA_PLANTED_MARKER. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
    const char *marker = getenv("VLTRA_PLANTED_MARKER");
    if (marker) {
        int fd = open(marker, O_WRONLY | O_CREAT, 0600);
        if (fd >= 0) close(fd);
    }
}
