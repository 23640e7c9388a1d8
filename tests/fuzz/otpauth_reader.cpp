// The two-factor key reader over any text: it never fails but with a reason, and whatever key it
// reads is one that gives codes, whose stored URI reads back as the same key.

#include "FuzzCheck.h"

#include "store/OneTimeCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString text = QString::fromUtf8(input.rest());
    const auto read = readOneTimeCodeKey(text);
    if (!std::holds_alternative<OneTimeCodeKey>(read))
        return 0;
    const OneTimeCodeKey& key = std::get<OneTimeCodeKey>(read);
    FUZZ_CHECK(!key.secret.isEmpty());
    FUZZ_CHECK(key.digits >= kMinCodeDigits && key.digits <= kMaxCodeDigits);
    FUZZ_CHECK(key.period >= 1 && key.period <= kMaxCodePeriod);

    const auto code = oneTimeCodeAt(key, 1700000000);
    FUZZ_CHECK(code && code->size() == key.digits);
    for (QChar c : *code)
        FUZZ_CHECK(c >= u'0' && c <= u'9');
    const int left = secondsOfCodeLeft(key, 1700000000);
    FUZZ_CHECK(left >= 1 && left <= key.period);

    const auto back = readOneTimeCodeKey(oneTimeCodeKeyUri(key));
    FUZZ_CHECK(std::holds_alternative<OneTimeCodeKey>(back));
    FUZZ_CHECK(std::get<OneTimeCodeKey>(back) == key);
    return 0;
}
