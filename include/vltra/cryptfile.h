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
 *    and one TCryptDriver may serve several of them.  A TCryptFile belongs
 *    to one thread at a time (the library hashes a long tagged file on
 *    threads of its own, which end with the file), and opens for writing
 *    (which draw from the shared random pool) must not run on two threads at
 *    once.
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
 * bits 8-15 minor (1), bits 16-31 build (5).  Files carry its low 16 bits
 * (0x0101), also those with an integrity tag or password hardening: a higher
 * minor number would make every classic reader refuse them.  Build 5 is the
 * first with the additions at the end of this header. */
#define CRYPTFILE_VERSION 0x00050101u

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
/* Codes of the additions (build 5); the nine classic functions never return them. */
/* "file was changed after encryption": the integrity tag does not match,
 * bytes follow the ciphertext, or a hardened file lacks its tag record. */
#define CRYPTFILE_ERR_CHANGED 23
#define CRYPTFILE_ERR_EXTENSION 24        /* "damaged header extension": the extension area is malformed */
#define CRYPTFILE_ERR_HARDENING_BOUNDS 25 /* "password hardening parameters out of bounds" */
#define CRYPTFILE_ERR_UNTAGGED 26         /* "file has no integrity tag": refused under CRYPTFILE_OPT_REQUIRE_TAG */
#define CRYPTFILE_ERR_NOT_HARDENED 27     /* "file is not password-hardened": CryptFile_DerivePassword only */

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

/* ------------------------------------------------------------------------
 * Additions (build 5): integrity tags and password hardening.
 *
 * Both live in the "extension area", the HeaderSize - 35 header bytes that
 * follow the 35-byte header and that every classic reader skips (the header's
 * Version stays 0x0101).  So a tagged or hardened file still opens with
 * CryptFile_Open, which ignores the area: a tagged file with its password, a
 * hardened file with its derived password P' (CryptFile_DerivePassword) as the
 * password bytes.  The nine classic functions never write an area.
 *
 * The extension area, all integers little-endian (docs/fileformat.html has
 * the full description and the tag's computation):
 *
 *   offset 35: mark "VLTX" (56 4C 54 58).  Extra header bytes that do not
 *              start with it are another writer's: skipped, file untagged.
 *              A HeaderSize below 35 is refused with CRYPTFILE_ERR_EXTENSION.
 *   then records up to HeaderSize exactly, each: type (1 byte), length
 *   (2 bytes), value (length bytes).  Each type at most once; types not
 *   listed are skipped.  An area of ours longer than 1024 bytes, a record
 *   that runs past the area's end or leaves 1-2 bytes after it, a repeated
 *   type, or a listed record of another length: CRYPTFILE_ERR_EXTENSION.
 *     type 1, integrity tag, length 32: HMAC-SHA-256 of the file.
 *     type 2, password hardening, length 28: Argon2id memory in KiB (4),
 *             passes (4), lanes (4), salt (16).
 *
 * Integrity tag.  Key: HKDF-SHA-256 (RFC 5869) with the header's 11-byte Salt
 * as salt, the password bytes (P' for a hardened file) as input key material
 * and the 24 ASCII bytes "Vaultara integrity tag 1" as info; 32 bytes.
 * Message: the extension area with the tag's 32 value bytes set to zero; the
 * initialisation data; SHA-256 of each 1 MiB (1048576-byte) segment of the
 * ciphertext in order (the last one shorter; none when there is no
 * ciphertext); the final 35-byte header.  The file ends with its ciphertext.
 *
 * Password hardening.  P' = Argon2id version 0x13 of the password bytes with
 * the record's salt, memory, passes and lanes, 32 bytes of output, no secret
 * and no associated data.  P' then stands for the password everywhere: key
 * check, driver key and tag key.  A hardened file always carries a tag.
 * Readers accept lanes 1-16, passes 1-16, memory from 8 KiB per lane to 1 GiB
 * (1048576 KiB) and memory x passes up to 8388608; anything else is refused
 * with CRYPTFILE_ERR_HARDENING_BOUNDS before any memory is taken for it.  The
 * default, chosen to take about half a second: 262144 KiB, 8 passes, 4 lanes.
 * ---------------------------------------------------------------------- */

/* Flags of TCryptFileOptions.Flags. */
#define CRYPTFILE_OPT_TAG 0x1u         /* writing: add an integrity tag */
#define CRYPTFILE_OPT_HARDEN 0x2u      /* writing: harden the password with Hardening (implies a tag) */
#define CRYPTFILE_OPT_REQUIRE_TAG 0x4u /* reading: refuse a file without a tag (CRYPTFILE_ERR_UNTAGGED) */

/* A hardening context: one Argon2id salt and parameter set for every file a
 * run writes, and a cache of derivations (keyed by password, salt and
 * parameters) for the files it writes and reads, so that a run of many files
 * costs one derivation each way.  Its secrets are kept in memory locked
 * against swapping where the system allows it and are overwritten when it is
 * destroyed.  One context may serve several threads at once; derivations run
 * one at a time in the process whatever the threads. */
typedef struct TCryptHardening TCryptHardening;

/* Argon2id parameters.  Size must be set to sizeof(TCryptHardeningParams). */
typedef struct TCryptHardeningParams {
    uint32_t Size;
    uint32_t MemoryKiB;
    uint32_t Passes;
    uint32_t Lanes;
} TCryptHardeningParams;

