#include "store/AddressScan.h"

#include "platform/Processor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVANE_ADDRESS_SCAN_AVX2 1
#endif

namespace AddressScan {

qsizetype skipDifferingNarrow(const FirstTest* tests, qsizetype from, qsizetype rows,
                              const FirstTest& wanted, const FirstTest& mask)
{
    // 1 or 0, so that four of them are joined without a branch.
    const auto differs = [&](const FirstTest& t) {
        return unsigned((((t[0] ^ wanted[0]) & mask[0]) | ((t[1] ^ wanted[1]) & mask[1])) != 0);
    };
    qsizetype i = from;
    while (i + 4 <= rows && differs(tests[i]) & differs(tests[i + 1]) & differs(tests[i + 2]) &
                                differs(tests[i + 3]))
        i += 4;
    return i;
}

#ifdef TORVANE_ADDRESS_SCAN_AVX2
// Two rows to a register: the scan of a long list is mostly this loop.
__attribute__((target("avx2"))) qsizetype skipDifferingWide(const FirstTest* tests, qsizetype from,
                                                           qsizetype rows, const FirstTest& wanted,
                                                           const FirstTest& mask)
{
    static_assert(sizeof(FirstTest) == 16);
    const __m256i w = _mm256_set_epi64x(qint64(wanted[1]), qint64(wanted[0]), qint64(wanted[1]),
                                        qint64(wanted[0]));
    const __m256i m = _mm256_set_epi64x(qint64(mask[1]), qint64(mask[0]), qint64(mask[1]),
                                        qint64(mask[0]));
    const __m256i zero = _mm256_setzero_si256();
    qsizetype i = from;
    for (; i + 4 <= rows; i += 4) {
        const __m256i a = _mm256_and_si256(
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tests + i)), w), m);
        const __m256i b = _mm256_and_si256(
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tests + i + 2)), w), m);
        // One word a row, both halves of its test together: zero where the row agrees.
        const __m256i each = _mm256_or_si256(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
        if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(each, zero))) != 0)
            break;
    }
    return i;
}

bool hasWide()
{
    return processorHasAvx2();
}
#else
qsizetype skipDifferingWide(const FirstTest* tests, qsizetype from, qsizetype rows,
                            const FirstTest& wanted, const FirstTest& mask)
{
    return skipDifferingNarrow(tests, from, rows, wanted, mask);
}

bool hasWide()
{
    return false;
}
#endif

qsizetype skipDiffering(const FirstTest* tests, qsizetype from, qsizetype rows,
                        const FirstTest& wanted, const FirstTest& mask)
{
    return hasWide() ? skipDifferingWide(tests, from, rows, wanted, mask)
                     : skipDifferingNarrow(tests, from, rows, wanted, mask);
}

} // namespace AddressScan
