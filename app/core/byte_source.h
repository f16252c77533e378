#pragma once
// A stream of bytes the player reads in place of an address (a buffer the program fills itself).
// read() runs on the engine's input thread and may block; interrupt() from any thread makes every
// read return at once, so the engine can let go of the input.
#include <cstddef>

namespace zelvo {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes copied into out; 0 at the end of the stream; -1 after an interrupt or an error.
    virtual long read(unsigned char* out, std::size_t size) = 0;
    virtual void interrupt() = 0;
};

}  // namespace zelvo
