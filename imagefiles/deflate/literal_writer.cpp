#include "imagefiles/deflate/literal_writer.h"

#include <cstring>

#include "core/simd_dispatch.h"

#if BOWMETER_SIMD_X86
// GCC 12 takes the deliberately undefined source vectors of its own AVX-512 intrinsics for uninitialized
// values and warns inside its header.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace bowmeter {

static_assert(4 * kMaxLiteralWriterBits + 7 < 64, "four literals and the bits held fit the writer's word");

namespace {

// Each writer works on its own copy of the caller's bit writer, which stays in registers: stores through
// the output bytes could otherwise reach the caller's, which would be read and written back at every flush.
void WritePlain(const std::uint8_t* literals, std::size_t count, const std::array<std::uint32_t, 256>& packed,
                BitWriter& callersWriter) {
    BitWriter writer = callersWriter;
    const std::uint8_t* const end = literals + count;
    const auto put = [&](std::uint8_t byte) {
        const std::uint32_t entry = packed[byte];
        writer.Put(entry & 0xFFFFU, static_cast<int>(entry >> 16));
    };
    for (; end - literals >= 4; literals += 4) {
        put(literals[0]);
        put(literals[1]);
        put(literals[2]);
        put(literals[3]);
        writer.Flush();
    }
    for (; literals < end; ++literals) {
        put(*literals);
        writer.Flush();
    }
    callersWriter = writer;
}

#if BOWMETER_SIMD_X86
// The byte of a 256-entry table held in four registers, for each of the 64 bytes of `index`.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i Lookup(__m512i index,
                                                                      const __m512i (&table)[4]) {
    const __m512i lower = _mm512_permutex2var_epi8(table[0], index, table[1]);
    const __m512i upper = _mm512_permutex2var_epi8(table[2], index, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), lower, upper);
}

// Half of the 64 bytes of `v` (the first 32 for half 0) as 16-bit lanes.
__attribute__((target("avx512f,avx512bw"))) __m512i Widen(__m512i v, int half) {
    return _mm512_cvtepu8_epi16(half == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LoadTable(
    const std::array<std::uint8_t, 256>& bytes, __m512i (&table)[4]) {
    for (std::size_t k = 0; k < 4; ++k) {
        table[k] = _mm512_load_si512(bytes.data() + 64 * k);
    }
}

// The byte tables in registers.
struct VectorTables {
    __m512i low[4];
    __m512i high[4];
    __m512i length[4];
};

// 64 literals ready for the writer: the codes of each group of four, shifted to where the group starts in
// its byte, and how many whole bytes the writer moves on after each.
struct PlacedGroups {
    alignas(64) std::array<std::uint64_t, 16> codes;
    alignas(64) std::array<std::uint64_t, 16> advances;
};

// Places the 64 literals at `literals`, `held` bits (in every lane) held before them; leaves in `held` the
// bits held after them. The codes and lengths are looked up, joined two by two in 32-bit lanes and again
// in 64-bit lanes, and each group's place follows from the lengths alone: a running sum over the lanes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void PlaceGroups(const std::uint8_t* literals,
                                                                        const VectorTables& tables,
                                                                        __m512i& held, PlacedGroups& groups) {
    const __m512i lowWords = _mm512_set1_epi32(0xFFFF);
    const __m512i lowDwords = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i seven = _mm512_set1_epi64(7);
    const __m512i bytes = _mm512_loadu_si512(literals);
    const __m512i lows = Lookup(bytes, tables.low);
    const __m512i highs = Lookup(bytes, tables.high);
    const __m512i lengths = Lookup(bytes, tables.length);
    for (int half = 0; half < 2; ++half) {
        const __m512i code16 = _mm512_or_si512(Widen(lows, half), _mm512_slli_epi16(Widen(highs, half), 8));
        const __m512i length16 = Widen(lengths, half);
        const __m512i firstLength = _mm512_and_si512(length16, lowWords);
        const __m512i code32 = _mm512_or_si512(_mm512_and_si512(code16, lowWords),
                                               _mm512_sllv_epi32(_mm512_srli_epi32(code16, 16), firstLength));
        const __m512i length32 = _mm512_add_epi32(firstLength, _mm512_srli_epi32(length16, 16));
        const __m512i firstPairLength = _mm512_and_si512(length32, lowDwords);
        const __m512i code64 =
            _mm512_or_si512(_mm512_and_si512(code32, lowDwords),
                            _mm512_sllv_epi64(_mm512_srli_epi64(code32, 32), firstPairLength));
        const __m512i length64 = _mm512_add_epi64(firstPairLength, _mm512_srli_epi64(length32, 32));
        // The bits before each group's end: the lengths summed over the lanes up to it, and those held.
        __m512i ends = length64;
        ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 7));
        ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 6));
        ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 4));
        ends = _mm512_add_epi64(ends, held);
        const __m512i starts = _mm512_sub_epi64(ends, length64);
        _mm512_store_si512(groups.codes.data() + 8 * half,
                           _mm512_sllv_epi64(code64, _mm512_and_si512(starts, seven)));
        _mm512_store_si512(groups.advances.data() + 8 * half,
                           _mm512_sub_epi64(_mm512_srli_epi64(ends, 3), _mm512_srli_epi64(starts, 3)));
        held = _mm512_and_si512(_mm512_permutexvar_epi64(seven, ends), seven);
    }
}

