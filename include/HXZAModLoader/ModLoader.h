#pragma once
// The loader interface that every plug-in receives. Its virtual operations keep a fixed slot
// order, since plug-ins are compiled against it.

#include <HXZAModLoader/Platform.h>

#include <cstdint>

class HXZAModLoader {
public:
    // Game speed factor: every frame delta is multiplied by it. 1.0 is normal speed.
    virtual float getSpeedup() = 0;
    // Takes x only when 0.1 < x < 20; any other value (NaN included) is ignored.
    virtual void setSpeedup(float x) = 0;
    // Frame-rate limit, used whenever the host asks for 60 frames per second.
    virtual std::int32_t getFPSLimit() = 0;
    // Takes n only when n >= 1, and hands it to the host at once.
    virtual void setFPSLimit(std::int32_t n) = 0;

protected:
    // No virtual destructor by design: plug-ins never own or delete the loader.
    ~HXZAModLoader() = default;
};
