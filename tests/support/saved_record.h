/* The saved-data record of the PROFINET program as Linux keeps it
 * (record-14.bin): layout, checksum and the checks the end-to-end and soak
 * tests share. */
#ifndef SAVED_RECORD_H
#define SAVED_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace savedrec {

constexpr size_t   kRecordSize = 19924;
constexpr uint32_t kRecordVersion = 1;
constexpr size_t   kIm1Offset = 22;
constexpr size_t   kIm1Size = 54;
constexpr size_t   kDevNameLenOffset = 16816;
constexpr size_t   kDevNameOffset = 16818;
constexpr size_t   kDevNameMax = 240;

// Lowest byte first, whatever the host's byte order; off + 3 must lie inside v.
inline uint32_t le32(const std::vector<uint8_t>& v, size_t off)
{
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}

inline void putLe32(std::vector<uint8_t>& v, size_t off, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v[off + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Starts past word 0, which holds the sum itself; v must hold at least kRecordSize bytes.
inline uint32_t checksum(const std::vector<uint8_t>& v)
{
    uint32_t sum = 0x55555555u;
    for (size_t off = 4; off + 4 <= kRecordSize; off += 4) {
        sum ^= le32(v, off);
        // The rotation makes the order of the words count, which XOR alone would not: version 1 in
        // the first word gives 0x55555554, rotated to 0xAAAAAAA8.
        sum = (sum << 1) | (sum >> 31);
    }
    return sum;
}

/* Whole, current version and checksum right. */
inline bool valid(const std::vector<uint8_t>& v)
{
    // The size is tested first, so a short vector never reaches the reads after it.
    return v.size() == kRecordSize && le32(v, 4) == kRecordVersion && le32(v, 0) == checksum(v);
}

inline std::string stationName(const std::vector<uint8_t>& v)
{
    size_t n = static_cast<size_t>(v[kDevNameLenOffset] | v[kDevNameLenOffset + 1] << 8);
    // A stored length of 300 is cut to 240, which keeps the name inside its field.
    if (n > kDevNameMax)
        n = kDevNameMax;
    return std::string(v.begin() + kDevNameOffset, v.begin() + kDevNameOffset + n);
}

inline std::vector<uint8_t> im1(const std::vector<uint8_t>& v, size_t place)
{
    // Places count from 0 and lie back to back: place 1 starts at 22 + 54 = 76.
    auto at = v.begin() + kIm1Offset + kIm1Size * place;
    return std::vector<uint8_t>(at, at + kIm1Size);
}

/* A copy with another station name, the checksum made right again. */
inline std::vector<uint8_t> withStationName(std::vector<uint8_t> v, const std::string& name)
{
    v[kDevNameLenOffset] = static_cast<uint8_t>(name.size());
    v[kDevNameLenOffset + 1] = static_cast<uint8_t>(name.size() >> 8);
    // Zeroes the rest of the field, so nothing of a longer old name stays behind.
    for (size_t i = 0; i < kDevNameMax; i++)
        v[kDevNameOffset + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    // Comes last because the sum covers the name and its length.
    putLe32(v, 0, checksum(v));
    return v;
}

// False when the file can't be opened, with out left as it was; an empty file gives true and no
// bytes, which valid rejects.
inline bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace savedrec

#endif
