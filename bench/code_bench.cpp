// What a two-factor code costs: from the URI as the entry stores it, and from a key already read,
// each against one HMAC of the same library (liboath's HOTP of one counter, which is one HMAC and
// its truncation). Medians of 31 runs of 1,000 codes each (build/bench/code_bench).

#include "BenchTiming.h"

#include "store/OneTimeCode.h"

#include <liboath/oath.h>

#include <cstdio>

int main()
{
    oath_init();
    const QString uri = QStringLiteral(
        "otpauth://totp/Example:anna@example.org?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"
        "&issuer=Example");
    const auto read = readOneTimeCodeKey(uri);
    const OneTimeCodeKey key = std::get<OneTimeCodeKey>(read);
    constexpr int kCodes = 1000;
    volatile int sink = 0;

    const auto hmac = [&] {
        char out[9];
        for (int i = 0; i < kCodes; ++i) {
            oath_hotp_generate(key.secret.constData(), size_t(key.secret.size()),
                               quint64(1700000000 / 30 + i), 6, false, OATH_HOTP_DYNAMIC_TRUNCATION,
                               out);
            sink = sink + out[0];
        }
    };
    const auto fromKey = [&] {
        for (int i = 0; i < kCodes; ++i)
            sink = sink + int(oneTimeCodeAt(key, 1700000000 + 30 * i)->size());
    };
    const auto fromUri = [&] {
        for (int i = 0; i < kCodes; ++i) {
            const auto k = readOneTimeCodeKey(uri);
            sink = sink + int(oneTimeCodeAt(std::get<OneTimeCodeKey>(k), 1700000000 + 30 * i)->size());
        }
    };
    const auto [keyTime, hmacTime] = pairedMedians(31, [] {}, fromKey, hmac);
    const auto [uriTime, hmacTime2] = pairedMedians(31, [] {}, fromUri, hmac);
    std::printf("one HMAC (liboath HOTP):        %.2f us\n", hmacTime / kCodes);
    std::printf("a code from a key read before:  %.2f us, %.2f times one HMAC\n", keyTime / kCodes,
                keyTime / hmacTime);
    std::printf("a code from the stored URI:     %.2f us, %.2f times one HMAC\n", uriTime / kCodes,
                uriTime / hmacTime2);
    return sink == -1;
}
