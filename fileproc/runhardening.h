// The password hardening of one run (a job, a view, one command over its files): one context whose salt and
// parameters every file the run writes shares, and whose cache serves every file it reads, so that a tree of files
// costs one derivation to write and one to read. Its secrets are burnt when it goes. A derivation runs on a helper
// thread while the caller is told, so that a window waiting for it stays responsive; the engine runs one at a time
// in the process whatever else runs. One object may serve several threads at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "engine/enginecode.h"
#include "engine/extension.h"
#include "fileproc/cryptengine.h"

struct TCryptHardening;

// Parameters as settings give them (memory in KiB): those, or the engine's default where a reader would refuse them
// (a hand-edited settings file).
THardeningParams HardeningParamsOr(int64_t memoryKiB, int64_t passes, int64_t lanes);

class TRunHardening {
public:
    // A context with a fresh salt for params: 0, or 25 (out of the readers' bounds), 4, or 21 (no random bytes).
    static TEngineCode Create(const THardeningParams &params, std::unique_ptr<TRunHardening> &made);
    // Ends the helper (after a derivation it is in) and burns the context.
    ~TRunHardening();
    TRunHardening(const TRunHardening &) = delete;
    TRunHardening &operator=(const TRunHardening &) = delete;

    // The engine's context (CryptFile_OpenEx's options): its derivations are those Prepare made.
    TCryptHardening *Context() const { return Context_; }
    const THardeningParams &Params() const;

    // Puts the derivation of password under salt and params into the context's cache before an open needs it. It
    // runs on the helper; meanwhile progress (may be empty) is called on this thread about every 50 ms with
    // (0, 0, ProgressDeriving), unless it is in the cache already. 0, the derivation's code (25, 4, 21), or 1110 when
    // progress asked to stop (after the derivation has ended: it cannot be cut short).
    TEngineCode Prepare(std::span<const uint8_t> password, const uint8_t salt[HardeningSaltSize],
                        const THardeningParams &params, const TProgressFunc &progress);
    // Prepare for the files the run writes: the context's own salt and parameters.
    TEngineCode PrepareWriting(std::span<const uint8_t> password, const TProgressFunc &progress);

private:
    struct TRequest;
    TRunHardening() = default;
    void Serve();

    TCryptHardening *Context_ = nullptr;
    std::mutex Lock_;
    std::condition_variable Posted_, Done_;
    std::deque<TRequest *> Queue_;
    std::thread Helper_;
    bool Ending_ = false;
};
