// The hang guards of the tests: how long any wait of a test may last before
// the test gives up on it and fails. Each is a bound against a hang, never a
// measurement, so each sits far above the normal time of what it guards, on
// a loaded machine too; a fault then still fails its test, only later.
//
// Sanitized builds run several times slower, so the build scales every
// guard by TANDREL_HANG_SCALE (tests/CMakeLists.txt sets it, and sets the
// limit of CTest, TANDREL_TEST_TIMEOUT_S, above every guard).
//
// Constants only; safe from any thread.
#ifndef TANDREL_TESTS_SUPPORT_HANGGUARD_H_
#define TANDREL_TESTS_SUPPORT_HANGGUARD_H_

#include <chrono>

namespace tandrel::guard {

inline constexpr int kScale = TANDREL_HANG_SCALE;

// One step of a scripted server: the accept, one expected line or body,
// one send.
inline constexpr std::chrono::milliseconds kPeerStep = std::chrono::seconds(30) * kScale;

// How long finishing a scripted server waits for its script to end; a
// script still waiting at a step ends by that step's bound.
inline constexpr std::chrono::milliseconds kPeerFinish = kPeerStep + std::chrono::seconds(10);

// One client operation run on a thread of its own.
inline constexpr std::chrono::milliseconds kOperation = std::chrono::seconds(30) * kScale;

// One read of a plain loopback client.
inline constexpr std::chrono::milliseconds kClientRead = std::chrono::seconds(30) * kScale;

// A whole run of a program of a few exchanges.
inline constexpr std::chrono::milliseconds kRun = std::chrono::seconds(60) * kScale;

// A whole run that moves a large amount: a body of 1 GiB, lines of 64 MiB;
// also one step of such a run.
inline constexpr std::chrono::milliseconds kLongRun = std::chrono::seconds(180) * kScale;

// CTest ends a test program that outlasts its limit; that must not come
// before the guard that would tell what hung.
static_assert(kLongRun < std::chrono::seconds(TANDREL_TEST_TIMEOUT_S));

}  // namespace tandrel::guard

#endif  // TANDREL_TESTS_SUPPORT_HANGGUARD_H_
