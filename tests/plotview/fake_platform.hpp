// A window system for the tests: it records the window-format calls, takes
// its screen size from the test, and "opens" the window by running the
// test's script of button presses.
#pragma once

#include "plotview/layer.hpp"
#include "plotview/plot.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona::plotview::test {

class FakePlatform final : public Platform {
public:
    int screen_w = 1920, screen_h = 1080;
    std::vector<std::string> formats;
    std::vector<std::vector<WinArg>> args;
    int updates = 0;
    int bitmaps = 0;
    std::function<void()> script; // runs while the window is "open"

    void screen_size(int& w, int& h) override
    {
        w = screen_w;
        h = screen_h;
    }
    int get_bitmap_dc(int, int) override { return ++bitmaps; }
    void window_printf(const std::string& format, const std::vector<WinArg>& a) override
    {
        formats.push_back(format);
        args.push_back(a);
        if (format.empty() || format.back() != '&') {
            if (script) script();
        }
    }
    void window_update(int*) override { ++updates; }
};

// Installs a platform and a trace for the scope of a test.
struct Recording {
    FakePlatform platform;
    std::vector<std::string> trace;
    Recording()
    {
        set_platform(&platform);
        layer().set_devices(nullptr);
        layer().set_trace(&trace);
    }
    ~Recording()
    {
        layer().set_trace(nullptr);
        set_platform(nullptr);
    }
    // The calls of the trace whose name starts with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> r;
        for (const auto& t : trace)
            if (t.rfind(prefix, 0) == 0) r.push_back(t);
        return r;
    }
};

} // namespace tarvona::plotview::test