/* Options of CryptFile_OpenEx.  Size must be set to sizeof(TCryptFileOptions);
 * a smaller Size that still covers Flags leaves the later fields at zero, a
 * larger one is refused. */
typedef struct TCryptFileOptions {
    uint32_t Size;
    uint32_t Flags;             /* CRYPTFILE_OPT_* */
    TCryptHardening *Hardening; /* writing with CRYPTFILE_OPT_HARDEN: required; reading: optional cache */
} TCryptFileOptions;

/* Flags of TCryptFileProtection.Flags. */
#define CRYPTFILE_PROT_TAGGED 0x1u   /* the file carries an integrity tag */
#define CRYPTFILE_PROT_HARDENED 0x2u /* the file's password is hardened (Hardening holds the parameters) */
#define CRYPTFILE_PROT_FOREIGN 0x4u  /* extra header bytes of another writer (skipped; the file is untagged) */

/* What an open file carries.  Size must be set to sizeof(TCryptFileProtection). */
typedef struct TCryptFileProtection {
    uint32_t Size;
    uint32_t Flags;                  /* CRYPTFILE_PROT_* */
    TCryptHardeningParams Hardening; /* with CRYPTFILE_PROT_HARDENED; zeros otherwise */
} TCryptFileProtection;

/* Creates a hardening context with a fresh random salt and the given
 * parameters (null: the defaults above).  Returns it and sets *error to 0, or
 * returns null with 25 (parameters out of the readers' bounds), 4, or 21 (no
 * random bytes, or a Size that is not sizeof(TCryptHardeningParams)).  error
 * may be null. */
TCryptHardening *CryptFile_CreateHardening(const TCryptHardeningParams *params, uint32_t *error);

/* Overwrites and frees a context.  Every file opened with it must be closed
 * first.  Null is ignored. */
void CryptFile_DestroyHardening(TCryptHardening *hardening);

/* CryptFile_Open with options (null: no flags and no context).
 *
 * Writing with CRYPTFILE_OPT_TAG and/or CRYPTFILE_OPT_HARDEN writes an
 * extension area (HeaderSize 74, or 105 with hardening) and CryptFile_Close
 * fills in the tag.  With CRYPTFILE_OPT_HARDEN the context's derivation runs
 * (or comes from its cache) before anything is created.  Further codes: 21
 * for CRYPTFILE_OPT_HARDEN without a context, an unknown flag or a bad Size; 4
 * or 25 from the derivation.
 *
 * Reading checks in this order: 14, 16, 20 as CryptFile_Open; 17 or 11 when
 * the extension area cannot be read; 24 (malformed area of ours); 23 (a
 * hardening record without a tag record); 26 (untagged, with
 * CRYPTFILE_OPT_REQUIRE_TAG); 25 (hardening parameters out of bounds); 4 (the
 * derivation found no memory); then 15, 12, 4, 11, 17, 5 as CryptFile_Open.
 * A hardened file is opened with the typed password: P' is derived (through
 * the options' context when given, whose cache spares repeated derivations).
 * Reading a tagged file hashes the ciphertext as it is read; CryptFile_Finish
 * gives the verdict. */
TCryptFile *CryptFile_OpenEx(const char16_t *fileName, uint8_t mode, const void *password, uint16_t passwordLength,
                             TCryptDriver *driver, const TCryptFileOptions *options, uint32_t *error);

/* Fills *protection with what a file opened for reading or writing carries
 * (no flags for a file opened with CryptFile_Open, which does not read the
 * extension area).  Returns 0, or 21 for a null argument or a Size that is not
 * sizeof(TCryptFileProtection). */
uint32_t CryptFile_GetProtection(TCryptFile *file, TCryptFileProtection *protection);

/* The integrity verdict of a file opened for reading with CryptFile_OpenEx.
 * Reads (without decrypting) whatever ciphertext the caller has not read yet,
 * then checks that nothing follows it and compares the tag in constant time.
 * Returns 0 when the tag matches, or when the file is untagged (see
 * CryptFile_GetProtection: only a tag shows that nothing was changed); 23 when
 * the tag does not match or bytes follow the ciphertext; 17 or 11 when the
 * file is shorter than its header says or cannot be read (also when an
 * earlier CryptFile_Read failed so).  Until it returns 0 no byte read from a
 * tagged file may be trusted: a program writes what it decrypted only to a
 * place it discards unless the verdict is 0.  Later calls return the same
 * verdict; CryptFile_Read after it returns 21.  21 for a file opened for
 * writing or with CryptFile_Open.  The file still needs CryptFile_Close. */
uint32_t CryptFile_Finish(TCryptFile *file);

/* Derives the password P' of the hardened file fileName from password: the
 * 32 bytes that CryptFile_Open (and any classic reader) takes as the password
 * of that file, and of every file the same run wrote (they share the
 * hardening salt).  Through hardening's cache when it is not null.  Returns 0
 * with derived filled; 6, 7, 18, 11, 14, 16, 20, 17, 24, 25, 4 as
 * CryptFile_OpenEx;
 * 27 when the file carries no hardening record; 15 when P' fails the file's
 * key check (derived is then zeros). */
uint32_t CryptFile_DerivePassword(const char16_t *fileName, const void *password, uint16_t passwordLength,
                                  TCryptHardening *hardening, uint8_t derived[32]);

#ifdef __cplusplus
}
#endif

#endif /* VLTRA_CRYPTFILE_H */
