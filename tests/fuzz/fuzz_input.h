/* Reads a fuzz input as a stream of small fields; past the end every field is
 * zero and every chunk empty, so a target always runs to its end. */
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    uint8_t u8()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    /* Up to max bytes: a length field, then as many bytes as remain of it. */
    std::vector<uint8_t> chunk(size_t len)
    {
        if (len > n_)
            len = n_;
        std::vector<uint8_t> v(p_, p_ + len);
        p_ += len;
        n_ -= len;
        return v;
    }

private:
    const uint8_t* p_;
    size_t         n_;
};

/* A broken property is a crash: abort so the fuzzer keeps the input. */
#define FUZZ_CHECK(cond)                                                                 \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            abort();                                                                     \
        }                                                                                \
    } while (0)

#endif
