#pragma once

// Whether this processor has AVX2, asked once; false where the compiler cannot ask. The list's
// deciphering and its lookup each have a form that uses it.
inline bool processorHasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}
