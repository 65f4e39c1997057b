#pragma once
// How a kernel takes its SIMD version, the one style of every kernel of the project. Each SIMD version sits
// beside a plain version that gives the same bytes on any processor.
//
// - At compile time: a SIMD version is compiled only inside `#if BOWMETER_SIMD_X86`, which is 1 on x86-64
//   (where SSE2 is always present) and 0 on every other architecture. A build with BOWMETER_PORTABLE
//   defined (the portable preset) sets it to 0 everywhere and so runs, and tests, the plain versions alone.
// - At run time: a version that needs more than SSE2 carries __attribute__((target(...))) and is taken only
//   when HasSsse3(), HasAvx2() or HasAvx512Vbmi() says the processor has it. Each kernel chooses once, on
//   first use.

#if defined(__x86_64__) && !defined(BOWMETER_PORTABLE)
#define BOWMETER_SIMD_X86 1
#else
#define BOWMETER_SIMD_X86 0
#endif

namespace bowmeter::simd {

#if BOWMETER_SIMD_X86
inline bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// AVX-512 with its byte and word instructions (BW) and byte permutes (VBMI), and BMI2's shifts.
inline bool HasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return has;
}
#endif

}  // namespace bowmeter::simd
