/*
 * Callers hand derivations to one helper thread, started by the first Prepare, and wait for the
 * outcome. Serve takes requests in order of arrival and derives outside the lock; the derived
 * bytes themselves are wiped, since only the entry left in the context's cache matters. Lock_
 * guards the queue, Ending_ and each request's Result and Done; Posted_ wakes the helper, Done_
 * the callers.
 */
#include "fileproc/runhardening.h"

#include "engine/keyhardening.h"

#include <chrono>
#include <cstring>
#include <string.h>
#include <system_error>

// Lives on the stack of Prepare while the queue holds a bare pointer to it, and Password only
// views the caller's bytes, so Prepare may not leave before Done is set.
struct TRunHardening::TRequest {
    std::span<const uint8_t> Password;
    uint8_t Salt[HardeningSaltSize];
    THardeningParams Params;
    uint32_t Result = CRYPTFILE_OK;
    bool Done = false;
};

THardeningParams HardeningParamsOr(int64_t memoryKiB, int64_t passes, int64_t lanes) {
    // Tested before narrowing: 4294967297 would otherwise become 1 in 32 bits.
    const auto fits = [](int64_t v) { return v > 0 && v <= int64_t(UINT32_MAX); };
    if (!fits(memoryKiB) || !fits(passes) || !fits(lanes)) return DefaultHardening;
    const THardeningParams params{uint32_t(memoryKiB), uint32_t(passes), uint32_t(lanes)};
    return HardeningParamsAllowed(params) ? params : DefaultHardening;
}

TEngineCode TRunHardening::Create(const THardeningParams &params, std::unique_ptr<TRunHardening> &made) {
    made.reset();
    std::unique_ptr<TRunHardening> run(new TRunHardening);
    if (const uint32_t code = TCryptHardening::Create(params, run->Context_)) return EngineCodeOf(code);
    made = std::move(run);
    return EngineOk;
}

TRunHardening::~TRunHardening() {
    {
        // Set under the lock, so the helper cannot miss the wake-up between testing Ending_ and
        // going to sleep.
        std::lock_guard<std::mutex> guard(Lock_);
        Ending_ = true;
    }
    Posted_.notify_all();
    // The join comes before the delete because Serve uses Context_.
    if (Helper_.joinable()) Helper_.join();
    delete Context_;
}

const THardeningParams &TRunHardening::Params() const {
    return Context_->Params();
}

void TRunHardening::Serve() {
    std::unique_lock<std::mutex> lock(Lock_);
    for (;;) {
        Posted_.wait(lock, [&] { return Ending_ || !Queue_.empty(); });
        // An empty queue here means Ending_ is set; requests still queued at the end are served
        // first.
        if (Queue_.empty()) return;
        TRequest *request = Queue_.front();
        Queue_.pop_front();
        // Released for the derivation, so that callers can queue requests and keep reporting
        // progress.
        lock.unlock();
        uint8_t derived[DerivedPasswordSize];
        const uint32_t result =
            Context_->Derive(request->Password.data(), static_cast<uint16_t>(request->Password.size()), request->Salt,
                             request->Params, derived);
        explicit_bzero(derived, sizeof derived); // the cache keeps it; the open takes it from there
        lock.lock();
        request->Result = result;
        request->Done = true;
        // Callers share Done_, so all are woken and each tests its own request. After the unlock
        // that request may be gone.
        Done_.notify_all();
    }
}

TEngineCode TRunHardening::Prepare(std::span<const uint8_t> password, const uint8_t salt[HardeningSaltSize],
                                   const THardeningParams &params, const TProgressFunc &progress) {
    // The length is passed on as 16 bits: 65536 would become 0.
    if (password.size() > 0xFFFF) return EngineInternal;
    TRequest request;
    request.Password = password;
    std::memcpy(request.Salt, salt, HardeningSaltSize);
    request.Params = params;
    std::unique_lock<std::mutex> lock(Lock_);
    // Tested under Lock_, so two first callers cannot both start a helper.
    if (!Helper_.joinable()) {
        try {
            Helper_ = std::thread([this] { Serve(); });
        } catch (const std::system_error &) {
            // No thread to be had: derived here, the caller waiting without being told.
            lock.unlock();
            uint8_t derived[DerivedPasswordSize];
            const uint32_t result = Context_->Derive(password.data(), static_cast<uint16_t>(password.size()),
                                                     request.Salt, params, derived);
            explicit_bzero(derived, sizeof derived);
            return EngineCodeOf(result);
        }
    }
    Queue_.push_back(&request);
    Posted_.notify_one();
    bool stop = false;
    // A derivation in the cache is back at once: only one that takes time is shown.
    while (!Done_.wait_for(lock, std::chrono::milliseconds(50), [&] { return request.Done; })) {
        lock.unlock();
        try {
            // A stop request sticks, even if later calls return false.
            if (progress && progress(0, 0, ProgressDeriving)) stop = true;
        } catch (...) {
            // The helper still reads the request: it must be done before the request goes.
            lock.lock();
            Done_.wait(lock, [&] { return request.Done; });
            throw;
        }
        lock.lock();
    }
    // A failed derivation outranks a stop request.
    if (request.Result != CRYPTFILE_OK) return EngineCodeOf(request.Result);
    return stop ? FileErrUserBreak : EngineOk;
}

TEngineCode TRunHardening::PrepareWriting(std::span<const uint8_t> password, const TProgressFunc &progress) {
    return Prepare(password, Context_->Salt(), Context_->Params(), progress);
}
