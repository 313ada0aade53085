#pragma once
// The floating-point control state the engine's arithmetic is defined under:
// round to nearest, every exception masked, no flush-to-zero and no
// denormals-are-zero. A host may call in with any state (many set FTZ and
// DAZ, some round toward zero or unmask exceptions); every block call takes
// the state it needs on entry and hands the host's back, flags included, on
// return. On 32-bit x86 the x87 unit only moves doubles (return values), but
// a load of a subnormal raises its denormal exception, so its exceptions are
// masked for the call too.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace quorvane {

// MXCSR: all six exception masks, round to nearest, FTZ and DAZ clear, no
// flags raised.
inline constexpr unsigned kEngineMxcsr = 0x1F80u;

class EngineArithmetic {
public:
    EngineArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
        hostMxcsr_ = _mm_getcsr();
        _mm_setcsr(kEngineMxcsr);
#if defined(__i386__)
        // fnstenv stores the whole x87 environment and then masks every x87
        // exception, which is all the engine needs of it.
        __asm__ volatile("fnstenv %0" : "=m"(hostX87_));
#endif
#else
        std::feholdexcept(&hostEnvironment_);
        std::fesetround(FE_TONEAREST);
#endif
    }

    ~EngineArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
#if defined(__i386__)
        __asm__ volatile("fldenv %0" : : "m"(hostX87_));
#endif
        _mm_setcsr(hostMxcsr_);
#else
        std::fesetenv(&hostEnvironment_);
#endif
    }

    EngineArithmetic(const EngineArithmetic&) = delete;
    EngineArithmetic& operator=(const EngineArithmetic&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    unsigned hostMxcsr_ = 0;
#if defined(__i386__)
    struct X87Environment {
        std::uint32_t words[7];
    } hostX87_{};
#endif
#else
    std::fenv_t hostEnvironment_;
#endif
};

} // namespace quorvane
