// dropper.h - the order the end-to-end test leaves for dropper.dll.
#pragma once

#include <cstdint>

inline constexpr char kOrderName[] = "korvel-e2e-drop-order";

struct DropOrder {
    std::uint64_t window;  // the HWND to drop on
    char names[4096];      // "a\0b\0\0"
};
