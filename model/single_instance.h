#pragma once

#include <cstdint>

// One installer per session: the name of its mutex and the class of its hidden IPC window.
inline constexpr wchar_t kInstanceIdentity[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";
// Asks the running installer to show its window.
inline constexpr uint32_t kShowYourselfMessage = 11123;
