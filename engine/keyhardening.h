// Password hardening: Argon2id turns the password into 32 bytes P' that take the password's place in the classic key
// setup, so a hardened file is a classic file whose password is P'.  A hardening context serves one run: one salt
// and one derivation for every file it writes, and a cache of derivations for the files it reads.
#pragma once

#include "engine/extension.h"
#include "vltra/cryptfile.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

inline constexpr size_t DerivedPasswordSize = 32;

// What a new context writes unless told otherwise: about half a second on the machine the values were chosen on.
inline constexpr THardeningParams DefaultHardening{262144, 8, 4};

// What a reader accepts: a file cannot make it allocate more than 1 GiB or work more than four times the default.
inline constexpr uint32_t MaxHardeningMemoryKiB = 1u << 20;
inline constexpr uint32_t MaxHardeningPasses = 16;
inline constexpr uint32_t MaxHardeningLanes = 16;
inline constexpr uint64_t MaxHardeningCost = uint64_t(DefaultHardening.MemoryKiB) * DefaultHardening.Passes * 4;

// True when params lie within the bounds above (and Argon2id's own minimum of 8 KiB per lane).
bool HardeningParamsAllowed(const THardeningParams &params);

// One derivation, kept nowhere: CRYPTFILE_OK with derived filled, CRYPTFILE_ERR_HARDENING_BOUNDS for parameters out
// of bounds (nothing allocated), CRYPTFILE_ERR_OUT_OF_MEMORY, or CRYPTFILE_ERR_INTERNAL when Argon2id fails
// otherwise.  Derivations take turns: one runs at a time in the process.
uint32_t DeriveHardenedPassword(const void *password, uint16_t passwordLength, const uint8_t salt[HardeningSaltSize],
                                const THardeningParams &params, uint8_t derived[DerivedPasswordSize]);

// Derivations since the process started, and the most that ever ran at once (a test seam: it counts, never times).
struct THardeningStats {
    uint64_t Derivations = 0;
    uint32_t MostAtOnce = 0;
};
THardeningStats HardeningStats();

// P' as the "\xx" text (upper-case hexadecimal) that the password parser turns back into the 32
// bytes with FixConversionBug on (96 characters).
std::string DerivedPasswordText(const uint8_t derived[DerivedPasswordSize]);

// The C API's hardening context.  Thread-safe: the workers of a run may share one.
struct TCryptHardening {
public:
    // CRYPTFILE_OK, CRYPTFILE_ERR_HARDENING_BOUNDS, CRYPTFILE_ERR_OUT_OF_MEMORY, or CRYPTFILE_ERR_INTERNAL when no
    // random bytes can be had for the salt.
    static uint32_t Create(const THardeningParams &params, TCryptHardening *&hardening);
    ~TCryptHardening();
    TCryptHardening(const TCryptHardening &) = delete;
    TCryptHardening &operator=(const TCryptHardening &) = delete;

    const THardeningParams &Params() const { return params; }
    const uint8_t *Salt() const;
    // P' for the password under salt and params: from the cache, or from one derivation that the cache then keeps
    // (also when the password later proves wrong, so that many files with the same wrong password cost one).
    // Results as for DeriveHardenedPassword.
    uint32_t Derive(const void *password, uint16_t passwordLength, const uint8_t salt[HardeningSaltSize],
                    const THardeningParams &params, uint8_t derived[DerivedPasswordSize]);
    // Whether the memory of the secrets is locked against swapping (mlock may be refused; the context still works).
    bool Locked() const { return locked; }

private:
    struct TSecrets;
    TCryptHardening() = default;
    THardeningParams params;
    TSecrets *secrets = nullptr;
    size_t secretsSize = 0;
    bool locked = false;
    std::mutex lock;
};
