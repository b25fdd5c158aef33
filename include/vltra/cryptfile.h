/*
 * cryptfile.h - the Vaultara crypt-file API (libcryptfile.so).
 *
 * A crypt file is a 35-byte clear header (magic, sizes, an 11-byte salt and a
 * 32-bit password check), the cipher driver's initialisation data and one
 * chained ciphertext stream.  This API reads and writes such files as plain
 * byte streams through a bound cipher driver ("ZEPH driver", see zeph.h):
 *
 *     uint32_t err;
 *     TCryptDriver *drv = CryptFile_CreateWorkContext("/usr/lib/vltra/kestrel.zph", &err);
 *     TCryptFile *f = CryptFile_Open(name, CRYPTFILE_MODE_WRITE, pw, pwLen, drv, &err);
 *     Cryptfile_Write(data, size, f);
 *     CryptFile_Close(f);               (writes the final header)
 *     CryptFile_DestroyWorkContext(drv);
 *
 * Rules that hold for every function:
 *  - Results are the integer codes below (CRYPTFILE_OK is 0); nothing throws
 *    and nothing prints.
 *  - File names are zero-terminated UTF-16 strings (host byte order) holding a
 *    path of the local file system (a name with an unpaired surrogate is
 *    refused as an open error); the driver file name is UTF-8.
 *  - A file opened for reading is read from start to end, a file opened for
 *    writing written from start to end; there is no seeking.
 *  - Files hold at most 2^32 - 1 plain bytes.
 *  - Any number of files may be open at once, each with its own TCryptFile,
 *    and one TCryptDriver may serve several of them.  The library takes no
 *    locks: a TCryptFile belongs to one thread at a time, and opens for
 *    writing (which draw from the shared random pool) must not run on two
 *    threads at once.
 *  - Passwords are opaque bytes (an empty password is allowed).  The library
 *    keeps no copy: key material is overwritten as soon as the cipher state
 *    exists, and every record is overwritten with zeros when it is released.
 *  - A null pointer where an object is required gives CRYPTFILE_ERR_INTERNAL
 *    (or null and that code); it never crashes.
 */
#ifndef VLTRA_CRYPTFILE_H
#define VLTRA_CRYPTFILE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t: uint_least16_t, i.e. uint16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The engine version returned by CryptFile_GetVersion: bits 0-7 major (1),
 * bits 8-15 minor (1), bits 16-31 build (4).  Files carry its low 16 bits. */
#define CRYPTFILE_VERSION 0x00040101u

/* Modes of CryptFile_Open. */
#define CRYPTFILE_MODE_READ 0
#define CRYPTFILE_MODE_WRITE 1

/* Result and error codes.  CryptFile_IsCryptFile answers 13 for "yes" and
 * CryptFile_Read 22 at the end of the data; neither is a failure. */
#define CRYPTFILE_OK 0                   /* "success" */
#define CRYPTFILE_ERR_ERROR 1            /* "error": closing a handle or unloading a driver failed */
#define CRYPTFILE_ERR_DRIVER_NOT_FOUND 2 /* "cryptdriver not found": the driver library cannot be loaded */
#define CRYPTFILE_ERR_DRIVER_INVALID 3   /* "cryptdriver invalid": entry point missing, info call or self test failed */
#define CRYPTFILE_ERR_OUT_OF_MEMORY 4    /* "out of memory" */
#define CRYPTFILE_ERR_KEY_SETUP 5        /* "key setup failed": the driver refused the key */
#define CRYPTFILE_ERR_FILE_NOT_FOUND 6   /* "file not found" */
#define CRYPTFILE_ERR_ACCESS_DENIED 7    /* "access denied": permissions or the file is locked by another */
#define CRYPTFILE_ERR_READONLY 8         /* "file is readonly": the medium is write-protected */
#define CRYPTFILE_ERR_DISK_FULL 9        /* "disk full" */
#define CRYPTFILE_ERR_WEAK_KEY 10        /* "weak key detected" (writing only; retrying draws a new salt) */
#define CRYPTFILE_ERR_IO 11              /* "i/o error": a read or write failed */
#define CRYPTFILE_ERR_WRONG_DRIVER 12    /* "wrong cryptdriver": block or init-data size differs */
#define CRYPTFILE_IS_CRYPTFILE 13        /* CryptFile_IsCryptFile: the file is a crypt file */
#define CRYPTFILE_ERR_NOT_ENCRYPTED 14   /* "file is not encrypted": header missing, short or wrong magic */
#define CRYPTFILE_ERR_WRONG_PASSWORD 15  /* "wrong password, keydisk or ZEPH driver": key check mismatch */
#define CRYPTFILE_ERR_VERSION 16         /* "unsupported version": the file is of a newer major version */
#define CRYPTFILE_ERR_TRUNCATED 17       /* "file truncated": the file ended early */
#define CRYPTFILE_ERR_OPEN 18            /* "open error": open or create failed for another reason */
#define CRYPTFILE_ERR_MODE_CONFLICT 19   /* "mode conflict": reserved, never returned */
#define CRYPTFILE_ERR_64BIT 20           /* "no 64bit files supported": data size of 2^32 or more */
#define CRYPTFILE_ERR_INTERNAL 21        /* "internal error": bad mode or null argument */
#define CRYPTFILE_EOF 22                 /* CryptFile_Read: the end of the data was reached */

/* A bound cipher driver: the loaded library, its entry points and its
 * information block.  Created by CryptFile_CreateWorkContext, released by
 * CryptFile_DestroyWorkContext; opaque to callers. */