// 64 literals a step. Putting a placed group is an or, a store and a shift of the bits held; the next 64
// literals are placed before these are put, so that the vector work overlaps the writer's.
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) void WriteAvx512(
    const std::uint8_t* literals, std::size_t count, const std::array<std::uint8_t, 256>& low,
    const std::array<std::uint8_t, 256>& high, const std::array<std::uint8_t, 256>& length,
    BitWriter& writer) {
    writer.Flush();  // fewer than 8 bits held
    std::uint8_t* out = writer.End();
    std::uint64_t bits = writer.Bits();
    VectorTables tables{};
    LoadTable(low, tables.low);
    LoadTable(high, tables.high);
    LoadTable(length, tables.length);
    __m512i held = _mm512_set1_epi64(writer.Count());
    std::array<PlacedGroups, 2> placed{};
    PlaceGroups(literals, tables, held, placed[0]);
    for (std::size_t slot = 0; count >= 64; literals += 64, count -= 64, slot ^= 1) {
        if (count >= 128) {
            PlaceGroups(literals + 64, tables, held, placed[slot ^ 1]);
        }
        const PlacedGroups& groups = placed[slot];
        for (std::size_t k = 0; k < 16; ++k) {
            bits |= groups.codes[k];
            std::memcpy(out, &bits, 8);
            out += groups.advances[k];
            bits >>= 8 * groups.advances[k];  // at most 7 bytes: fewer than 64 bits were held
        }
    }
    writer = BitWriter(out, bits, static_cast<int>(_mm_cvtsi128_si64(_mm512_castsi512_si128(held))));
}
#endif

}  // namespace

LiteralWriter::LiteralWriter(std::span<const std::uint16_t, 256> codes,
                             std::span<const std::uint8_t, 256> lengths) {
    for (std::size_t b = 0; b < 256; ++b) {
        packed_[b] = codes[b] | std::uint32_t{lengths[b]} << 16;
        low_[b] = static_cast<std::uint8_t>(codes[b]);
        high_[b] = static_cast<std::uint8_t>(codes[b] >> 8);
        length_[b] = lengths[b];
    }
}

BitWriter LiteralWriter::Write(const std::uint8_t* literals, std::size_t count, BitWriter writer) const {
#if BOWMETER_SIMD_X86
    if (count >= 64 && simd::HasAvx512Vbmi()) {
        const std::size_t vectorCount = count & ~std::size_t{63};
        WriteAvx512(literals, vectorCount, low_, high_, length_, writer);
        literals += vectorCount;
        count -= vectorCount;
    }
#endif
    WritePlain(literals, count, packed_, writer);
    return writer;
}

}  // namespace bowmeter
