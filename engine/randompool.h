// The process-wide random pool (SHA-1 based, the source of every salt, initialisation vector and wipe byte), the
// shift-register generator used for key disks, the keystroke buffer that seeds it, and the two wipe buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// Seeds the pool from facts about the machine (time of day, free-space figures of the fixed volumes, the current
// folder, the kernel's uname record) plus at least 32 bytes from the kernel's random source, then fills the wipe
// buffers from the pool.  Reseeds on every call.  Returns false when the kernel's random source cannot be read: the
// pool then rests on the machine facts alone, which are guessable, and RandomPoolReady stays false so that callers
// making salts or keys can refuse.
bool InitRandomPool();

// Runs InitRandomPool once per process; later calls return the first result at once.  Safe to call from any
// caller that is about to draw (engine, command-line program, tests).
bool EnsureRandomPool();

// True once the pool has been seeded with the kernel's random bytes.
bool RandomPoolReady();

// The next 32-bit word of the pool.  Each pool state hands out its words at bytes 12-15, 8-11, 4-7, 0-3 (little
// endian), then the state becomes SHA-1 of its first 16 bytes.  Seeds the pool first when nobody has.
uint32_t NextRandom32();

// Fills count bytes: whole words little-endian from the start; a tail of 1-3 bytes takes one more word whose low
// byte goes to the last position, the next byte to the one before it, and so on.
void FillRandom(void *buffer, uint32_t count);

// FillRandom in the driver interface's TRandomFunc form (the pass-through value is ignored).
extern "C" void FillRandomCallback(void *buffer, uint32_t count, void *passThrough);

// Sets the pool to SHA-1 of the given seed bytes with all four words to hand out.  The step InitRandomPool ends
// with; callers other than tests have no use for it.
void SeedRandomPool(const void *seed, size_t length);

// The 32-bit shift-register generator (feedback 0x80000057).  SetLfsrState sets its state; NextLfsr32 clocks it 32
// times and returns the bits taken, the first one in bit 31.
void SetLfsrState(uint32_t value);
uint32_t NextLfsr32();
uint32_t LfsrState();

// Keystrokes collected by the seeding window: two bytes per key press (the 16-bit key code, low byte first).
constexpr uint32_t KeyStrokeBufferSize = 256;
constexpr uint32_t KeyStrokesNeeded = KeyStrokeBufferSize / 2; // 128 key presses fill the buffer

struct TKeyStrokeBuffer {
    uint8_t Data[KeyStrokeBufferSize];
    uint32_t ByteCount;
    uint32_t KeyCount;
};

// Process-wide; keeps its content until the next ResetKeyStrokes or ClearKeyStrokes.
extern TKeyStrokeBuffer KeyStrokeBuffer;

// Starts a new collection (the window's "on show"): both counts to 0.
void ResetKeyStrokes();

// Adds one key-down event.  Returns true when the buffer is full (the 128th key): the window closes then.  Keys
// after that are ignored and also return true.
bool AddKeyStroke(uint16_t keyCode);

// Overwrites the collected keystrokes with zeros and sets both counts to 0 (once the key disk has been written).
void ClearKeyStrokes();

// The two 32768-byte wipe buffers, filled right after the pool is seeded with 8192 words each, drawn alternately
// (word 0 of A, word 0 of B, word 1 of A, ...).  4096-byte aligned, so they serve unbuffered (O_DIRECT) writes.
// Wiping may change them in place (the DoD method complements A).  Seeds the pool first when nobody has.
constexpr uint32_t WipeBufferSize = 32768;
uint8_t *WipeBufferA();
uint8_t *WipeBufferB();

// Refills both wipe buffers from the pool as described above (done by InitRandomPool).
void FillWipeBuffers();
