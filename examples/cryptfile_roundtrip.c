/* cryptfile_roundtrip: encrypts a file into a crypt file with libcryptfile and reads it back.
 *
 *     cryptfile_roundtrip DRIVER INPUT OUTPUT PASSWORD
 *
 * DRIVER is the path of a cipher driver (.zph), INPUT the file to encrypt, OUTPUT the crypt file to write.  The
 * program then decrypts OUTPUT again and compares it with INPUT.  Exit status 0 when both agree.
 *
 * Build against an installed library:  cc cryptfile_roundtrip.c $(pkg-config --cflags --libs vltra-cryptfile) */
#include <vltra/cryptfile.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The API takes UTF-16 file names; this converts a UTF-8 command-line argument (well-formed input assumed). */
static char16_t *Utf16Name(const char *utf8) {
    size_t n = strlen(utf8);
    /* Each pass of the loop consumes at least one byte and writes at most two units, so 2 * n plus
       the terminator is enough. The caller frees the result. */
    char16_t *out = malloc((2 * n + 1) * sizeof *out);
    size_t k = 0;
    if (!out) return NULL;
    for (size_t i = 0; i < n;) {
        unsigned char c = (unsigned char)utf8[i];
        uint32_t cp;
        /* The lead byte tells how many continuation bytes follow, and the mask 0x3F >> extra keeps
           its payload bits. For C3 A9, extra is 1, C3 & 1F is 3, and 3 << 6 | 29 gives E9. */
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        cp = extra == 0 ? c : (uint32_t)(c & (0x3F >> extra));
        /* The i + j < n test keeps a sequence cut off at the end from reading past the string. */
        for (int j = 1; j <= extra && i + j < n; ++j)
            cp = cp << 6 | ((unsigned char)utf8[i + j] & 0x3F);
        i += (size_t)extra + 1;
        if (cp >= 0x10000) {
            /* Code points above FFFF become a surrogate pair: 1F600 less 10000 is F600, whose
               upper bits give D83D and lower ten bits DE00. */
            cp -= 0x10000;
            out[k++] = (char16_t)(0xD800 + (cp >> 10));
            out[k++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = (char16_t)cp;
        }
    }
    out[k] = 0;
    return out;
}

/* Copies input from its current position into a new crypt file in pieces of up to 10000 bytes.
   Returns 0 on success and 1 after printing an error; the crypt file is closed on each path once
   it is open, while input stays open for Compare. */
static int Encrypt(FILE *input, const char16_t *output, const char *password, TCryptDriver *driver) {
    uint32_t error = 0;
    char buffer[10000];
    size_t got;
    TCryptFile *file =
        CryptFile_Open(output, CRYPTFILE_MODE_WRITE, password, (uint16_t)strlen(password), driver, &error);
    if (!file) {
        fprintf(stderr, "cannot create the crypt file: error %u\n", (unsigned)error);
        return 1;
    }
    while ((got = fread(buffer, 1, sizeof buffer, input)) > 0) {
        error = Cryptfile_Write(buffer, (uint32_t)got, file);
        if (error != CRYPTFILE_OK) {
            fprintf(stderr, "write failed: error %u\n", (unsigned)error);
            CryptFile_Close(file);
            return 1;
        }
    }
    /* Closing can report an error of its own, so success is only returned after its result has
       been checked. */
    error = CryptFile_Close(file);
    if (error != CRYPTFILE_OK) {
        fprintf(stderr, "close failed: error %u\n", (unsigned)error);
        return 1;
    }
    return 0;
}

/* Decrypts output in blocks and checks each against the same stretch of input, so neither file has
   to fit in memory. Returns 0 only when contents and length both agree. */
static int Compare(FILE *input, const char16_t *output, const char *password, TCryptDriver *driver) {
    uint32_t error = 0, delivered = 0, low = 0, high = 0, result;
    uint64_t total = 0;
    char plain[4096], original[4096];
    TCryptFile *file =
        CryptFile_Open(output, CRYPTFILE_MODE_READ, password, (uint16_t)strlen(password), driver, &error);
    if (!file) {
        fprintf(stderr, "cannot open the crypt file: error %u\n", (unsigned)error);
        return 1;
    }
    CryptFile_GetFileSize(file, &low, &high);
    /* Encrypt has left input at its end, so it must go back to the start before the comparison. */
    rewind(input);
    do {
        result = CryptFile_Read(plain, sizeof plain, file, &delivered);
        if (result != CRYPTFILE_OK && result != CRYPTFILE_EOF) {
            fprintf(stderr, "read failed: error %u\n", (unsigned)result);
            CryptFile_Close(file);
            return 1;
        }
        /* Runs before the loop condition looks at result, so bytes delivered together with
           CRYPTFILE_EOF are compared too. A short fread means input ended first and counts as a
           difference; total is still the offset where this block starts, hence "near" in the
           message. */
        if (fread(original, 1, delivered, input) != delivered || memcmp(plain, original, delivered) != 0) {
            fprintf(stderr, "decrypted data differ from the input near byte %llu\n", (unsigned long long)total);
            CryptFile_Close(file);
            return 1;
        }
        total += delivered;
    } while (result == CRYPTFILE_OK);
    CryptFile_Close(file);
    /* The loop cannot notice input that continues after the last decrypted byte; the extra fgetc
       does. */
    if (fgetc(input) != EOF || total != low) {
        fprintf(stderr, "decrypted %llu bytes, expected %u\n", (unsigned long long)total, (unsigned)low);
        return 1;
    }
    printf("%llu bytes encrypted and read back\n", (unsigned long long)total);
    return 0;
}

int main(int argc, char **argv) {
    uint32_t error = 0;
    uint16_t version = 0;
    if (argc != 5) {
        fprintf(stderr, "usage: %s DRIVER INPUT OUTPUT PASSWORD\n", argv[0]);
        return 2;
    }
    printf("crypt-file engine version %08x\n", (unsigned)CryptFile_GetVersion());
    TCryptDriver *driver = CryptFile_CreateWorkContext(argv[1], &error);
    if (!driver) {
        fprintf(stderr, "cannot bind the driver %s: error %u\n", argv[1], (unsigned)error);
        return 1;
    }
    FILE *input = fopen(argv[2], "rb");
    char16_t *output = Utf16Name(argv[3]);
    /* Stays 1 unless Compare is reached and sets it, so a failed open, name conversion, encryption
       or crypt-file check ends in a failing exit status. */
    int status = 1;
    if (!input)
        fprintf(stderr, "cannot read %s\n", argv[2]);
    else if (output && Encrypt(input, output, argv[4], driver) == 0 &&
             CryptFile_IsCryptFile(output, &version) == CRYPTFILE_IS_CRYPTFILE)
        status = Compare(input, output, argv[4], driver);
    if (input) fclose(input);
    free(output);
    /* Destroyed last, because both Encrypt and Compare open their crypt files with this driver;
       each has closed its file by now. */
    CryptFile_DestroyWorkContext(driver);
    return status;
}