typedef struct TCryptDriver TCryptDriver;

/* One open crypt file, created by CryptFile_Open and released by
 * CryptFile_Close (also after a failed read or write); opaque to callers. */
typedef struct TCryptFile TCryptFile;

/* Returns CRYPTFILE_VERSION. */
uint32_t CryptFile_GetVersion(void);

/* Loads the driver library driverFile (UTF-8 path; a name without "/" is
 * looked for in the folder of the running program, then in the installed
 * driver folder, never on the loader's search path), binds its seven entry
 * points, reads its information block and runs its self test.  Returns the bound driver and sets
 * *error to 0, or returns null with *error set to 2 (cannot be loaded, also
 * when the file or a folder above it belongs to another user than root or
 * the caller, or others may write to it: loading runs its code), 3 (an
 * entry point is missing, the information call or the self test failed, or
 * the block size is 0) or 4; after a failure nothing stays loaded.  error may
 * be null when the caller does not want the code. */
TCryptDriver *CryptFile_CreateWorkContext(const char *driverFile, uint32_t *error);

/* Unloads the driver and frees the record.  Every file opened with it must be
 * closed first.  Returns 0, or 1 when the library could not be unloaded (the
 * record then stays valid); 21 for a null driver. */
uint32_t CryptFile_DestroyWorkContext(TCryptDriver *driver);

/* Opens fileName for reading (mode 0) or creates or replaces it for writing
 * (mode 1), keyed with password (passwordLength bytes; may be null when the
 * length is 0).  *error is set on every call.
 *
 * Reading opens the file with a shared lock (6 missing, 7 access denied or
 * locked by a writer, 18 other), then checks the header in this order: 14 (not
 * a crypt file), 16 (newer major version), 20 (64-bit size), 15 (wrong
 * password), 12 (the driver's block or init-data size differs); then 4, 11 or
 * 17 (reading the initialisation data failed), 5 (the driver refused the key).
 * The file is never changed by reading.
 *
 * Writing draws a fresh salt and initialisation data, sets up the key (5, 10:
 * nothing created yet), then creates a new file without a name in the folder
 * of fileName (where the file system cannot, one under a unique temporary
 * name), private to the caller (7, 8, 9, 18; 18 also when fileName is a
 * folder), and writes a zero header and the initialisation data (9 or 11;
 * nothing is left).  CryptFile_Close writes the real header and only then
 * gives the file its name, replacing an existing file or symbolic link by a
 * rename: an old file stays whole until the new one is complete and is never
 * written through.  A file another process holds locked is refused with 7 and
 * left as it was.
 *
 * Any other mode, a null name or driver, or a null password with a non-zero
 * length: null with 21, nothing touched.  Every failure returns null and
 * leaves nothing allocated or open.  A password of more than 65524 bytes
 * cannot be handed to a driver that hashes its key itself (the key material,
 * 11 salt bytes plus the password, has a 16-bit length there): 5. */
TCryptFile *CryptFile_Open(const char16_t *fileName, uint8_t mode, const void *password, uint16_t passwordLength,
                           TCryptDriver *driver, uint32_t *error);

/* Writing: encrypts and writes the pending bytes (padded with zeros to a whole
 * block), then writes the final header and flushes the file to the disk.
 * A file opened by name then takes its name (with the permission bits of the
 * file it replaces, or those of a new file under the process's umask).
 * Closes the handle and frees the record in every case.  Returns 0; 11 when
 * the last data or the header could not be written, or an earlier
 * Cryptfile_Write failed (nothing is named: an old file under the name stays
 * as it was); 7 when another process took a lock on the old file meanwhile;
 * 1 when the final close of the handle or the naming failed. */
uint32_t CryptFile_Close(TCryptFile *file);

/* Delivers up to count plain bytes into target and sets *delivered to their
 * number.  Returns 0 when count bytes were delivered; 22 when the end of the
 * data was reached (the remainder, possibly nothing, was delivered); 11 on a
 * read error; 17 when the file is shorter than its header says.  After 11 or
 * 17 the stream position is undefined: only close the file.  Reading a file
 * opened for writing gives 21. */
uint32_t CryptFile_Read(void *target, uint32_t count, TCryptFile *file, uint32_t *delivered);

/* Encrypts and appends count bytes from source; whole 64 KiB chunks are
 * written at once, the rest waits in the record until the next call or
 * CryptFile_Close.  Returns 0, 9 (disk full) or 11; after a failure only close
 * the file (further writes give 11, and so does the close).  20 when the stream would exceed 2^32 - 1
 * bytes (nothing is taken).  Writing to a file opened for reading gives 21. */
uint32_t Cryptfile_Write(const void *source, uint32_t count, TCryptFile *file);

/* *low = the plain size of a file opened for reading (0 for one opened for
 * writing), *high = 0.  Either pointer may be null. */
void CryptFile_GetFileSize(TCryptFile *file, uint32_t *low, uint32_t *high);

/* Looks at the first 35 bytes of fileName.  Returns 13 and stores the header's
 * version in *version (may be null) when the magic matches; 14 when the file
 * is shorter than a header or the magic differs; 6 when the file does not
 * exist; 11 when it cannot be opened; 1 when reading failed. */
uint32_t CryptFile_IsCryptFile(const char16_t *fileName, uint16_t *version);

#ifdef __cplusplus
}
#endif

#endif /* VLTRA_CRYPTFILE_H */
