/*
 * Decrypts a stored file piece by piece and hands the data to a sink. The reader has to be taken
 * through its steps in order: open, header, name, data, final check. The facts are filled in
 * between, so a failure leaves those already learned.
 */
#include "app/storedfile.h"

#include "fileproc/storedstream.h"
#include "platform/utf.h"

TEngineCode ReadStoredFile(TCryptEngine &engine, const std::string &file, std::span<const uint8_t> password,
                           TStoredFileFacts &facts, const TDataSink &sink, const TCryptProtection &protection) {
    // Cleared first, so that a second read with another driver keeps nothing of the failed one.
    facts = TStoredFileFacts{};
    if (!engine.Driver) return EngineInternal;
    TStoredStreamReader reader;
    if (TEngineCode r = reader.OpenPath(file, password, engine.Driver, protection)) return r;
    // Taken before the header is read, so both are known even when the header cannot be read.
    facts.Tagged = reader.Tagged();
    facts.Hardened = reader.Hardened();
    if (TEngineCode r = reader.ReadHeader()) return reader.Explain(r);
    facts.LastWriteTime = reader.Header().LastWriteTime;
    facts.FileSize = reader.PlainSize();
    facts.Compressed = reader.Compressed();
    if (TEngineCode r = reader.ReadName()) return reader.Explain(r);
    facts.Name = platform::Utf16ToUtf8(reader.StoredName());
    for (char &c : facts.Name)
        if (c == '\\') c = '/';
    if (TEngineCode r = reader.StartData()) return r;
    while (reader.More()) {
        TPlainPiece piece;
        if (TEngineCode r = reader.Next(piece)) return reader.Explain(r);
        // Without a sink each piece is still decrypted, so a mere check also reaches the final
        // verdict.
        if (sink && piece.Size > 0 && !sink(piece.Data, piece.Size)) return EngineIoError;
    }
    // Checked whatever the settings say: what is shown or verified is never damaged data passed off as whole.
    return reader.Finish(TCrcCheck::Compare);
}

TEngineCode ReadStoredFileFindingDriver(TCryptEngine &engine, const std::string &driverFile, TDriverFinder *finder,
                                        const std::string &file, std::span<const uint8_t> password,
                                        TStoredFileFacts &facts, const TDataSink &sink,
                                        const TCryptProtection &protection) {
    std::string other;
    const TEngineCode r = WithFittingDriver(
        engine, finder, file, password, protection,
        [&](TCryptEngine &with) { return ReadStoredFile(with, file, password, facts, sink, protection); }, nullptr,
        &other);
    // This has to follow the call, because ReadStoredFile clears facts, the driver name included.
    facts.DriverFile = other.empty() ? driverFile : other;
    return r;
}
