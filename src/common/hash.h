#pragma once

// A quick 64-bit hash of bytes, for telling apart data on this machine (a
// frame's draw lists, a cache file's contents). Not for anything a peer
// sends: it is neither stable across versions nor hard to forge.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorel {

class Hash64 {
public:
    // Takes eight bytes a step; every step is invertible, so a change in any
    // one word of the input always changes the result.
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t index = 0;
        for (; index + 8 <= size; index += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + index, 8);
            step(word);
        }
        std::uint64_t tail = 0;
        if (index < size) {
            std::memcpy(&tail, bytes + index, size - index);
            step(tail ^ (static_cast<std::uint64_t>(size - index) << 59));
        }
        length_ += size;
    }
    template <typename T>
    void add_value(const T& value) {
        add(&value, sizeof value);
    }
    std::uint64_t value() const {
        std::uint64_t hash = state_ ^ length_;
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return hash;
    }

private:
    void step(std::uint64_t word) {
        state_ ^= word;
        state_ = (state_ << 23) | (state_ >> 41);
        state_ *= 0x9e3779b97f4a7c15ull;
    }

    std::uint64_t state_ = 0xcbf29ce484222325ull;
    std::uint64_t length_ = 0;
};

}  // namespace vantorel
